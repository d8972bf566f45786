// The ranking walk over arbitrary bodies: no crash, and a stop at any node keeps exactly the
// titles read before it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "heatlist/core/ranking.h"
#include "xml/xml_document.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  xml::XmlDocument doc;
  try {
    doc.load(body);
  } catch (const xml::XmlError&) {
    return 0;
  }
  std::size_t nodes = 0;
  bool stopped = true;
  const auto all = heatlist::walk_ranking(
      doc, [&] { ++nodes; }, {}, {}, &stopped);
  check(!stopped);
  for (const auto& t : all) check(!t.empty());

  // Stop half-way through the nodes: the titles are a prefix of the full walk.
  const std::size_t stop_at = nodes / 2;
  std::size_t seen = 0;
  std::stop_source stop;
  const auto part = heatlist::walk_ranking(
      doc,
      [&] {
        if (++seen > stop_at) stop.request_stop();
      },
      stop.get_token(), {}, &stopped);
  check(part.size() <= all.size());
  for (std::size_t i = 0; i < part.size(); ++i) check(part[i] == all[i]);
  check(stopped == (nodes > 0 && stop_at < nodes));
  return 0;
}
