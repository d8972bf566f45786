/*
 * Tells from a parsed document's root element whether it is RSS 2.0, RSS 1.0 or Atom, then reads
 * the feed's own title or the titles of its items. The value from feed_format steers feed_title
 * and walk_user_feed, which match only that format's element names and namespaces, so it has to
 * come from the same document. Text stays UTF-8 until a title becomes a keyword in code page 932.
 * Nothing is kept between calls.
 */
#include "ripplecast/keywords/feed_formats.h"

#include <string_view>

#include "common/codepage.h"
#include "xml/html_text.h"

namespace ripplecast {

namespace {

constexpr std::string_view kRdfNs = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kRss1Ns = "http://purl.org/rss/1.0/";
constexpr std::string_view kRss090Ns = "http://my.netscape.com/rdf/simple/0.9/";
constexpr std::string_view kAtomNs = "http://www.w3.org/2005/Atom";
constexpr std::string_view kXhtmlNs = "http://www.w3.org/1999/xhtml";
constexpr std::string_view kNoNs = "";

// Compares the namespace URI and not the prefix, so a feed may bind whatever prefix it likes, and
// a title from an extension namespace is not taken for the item's own.
bool is(const xml::XmlNode& n, std::string_view local, std::string_view ns) {
  return n.is_element() && n.local_name() == local && n.namespace_uri() == ns;
}

bool is_rss1(const xml::XmlNode& n, std::string_view local) {
  return is(n, local, kRss1Ns) || is(n, local, kRss090Ns);
}

// The result may be an invalid node, and feed_title passes it straight back in as `parent` when
// there is no channel.
xml::XmlNode first_child(const xml::XmlNode& parent, std::string_view local, std::string_view ns) {
  for (xml::XmlNode c = parent.child(0); c.valid(); c = c.next_sibling())
    if (is(c, local, ns)) return c;
  return {};
}

// Runs of blanks (and the no-break space of "&nbsp;") as one space, trimmed: how markup shows.
std::string collapse_blanks(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  bool blank = false;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    // U+00A0 is the byte pair C2 A0. Both bytes are tested because either one also occurs inside
    // other characters, such as C3 A0 for "à".
    const bool nbsp = c == '\xC2' && i + 1 < utf8.size() && utf8[i + 1] == '\xA0';
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || nbsp) {
      if (nbsp) ++i;
      blank = true;
      continue;
    }
    // The space is written only once a visible character follows, which drops blanks at both ends:
    // " a \n b " gives "a b".
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

std::optional<common::Text> keyword_of(const std::string& utf8) {
  if (utf8.empty()) return std::nullopt;
  common::Text keyword = common::trim_blanks(common::utf8_to_cp932(utf8));
  if (keyword.empty()) return std::nullopt;
  return keyword;
}

// An Atom text construct's text as UTF-8: nothing when "text" content is not one text node.
std::optional<std::string> atom_text(const xml::XmlNode& node, bool loose_text) {
  // A missing type counts as "text", and so does any value other than the exact lower-case "html"
  // or "xhtml".
  const std::string type = node.attribute("type").value_or("text");
  if (type == "html") {
    const std::optional<std::string> html = node.text_value();
    if (!html) return std::nullopt;
    return collapse_blanks(xml::html_to_text(*html));
  }
  if (type == "xhtml") {
    const xml::XmlNode div = first_child(node, "div", kXhtmlNs);
    return collapse_blanks((div.valid() ? div : node).text_content());
  }
  // feed_title passes true and accepts mixed content; keywords pass false, so a title with child
  // elements yields nothing. The strict result keeps its inner blanks.
  if (loose_text) return collapse_blanks(node.text_content());
  return node.text_value();
}

std::string title_text(const xml::XmlNode& title) {
  return title.valid() ? collapse_blanks(title.text_content()) : std::string();
}

}  // namespace

std::string format_caption(FeedFormat format) {
  switch (format) {
    case FeedFormat::Rss2:
      return "RSS 2.0";
    case FeedFormat::Rss1:
      return "RSS 1.0 (RDF)";
    case FeedFormat::Atom:
      return "Atom 1.0";
    case FeedFormat::Mastodon:
      return "Mastodon";
    case FeedFormat::Unknown:
      break;
  }
  return {};
}

FeedFormat feed_format(const xml::XmlDocument& doc) {
  const xml::XmlNode root = doc.document_element();
  if (is(root, "rss", kNoNs)) return FeedFormat::Rss2;
  if (is(root, "RDF", kRdfNs)) return FeedFormat::Rss1;
  if (is(root, "feed", kAtomNs)) return FeedFormat::Atom;
  return FeedFormat::Unknown;
}

std::string feed_title(const xml::XmlDocument& doc, FeedFormat format) {
  const xml::XmlNode root = doc.document_element();
  switch (format) {
    case FeedFormat::Rss2:
      return title_text(first_child(first_child(root, "channel", kNoNs), "title", kNoNs));
    case FeedFormat::Rss1:
      // A channel without a title does not end the search; the next one is tried.
      for (xml::XmlNode c = root.child(0); c.valid(); c = c.next_sibling())
        if (is_rss1(c, "channel"))
          for (xml::XmlNode t = c.child(0); t.valid(); t = t.next_sibling())
            if (is_rss1(t, "title")) return title_text(t);
      return {};
    case FeedFormat::Atom:
      if (const xml::XmlNode title = first_child(root, "title", kAtomNs); title.valid())
        return atom_text(title, true).value_or(std::string());
      return {};
    case FeedFormat::Unknown:
    case FeedFormat::Mastodon:
      break;
  }
  return {};
}

std::optional<common::Text> atom_text_keyword(const xml::XmlNode& title) {
  const std::optional<std::string> text = atom_text(title, false);
  if (!text) return std::nullopt;
  return keyword_of(*text);
}

FeedWalk walk_user_feed(const xml::XmlDocument& doc, FeedFormat format, const common::Pump& pump,
                        const KeywordProgress& progress, std::stop_token stop,
                        std::size_t max_items, std::size_t max_nodes) {
  FeedWalk out;
  const xml::XmlNode root = doc.document_element();
  if (!root.valid() || format == FeedFormat::Unknown || format == FeedFormat::Mastodon) return out;
  std::size_t visited = 0;
  // A pump step and the checks before every child; false ends the walk.
  auto step = [&]() {
    // Also ends the walk after take() has set `cut`, since take() itself cannot stop the loops.
    if (out.cut) return false;
    // Tested before counting, so a feed of exactly max_nodes nodes is not cut. The root is not
    // counted: one RSS 2.0 channel, item and title cost 3.
    if (visited >= max_nodes) {
      out.cut = true;
      return false;
    }
    ++visited;
    // The pump runs before the stop test, so a stop requested during it takes effect before this
    // child is read.
    if (pump) pump();
    if (stop.stop_requested()) {
      out.stopped = true;
      return false;
    }
    return true;
  };
  auto take = [&](std::optional<common::Text> keyword) {
    if (!keyword) return;
    // `cut` means a keyword was really left out: with max_items 3, the fourth one sets it, while
    // exactly three leave it false.
    if (out.keywords.size() >= max_items) {
      out.cut = true;
      return;
    }
    // Has to come before the push, which moves the keyword's text away.
    if (progress) progress(*keyword);
    out.keywords.push_back(std::move(*keyword));
  };
  // The titles below one item or entry.
  auto item = [&](const xml::XmlNode& parent) {
    for (xml::XmlNode c = parent.child(0); c.valid(); c = c.next_sibling()) {
      if (!step()) return false;
      if (format == FeedFormat::Atom && is(c, "title", kAtomNs))
        take(atom_text_keyword(c));
      else if (format == FeedFormat::Rss1 && is_rss1(c, "title"))
        take(title_keyword(c));
      else if (format == FeedFormat::Rss2 && is(c, "title", kNoNs))
        take(title_keyword(c));
    }
    return true;
  };
  auto items = [&](const xml::XmlNode& parent) {
    for (xml::XmlNode c = parent.child(0); c.valid(); c = c.next_sibling()) {
      if (!step()) return false;
      const bool match = format == FeedFormat::Atom   ? is(c, "entry", kAtomNs)
                         : format == FeedFormat::Rss1 ? is_rss1(c, "item")
                                                      : is(c, "item", kNoNs);
      if (match && !item(c)) return false;
    }
    return true;
  };
  // RSS 1.0 items and Atom entries are children of the root, while RSS 2.0 keeps its items one
  // level down, in the channel.
  if (format != FeedFormat::Rss2) {
    items(root);
    return out;
  }
  for (xml::XmlNode c = root.child(0); c.valid(); c = c.next_sibling()) {
    if (!step()) break;
    if (is(c, "channel", kNoNs) && !items(c)) break;
  }
  return out;
}

}  // namespace ripplecast
