/*
 * Parses an XML body with libxml2 and hands out light views of the resulting tree.
 * XmlDocument::load rewrites the text, picks an encoding, runs the parse under an error collector,
 * and either keeps the tree or throws XmlError. XmlNode is a bare pointer into that tree and owns
 * nothing, so the next load, a clear or the document's destruction leaves earlier nodes dangling.
 * Asking a null node gives an empty, zero or invalid result, so calls can be chained.
 */
#include "xml/xml_document.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <array>
#include <climits>
#include <string_view>

#include "common/ascii.h"

namespace xml {
namespace {

// No network, no DTD loading, no entity substitution (that would also read external entities),
// default size and depth limits (no XML_PARSE_HUGE), and nothing printed.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

void init_parser() {
  // A function-local static is initialised once even when several threads arrive together.
  static const bool done = [] {
    xmlInitParser();
    return true;
  }();
  (void)done;
}

xmlNodePtr as_node(void* p) {
  return static_cast<xmlNodePtr>(p);
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The encoding named by the XML declaration at `pos`, or empty.
std::string declared_encoding(const std::string& s, std::size_t pos) {
  // The blank after "<?xml" matters: without that test "<?xml-stylesheet" would pass for a
  // declaration.
  if (s.compare(pos, 5, "<?xml") != 0 || pos + 5 >= s.size() || !is_space(s[pos + 5])) return {};
  const std::size_t end = s.find("?>", pos);
  if (end == std::string::npos) return {};
  // The search stays inside the declaration, so the word "encoding" further down the document is
  // not picked up.
  const std::string_view decl(s.data() + pos, end - pos);
  std::size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return {};
  at += 8;
  while (at < decl.size() && is_space(decl[at])) ++at;
  if (at >= decl.size() || decl[at] != '=') return {};
  ++at;
  while (at < decl.size() && is_space(decl[at])) ++at;
  if (at >= decl.size() || (decl[at] != '"' && decl[at] != '\'')) return {};
  // The value ends at the same kind of quote that opened it: encoding='x-sjis' gives x-sjis.
  const char quote = decl[at++];
  const std::size_t close = decl.find(quote, at);
  if (close == std::string_view::npos) return {};
  return std::string(decl.substr(at, close - at));
}

// Documents that call themselves Shift_JIS are written in code page 932 in practice; its
// extra characters (circled numbers, NEC and IBM extensions) must decode, and "～" must come
// back as the same byte pair.
bool is_shift_jis_name(const std::string& name) {
  static constexpr std::array<std::string_view, 11> kNames = {
      "shift_jis", "shift-jis",  "sjis",     "x-sjis",     "windows-31j", "cp932",
      "ms932",     "x-ms-cp932", "ms_kanji", "csshiftjis", "cswindows31j"};
  // The table is in lower case, so "Shift_JIS" is found as "shift_jis". An empty name matches
  // nothing.
  const std::string lower = common::ascii_lower(name);
  return std::find(kNames.begin(), kNames.end(), lower) != kNames.end();
}

// Cut at the first NUL, every line break as CR LF.
std::string source_text(const std::string& body) {
  // Without a NUL, find returns npos, the largest size_t, and min then picks the whole size.
  const std::string_view in(body.data(), std::min(body.size(), body.find('\0')));
  std::string out;
  out.reserve(in.size() + in.size() / 32);
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '\r') {
      out += "\r\n";
      // Skips the LF of a pair already written, so "a\r\nb\rc" becomes "a\r\nb\r\nc" and not three
      // breaks.
      if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

// Collects the first error of one parse and keeps libxml2 from printing anything; the
// handler is per thread in libxml2 and restored after the parse.
class ErrorCapture {
 public:
  // The old handler and context must be read before the new ones are set, as the destructor puts
  // them back.
  ErrorCapture() : old_handler_(xmlStructuredError), old_context_(xmlStructuredErrorContext) {
    xmlSetStructuredErrorFunc(this, &ErrorCapture::on_error);
  }
  ~ErrorCapture() { xmlSetStructuredErrorFunc(old_context_, old_handler_); }
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;
  const std::string& first() const { return first_; }

 private:
  static void on_error(void* user, xmlErrorPtr error) {
    auto* self = static_cast<ErrorCapture*>(user);
    // Warnings are passed over, and once a message is held later errors are dropped, since they
    // often just follow from the first.
    if (!error || error->level < XML_ERR_ERROR || !self->first_.empty()) return;
    std::string text = error->message ? error->message : "unknown error";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // The line is counted in the text as source_text rewrote it, where a lone CR has become a full
    // line break.
    self->first_ = "line " + std::to_string(error->line) + ": " + text;
  }
  xmlStructuredErrorFunc old_handler_;
  void* old_context_;
  std::string first_;
};

// Frees the context on every way out of load, exceptions included. The document it built is not
// freed with it and needs its own xmlFreeDoc.
struct ParserContext {
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  ~ParserContext() {
    if (ctxt) xmlFreeParserCtxt(ctxt);
  }
};

}  // namespace

bool XmlNode::is_element() const {
  return node_ && as_node(node_)->type == XML_ELEMENT_NODE;
}

std::string XmlNode::name() const {
  if (!is_element()) return {};
  const xmlNodePtr n = as_node(node_);
  std::string out;
  // libxml2 keeps the prefix apart from the name. An element in a default namespace has a
  // namespace but no prefix, hence both tests.
  if (n->ns && n->ns->prefix) {
    out = reinterpret_cast<const char*>(n->ns->prefix);
    out += ':';
  }
  if (n->name) out += reinterpret_cast<const char*>(n->name);
  return out;
}

// Only elements show children: an entity reference's children are the entity's own shared
// content, and walking them would expand every reference of a hostile document.
std::size_t XmlNode::child_count() const {
  if (!is_element()) return 0;
  std::size_t count = 0;
  for (xmlNodePtr c = as_node(node_)->children; c; c = c->next) ++count;
  return count;
}

XmlNode XmlNode::child(std::size_t index) const {
  if (!is_element()) return {};
  xmlNodePtr c = as_node(node_)->children;
  // An index past the end runs c to null, which gives an invalid node. Each call walks from the
  // first child, so a loop over all children is cheaper with next_sibling.
  for (; c && index > 0; --index) c = c->next;
  return XmlNode(c);
}

std::string XmlNode::local_name() const {
  if (!is_element()) return {};
  const xmlNodePtr n = as_node(node_);
  return n->name ? reinterpret_cast<const char*>(n->name) : "";
}

std::string XmlNode::namespace_uri() const {
  if (!is_element()) return {};
  const xmlNodePtr n = as_node(node_);
  return n->ns && n->ns->href ? reinterpret_cast<const char*>(n->ns->href) : "";
}

XmlNode XmlNode::next_sibling() const {
  // Unlike the other accessors this does not ask for an element, so a walk can step past text and
  // comments.
  if (!node_) return {};
  return XmlNode(as_node(node_)->next);
}

std::optional<std::string> XmlNode::text_value() const {
  if (!is_element()) return std::nullopt;
  const xmlNodePtr only = as_node(node_)->children;
  // Text beside a CDATA section is two nodes, so it gives nullopt here, while text_content joins
  // them.
  if (!only || only->next) return std::nullopt;
  if (only->type != XML_TEXT_NODE && only->type != XML_CDATA_SECTION_NODE) return std::nullopt;
  return std::string(only->content ? reinterpret_cast<const char*>(only->content) : "");
}

std::string XmlNode::text_content() const {
  std::string out;
  if (!is_element()) return out;
  const xmlNodePtr top = as_node(node_);
  // Depth first without recursion; only elements are entered (see child_count).
  xmlNodePtr n = top->children;
  // In <a>x<b>y</b>z</a>, taken from a, the walk adds x, enters b, adds y, climbs back to b and
  // moves on to z. The next climb reaches top and ends it, so siblings of top are never read.
  while (n) {
    if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content)
      out += reinterpret_cast<const char*>(n->content);
    if (n->type == XML_ELEMENT_NODE && n->children) {
      n = n->children;
      continue;
    }
    while (n && n != top && !n->next) n = n->parent;
    if (!n || n == top) break;
    n = n->next;
  }
  return out;
}

std::optional<std::string> XmlNode::attribute(std::string_view name, std::string_view ns) const {
  if (!is_element()) return std::nullopt;
  for (xmlAttrPtr a = as_node(node_)->properties; a; a = a->next) {
    if (!a->name || name != reinterpret_cast<const char*>(a->name)) continue;
    // An attribute without a prefix is in no namespace, even when its element has a default one,
    // so it matches an empty ns.
    const std::string_view in =
        a->ns && a->ns->href ? reinterpret_cast<const char*>(a->ns->href) : "";
    if (in != ns) continue;
    std::string value;
    // A reference to a declared entity is a node of its own among the value's children and is left
    // out: "x&e;y" reads as "xy". An attribute with an empty value gives an empty string, not
    // nullopt.
    for (xmlNodePtr c = a->children; c; c = c->next)
      if (c->type == XML_TEXT_NODE && c->content)
        value += reinterpret_cast<const char*>(c->content);
    return value;
  }
  return std::nullopt;
}

// Sole owner of the parsed tree; a null doc is what active() reports as inactive.
struct XmlDocument::Impl {
  xmlDocPtr doc = nullptr;
  void clear() {
    if (doc) xmlFreeDoc(doc);
    doc = nullptr;
  }
  ~Impl() { clear(); }
};

XmlDocument::XmlDocument() : impl_(std::make_unique<Impl>()) {}

XmlDocument::~XmlDocument() = default;

void XmlDocument::load(const std::string& body) {
  init_parser();
  // The old tree goes before anything can throw, so a failed load leaves the document inactive
  // rather than holding the previous parse.
  impl_->clear();
  const std::string text = source_text(body);
  // libxml2 takes the length as an int. The check follows the rewriting because that can make the
  // text longer.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) throw XmlError("XML document too large");

  const bool utf8_bom = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
  const char* encoding = nullptr;
  int options = kParseOptions;
  // A byte-order mark wins over the declaration. With neither a mark nor a Shift_JIS name,
  // encoding stays null and libxml2 works it out from the document.
  if (utf8_bom) {
    encoding = "UTF-8";
  } else if (is_shift_jis_name(declared_encoding(text, 0))) {
    encoding = "CP932";
  }
  // An encoding chosen here overrides the declaration.
  if (encoding) options |= XML_PARSE_IGNORE_ENC;

  // Must be in place before the parse, so that the exception below can quote the first error.
  ErrorCapture errors;
  ParserContext parser;
  if (!parser.ctxt) throw XmlError("XML parser cannot be created");
  xmlDocPtr doc = xmlCtxtReadMemory(parser.ctxt, text.data(), static_cast<int>(text.size()),
                                    nullptr, encoding, options);
  if (!doc || !parser.ctxt->wellFormed) {
    // The tree is not yet in impl_, so nothing else would free it before the throw.
    if (doc) xmlFreeDoc(doc);
    std::string message = "XML document is not well-formed";
    if (!errors.first().empty()) message += ": " + errors.first();
    throw XmlError(message);
  }
  impl_->doc = doc;
}

void XmlDocument::clear() {
  impl_->clear();
}

bool XmlDocument::active() const {
  return impl_->doc != nullptr;
}

XmlNode XmlDocument::document_element() const {
  if (!impl_->doc) return {};
  return XmlNode(xmlDocGetRootElement(impl_->doc));
}

}  // namespace xml
