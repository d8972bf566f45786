#pragma once
// The feeds of the user's sources, told apart by the document itself: RSS 2.0
// (rss/channel/item/title), RSS 1.0 (rdf:RDF/item/title, in the RSS 1.0 namespace) and Atom 1.0
// (feed/entry/title in the Atom namespace, with its text types "text", "html" and "xhtml").
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/pump.h"
#include "common/text.h"
#include "ripplecast/keywords/feed_source.h"
#include "xml/xml_document.h"

namespace ripplecast {

enum class FeedFormat {
  Unknown,   // well-formed, but none of the three
  Rss2,      // RSS 2.0 (and the 0.9x ones of the same shape)
  Rss1,      // RSS 1.0 (RDF)
  Atom,      // Atom 1.0
  Mastodon,  // a Mastodon server's trending tags (JSON)
};

// "RSS 2.0", "RSS 1.0 (RDF)", "Atom 1.0", "Mastodon", or "" for Unknown.
std::string format_caption(FeedFormat format);

FeedFormat feed_format(const xml::XmlDocument& doc);
// The channel's or the feed's own title (UTF-8, blanks collapsed and trimmed), or empty.
std::string feed_title(const xml::XmlDocument& doc, FeedFormat format);

// The keyword of an Atom title (or any Atom text construct) by its type: "text" as the item
// titles of the other formats, "html" decoded to its text, "xhtml" the text of its div; blanks
// of markup collapsed to one space. Nothing when it gives no text.
std::optional<common::Text> atom_text_keyword(const xml::XmlNode& title);

struct FeedWalk {
  std::vector<common::Text> keywords;
  bool stopped = false;  // the stop request ended it
  bool cut = false;      // it ended at max_items keywords or max_nodes visited nodes
};

// The item titles of a user's feed in document order, each passed to progress, with a pump
// step before every child visited at every level, as the built-in feeds are walked. The walk
// ends after max_items keywords or max_nodes visited nodes.
FeedWalk walk_user_feed(const xml::XmlDocument& doc, FeedFormat format, const common::Pump& pump,
                        const KeywordProgress& progress, std::stop_token stop,
                        std::size_t max_items, std::size_t max_nodes);

}  // namespace ripplecast
