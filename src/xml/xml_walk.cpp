#include "xml/xml_walk.h"

namespace xml {

bool walk_path(const XmlNode& parent, std::span<const std::string_view> path,
               const common::Pump& pump, const std::stop_token& stop,
               const std::function<void(const XmlNode&)>& leaf) {
  if (path.empty()) return true;
  // Nothing changes the document meanwhile, so following the siblings visits exactly the
  // children there were at the start.
  for (XmlNode child = parent.child(0); child.valid(); child = child.next_sibling()) {
    if (pump) pump();
    if (stop.stop_requested()) return false;
    if (!child.is_element() || child.name() != path.front()) continue;
    if (path.size() > 1) {
      if (!walk_path(child, path.subspan(1), pump, stop, leaf)) return false;
    } else if (leaf) {
      leaf(child);
    }
  }
  return true;
}

}  // namespace xml
