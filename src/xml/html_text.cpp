#include "xml/html_text.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <climits>
#include <cstring>

namespace xml {

namespace {

// The parser's implied html, head and body stay: without them it nests what follows a script
// inside the script.
constexpr int kHtmlOptions =
    HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_RECOVER;

bool skipped(const xmlNode* n) {
  if (n->type != XML_ELEMENT_NODE || !n->name) return false;
  const char* name = reinterpret_cast<const char*>(n->name);
  return std::strcmp(name, "script") == 0 || std::strcmp(name, "style") == 0;
}

}  // namespace

std::string html_to_text(std::string_view html) {
  std::string out;
  if (html.empty() || html.size() > static_cast<std::size_t>(INT_MAX)) return out;
  htmlDocPtr doc =
      htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", kHtmlOptions);
  if (!doc) return out;
  // Depth first without recursion, from the document's top-level nodes.
  xmlNodePtr n = doc->children;
  while (n) {
    if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content)
      out += reinterpret_cast<const char*>(n->content);
    if (n->type == XML_ELEMENT_NODE && n->children && !skipped(n)) {
      n = n->children;
      continue;
    }
    while (n && !n->next) {
      n = n->parent;
      if (n && n->type == XML_HTML_DOCUMENT_NODE) n = nullptr;
    }
    if (n) n = n->next;
  }
  xmlFreeDoc(doc);
  return out;
}

}  // namespace xml
