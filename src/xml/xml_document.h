#pragma once
// A small XML document object over libxml2: what the feed readers need and nothing more.
// No network, no external entities, no DTD loading.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace xml {

struct XmlError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class XmlDocument;

// A view of one node; valid while its document holds the same parse.
class XmlNode {
 public:
  XmlNode() = default;
  bool valid() const { return node_ != nullptr; }
  bool is_element() const;
  // Qualified name exactly as written ("dc:title" keeps its prefix); empty for non-elements.
  std::string name() const;
  // The name without its prefix, and the namespace it is in (empty when in none).
  std::string local_name() const;
  std::string namespace_uri() const;
  // Every child node: elements, text, comments; none for non-elements.
  std::size_t child_count() const;
  XmlNode child(std::size_t index) const;
  // The next node under the same parent (invalid after the last): child(0) and then this walk
  // all children without counting from the first one each time.
  XmlNode next_sibling() const;
  // UTF-8 text when the content is exactly one text or CDATA node; nullopt otherwise
  // (empty element, several nodes, child elements, a comment).
  std::optional<std::string> text_value() const;
  // Every text and CDATA node below this element, joined in document order: markup and comments
  // left out, and references to entities the document declares itself left out too, never
  // expanded.
  std::string text_content() const;
  // The value of the attribute of that local name in namespace `ns` (empty: in none), read the
  // same way; nothing when the element has no such attribute.
  std::optional<std::string> attribute(std::string_view name, std::string_view ns = {}) const;

 private:
  friend class XmlDocument;
  explicit XmlNode(void* node) : node_(node) {}
  void* node_ = nullptr;
};

class XmlDocument {
 public:
  XmlDocument();
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // Parses a body: cut at the first NUL, line breaks normalised to CR LF, encoding from the
  // byte-order mark or the declaration (UTF-8, EUC-JP, Shift_JIS). Throws XmlError when the body
  // is not well-formed; the document is then inactive.
  void load(const std::string& body);
  void clear();  // drop the document (inactive)
  bool active() const;
  XmlNode document_element() const;  // invalid node when there is none

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace xml
