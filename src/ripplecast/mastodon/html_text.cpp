/*
 * Parses markup into a libxml2 tree and walks it in document order, handing visible text to a
 * single Out builder. The walk decides what to skip, which links to replace by their address and
 * where blocks begin and end; Out decides which blanks and line breaks survive. An element that is
 * walked into goes on the stack once to be entered and once to be left, so the closing edge of a
 * block comes after its contents. finish() has to be the last call on the builder, because it
 * moves the text out.
 */
#include "ripplecast/mastodon/html_text.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace ripplecast::mastodon {

namespace {

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool named(const xmlNode* node, const char* name) {
  return node->name && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

bool named_any(const xmlNode* node, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (named(node, n)) return true;
  return false;
}

// xmlGetProp hands over a copy that has to be released with xmlFree. An absent attribute and an
// empty one both come back as an empty string.
std::string attribute(const xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (!value) return {};
  std::string out(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return out;
}

// Compares whole words of the class list: "mention" is found in "u-url mention" but not in
// "mentions".
bool has_class(const xmlNode* node, std::string_view wanted) {
  const std::string classes = attribute(node, "class");
  size_t i = 0;
  while (i < classes.size()) {
    while (i < classes.size() && is_space(classes[i])) ++i;
    size_t end = i;
    while (end < classes.size() && !is_space(classes[end])) ++end;
    if (std::string_view(classes).substr(i, end - i) == wanted) return true;
    i = end;
  }
  return false;
}

// A link that names an account or a tag shows its own text ("@user", "#tag"), whatever class
// the server gave it.
bool names_account_or_tag(const xmlNode* node) {
  if (has_class(node, "mention") || has_class(node, "hashtag")) return true;
  xmlChar* content = xmlNodeGetContent(node);
  if (!content) return false;
  // The content joins the text of the nested elements too, so "@<span>user</span>" begins with
  // '@'. For an empty link this reads the terminating zero, which matches neither sign.
  const char first = static_cast<char>(content[0]);
  xmlFree(content);
  return first == '@' || first == '#';
}

bool web_address(const std::string& href) {
  auto starts = [&](const char* scheme) {
    const size_t n = std::strlen(scheme);
    // A scheme with nothing after it is not an address.
    if (href.size() <= n) return false;
    for (size_t i = 0; i < n; ++i)
      if (static_cast<char>(std::tolower(static_cast<unsigned char>(href[i]))) != scheme[i])
        return false;
    return true;
  };
  if (!starts("http://") && !starts("https://")) return false;
  // Shown as it is: nothing in it may break the line or hide in blanks.
  for (unsigned char c : href)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

// The text as it is built: runs of blanks become one space, none at the start of a line.
class Out {
 public:
  void text(std::string_view t, bool keep_blanks) {
    for (char c : t) {
      if (keep_blanks) {
        put(c == '\r' ? '\n' : c);
      } else if (is_space(c)) {
        // The blank is only remembered here and written before the next visible character. So "a "
        // and " b" from two neighbouring nodes give "a b", and blanks before a block edge vanish.
        space_ = !s_.empty() && s_.back() != '\n';
      } else {
        if (space_) s_ += ' ';
        space_ = false;
        put(c);
      }
    }
  }
  void line_break() {
    space_ = false;
    put('\n');
  }
  // Where a paragraph begins or ends: a line of its own.
  void block_edge() {
    space_ = false;
    // Does nothing on a line that is still empty, so the end of one paragraph and the start of the
    // next make one break: "<p>a</p><p>b</p>" gives "a\nb".
    if (!s_.empty() && s_.back() != '\n') put('\n');
  }
  std::string finish() {
    while (!s_.empty() && (s_.back() == '\n' || s_.back() == ' ')) s_.pop_back();
    return std::move(s_);
  }

 private:
  // One empty line at most between two lines of text.
  void put(char c) {
    if (c == '\n') {
      if (s_.empty()) return;
      if (s_.size() >= 2 && s_[s_.size() - 1] == '\n' && s_[s_.size() - 2] == '\n') return;
      // A line does not end in a space.
      while (!s_.empty() && s_.back() == ' ') s_.pop_back();
    }
    s_ += c;
  }
  std::string s_;
  bool space_ = false;
};

bool is_block(const xmlNode* node) {
  return named_any(node, {"p", "div", "li", "ul", "ol", "blockquote", "pre", "h1", "h2", "h3", "h4",
                          "h5", "h6", "tr", "table", "hr"});
}

bool is_hidden(const xmlNode* node) {
  return named_any(node, {"script", "style", "template", "noscript", "head", "title", "iframe",
                          "object", "embed", "svg", "math"});
}

}  // namespace

std::string html_to_text(std::string_view html, const HtmlTextOptions& options) {
  if (html.empty()) return {};
  // The parser takes its length as an int; a longer input is cut there instead of turning into a
  // negative size.
  const int size = static_cast<int>(std::min<size_t>(html.size(), INT_MAX));
  const int parse = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                    HTML_PARSE_NOWARNING | HTML_PARSE_COMPACT;
  std::unique_ptr<xmlDoc, DocFree> doc(htmlReadMemory(html.data(), size, nullptr, "UTF-8", parse));
  if (!doc) return {};

  Out out;
  // A depth and not a flag: leaving an inner pre must not end the outer one.
  int pre = 0;
  // The walk keeps its own stack: a deeply nested document must not exhaust the thread's.
  struct Step {
    xmlNode* node;
    bool leaving;
  };
  std::vector<Step> stack;
  // Pushed from last to first, so that the first sibling is popped first.
  for (xmlNode* n = doc->last; n; n = n->prev) stack.push_back({n, false});
  while (!stack.empty()) {
    const Step step = stack.back();
    stack.pop_back();
    xmlNode* node = step.node;
    if (step.leaving) {
      if (named(node, "pre")) --pre;
      if (is_block(node)) out.block_edge();
      continue;
    }
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      if (node->content) out.text(reinterpret_cast<const char*>(node->content), pre > 0);
      continue;
    }
    if (node->type != XML_ELEMENT_NODE) continue;
    // Skipping before the children are stacked leaves out the whole subtree.
    if (is_hidden(node)) continue;
    if (options.drop_quote_inline && has_class(node, "quote-inline")) continue;
    if (named(node, "br")) {
      out.line_break();
      continue;
    }
    // A web link gives its full address and its children are not walked, so a shortened link text
    // does not appear as well. A link with another kind of address, or with none, falls through
    // and shows its own text.
    if (named(node, "a") && !names_account_or_tag(node)) {
      const std::string href = attribute(node, "href");
      if (web_address(href)) {
        out.text(href, false);
        continue;
      }
    }
    if (is_block(node)) out.block_edge();
    if (named(node, "pre")) ++pre;
    // Lies below the children on the stack and is therefore popped after the last of them; this
    // balances the pre depth and closes the block.
    stack.push_back({node, true});
    std::vector<xmlNode*> children;
    for (xmlNode* c = node->children; c; c = c->next) children.push_back(c);
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, false});
  }
  return out.finish();
}

}  // namespace ripplecast::mastodon
