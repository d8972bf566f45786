#pragma once
// The hot-trends page as Heatlist reads it: its address, and the row one news-headline anchor
// gives. The browser hands over the anchors' texts; everything here is plain text work.
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/deploy.h"
#include "common/pump.h"
#include "common/text.h"

namespace heatlist {

// One row of the hot-trends table `LvGT`, code page 932.
struct HotTrendRow {
  common::Text keyword;   // the row's caption
  common::Text headline;  // the headline without markup
  common::Text url;       // the news address, as the anchor's href has it
  bool operator==(const HotTrendRow&) const = default;
};

// Markers, matched exactly and case-sensitively.
inline constexpr std::string_view kTrackMarker = "_gaq.push";
inline constexpr std::string_view kHeadlineMarker = "news-headline";
inline constexpr std::string_view kTitleClassMarker = "class=\"hottrends-single-trend-news-title\"";
inline constexpr std::string_view kSpanEnd = "</span>";

// "https://" + deploy [hosts] "trends" + "/trends/hottrends#pn=p4"; empty without that host.
std::string hot_trends_url(const common::DeploySettings& deploy);

// The text after the first `start`, up to (not including) the first `end` after it; empty when
// `start` does not occur or `end` does not follow it.
common::Text between(const common::Text& text, std::string_view start, std::string_view end);

// The text with every tag ("<" up to the next ">") removed, byte by byte: "<" turns copying off,
// ">" turns it on, neither is copied. Character references stay as they stand.
common::Text rmtag2(const common::Text& text);

// What a row's keyword or headline shows, copies and searches for: the escapes the page's
// markup has in a text ("&amp;", "&lt;", "&gt;", and "&nbsp;", a space here: code page 932 has
// no no-break space) read as their characters. The row itself, and gt.dat, keep the text as read.
common::Text shown_text(const common::Text& markup_text);

// The row of one anchor, or nothing. onclick and href are the attribute values (nullopt when the
// anchor has none), inner_html the anchor's inner HTML, all three UTF-8 as the browser gives
// them. A row needs an onclick holding both "_gaq.push" and "news-headline", an href, and a
// title span whose bold keyword is not blank; keyword, headline and url come out in 932.
std::optional<HotTrendRow> anchor_row(const std::optional<std::string>& onclick,
                                      const std::optional<std::string>& href,
                                      std::string_view inner_html);

// One "a" element as read from the document (UTF-8).
struct Anchor {
  std::optional<std::string> onclick;
  std::optional<std::string> href;
  std::string inner_html;
};

// The scrape over the anchors in document order: before each one a pump step, then the stop
// request is looked at (requested: the scrape ends, rows so far kept). Each row goes to on_row
// (may be empty) as it is found; all rows are returned as well.
std::vector<HotTrendRow> scrape_anchors(const std::vector<Anchor>& anchors,
                                        const common::Pump& pump, std::stop_token stop,
                                        const std::function<void(const HotTrendRow&)>& on_row = {});

}  // namespace heatlist
