// Hot-trends anchors: the cut helpers and the row each kind of anchor gives.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "heatlist/core/hot_trends.h"

namespace {

using common::Text;
using heatlist::Anchor;
using heatlist::HotTrendRow;

// Tests the steps that lead from a page's anchors to trend rows: cutting text between markers,
// dropping tags, judging one anchor, then running a list of anchors with a pump, a stop token and
// a row callback. Onclick, href and inner markup go in as UTF-8, while rows come out in CP932, so
// expected Japanese text passes through sj first. The text shown for a stored row and the page
// address built from the deployment settings are checked on their own.
Text sj(const std::string& utf8) {
  return common::utf8_to_cp932(utf8);
}

// Holds both things an anchor needs, the tracking call and news-headline. The anchor table takes
// away one at a time and expects no row.
const std::string kOnclick = "_gaq.push(['_trackEvent','news-headline','click']);";

// The class name is matched with its case, as "Hottrends-..." gives no row, but other attributes
// may follow it inside the tag.
std::string span(const std::string& content) {
  return "<span class=\"hottrends-single-trend-news-title\">" + content + "</span>";
}

// An empty result means either a missing marker or nothing between the two, so the caller can't
// tell them apart. In "a]b[c]" the start is at index 3, the search for the end begins at 4 and
// finds index 5, which leaves "c".
TEST(Between, CutsBetweenFirstMarkers) {
  struct Case {
    const char* text;
    const char* start;
    const char* end;
    const char* expected;
  };
  const Case cases[] = {
      {"a[b]c", "[", "]", "b"},
      {"a[b]c[d]", "[", "]", "b"},
      {"[]", "[", "]", ""},
      {"abc", "[", "]", ""},      // no start
      {"a[bc", "[", "]", ""},     // no end
      {"a]b[c", "[", "]", ""},    // end only before start
      {"a]b[c]", "[", "]", "c"},  // the end after the start counts
      {"<b>x</b>", "<b>", "</b>", "x"},
      {"xx", "x", "x", ""},  // the end is sought after the start
      {"xax", "x", "x", "a"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(heatlist::between(c.text, c.start, c.end), c.expected) << c.text;
}

// Tags don't nest: in "<<a>b>" the first ">" closes everything opened before it, "b" is kept, and
// the last ">" is dropped as a stray. CP932 trail bytes start at 0x40, above "<" (0x3C) and ">"
// (0x3E), so half a character can't look like a tag.
TEST(Rmtag2, DropsEveryTagAndStrayCloser) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"<b>key</b> word", "key word"},
      {"a > b", "a  b"},  // a ">" outside a tag goes too
      {"a < b", "a "},    // an unclosed "<" hides the rest
      {"<<a>b>", "b"},
      {"x &amp; y", "x &amp; y"},  // references stay as they stand
      {sj("<b>天気</b>予報"), sj("天気予報")},
  };
  for (const Case& c : cases) EXPECT_EQ(heatlist::rmtag2(c.text), c.expected) << c.text;
}

TEST(AnchorRow, EachKindOfAnchor) {
  struct Case {
    const char* name;
    std::optional<std::string> onclick;
    std::optional<std::string> href;
    std::string inner;
    // nullopt means that the anchor gives no row.
    std::optional<HotTrendRow> expected;
  };
  // The bare "&" must reach the row unchanged.
  const std::string url = "http://news.example/a?x=1&y=2";
  // The keyword is the bold part and the title is the whole span without its tags. A keyword of
  // spaces alone gives no row, yet a leading space before other text is kept in both fields, so
  // nothing is trimmed.
  const Case cases[] = {
      {"bold Japanese keyword", kOnclick, url, span("<b>天気</b> のニュース"),
       HotTrendRow{sj("天気"), sj("天気 のニュース"), url}},
      {"tracking but no news-headline", "_gaq.push(['_trackEvent','nav'])", url,
       span("<b>天気</b>"), std::nullopt},
      {"news-headline without tracking", "track('news-headline')", url, span("<b>天気</b>"),
       std::nullopt},
      {"no onclick", std::nullopt, url, span("<b>天気</b>"), std::nullopt},
      {"no href", kOnclick, std::nullopt, span("<b>天気</b>"), std::nullopt},
      {"no bold part", kOnclick, url, span("天気のニュース"), std::nullopt},
      {"spaces-only keyword", kOnclick, url, span("<b>   </b>ニュース"), std::nullopt},
      {"leading-space keyword", kOnclick, url, span("<b> 台風</b>接近"),
       HotTrendRow{sj(" 台風"), sj(" 台風接近"), url}},
      {"ampersand reference", kOnclick, url, span("<b>A&amp;B</b> 提携 &amp; 合併"),
       HotTrendRow{"A&amp;B", sj("A&amp;B 提携 &amp; 合併"), url}},
      {"title span not closed", kOnclick, url,
       "<span class=\"hottrends-single-trend-news-title\"><b>天気</b>のニュース", std::nullopt},
      {"other attributes after the class", kOnclick, url,
       "<div><span class=\"hottrends-single-trend-news-title\" title=\"t\"><b>株価</b>上昇"
       "</span><span>出典</span></div>",
       HotTrendRow{sj("株価"), sj("株価上昇"), url}},
      {"class marker is case-sensitive", kOnclick, url,
       "<span class=\"Hottrends-single-trend-news-title\"><b>天気</b></span>", std::nullopt},
      {"bold marker is case-sensitive", kOnclick, url, span("<B>天気</B>"), std::nullopt},
      {"no title span at all", kOnclick, url, "<b>天気</b>", std::nullopt},
      {"Japanese href", kOnclick, "http://news.example/記事", span("<b>a</b>"),
       HotTrendRow{"a", "a", sj("http://news.example/記事")}},
  };
  for (const Case& c : cases) {
    const auto row = heatlist::anchor_row(c.onclick, c.href, c.inner);
    EXPECT_EQ(row, c.expected) << c.name;
  }
}

// A row keeps its text as the markup had it (gt.dat too); what it shows, copies and searches for
// reads the markup's text escapes as their characters.
TEST(ShownText, TheMarkupsEscapesAsTheirCharacters) {
  // References are read once only: "&amp;lt;" becomes "&lt;" and is not read again as "<".
  struct Case {
    std::string stored;
    std::string shown;
  };
  const Case cases[] = {
      {"Trend B headline &amp; more", "Trend B headline & more"},
      {"a &lt;b&gt; c", "a <b> c"},
      {"non&nbsp;breaking", "non breaking"},
      {"&amp;lt; once", "&lt; once"},
      {"&quot;x&quot; &#38; &copy;", "&quot;x&quot; &#38; &copy;"},  // not a text's escapes
      {"& &amp &", "& &amp &"},
      {sj("表&amp;裏"), sj("表&裏")},  // 表: a trail byte 0x5C
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(heatlist::shown_text(c.stored), c.shown) << c.stored;
}

TEST(ScrapeAnchors, RowsInOrderWithDuplicates) {
  // The first and last anchors share a keyword but differ in title and address; both must stay as
  // rows.
  const std::vector<Anchor> anchors = {
      {kOnclick, "http://n/1", span("<b>天気</b>晴れ")},
      {"_gaq.push(['nav'])", "/about", "About"},
      {std::nullopt, "http://n/x", span("<b>x</b>")},
      {kOnclick, "http://n/2", span("<b>天気</b>雨")},
  };
  int pumps = 0;
  std::vector<HotTrendRow> seen;
  // The default stop token can never ask for a stop, so the run goes through all four anchors. The
  // pump count of 4 includes the two that give no row.
  const auto rows = heatlist::scrape_anchors(
      anchors, [&] { ++pumps; }, {}, [&](const HotTrendRow& r) { seen.push_back(r); });
  const std::vector<HotTrendRow> expected = {{sj("天気"), sj("天気晴れ"), "http://n/1"},
                                             {sj("天気"), sj("天気雨"), "http://n/2"}};
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(pumps, 4);
}

TEST(ScrapeAnchors, StopKeepsRowsSoFar) {
  // Each of the five would give a row, so the row count alone shows where the run ended: pumps 1
  // and 2 are each followed by a row, and pump 3 asks for the stop.
  const std::vector<Anchor> anchors(5, Anchor{kOnclick, "http://n/1", span("<b>k</b>")});
  int pumps = 0;
  std::stop_source stop;
  const auto rows = heatlist::scrape_anchors(
      anchors,
      [&] {
        if (++pumps == 3) stop.request_stop();
      },
      stop.get_token());
  EXPECT_EQ(rows.size(), 2u);  // the stop is looked at after the third pump, before its anchor
  EXPECT_EQ(pumps, 3);
}

TEST(HotTrendsUrl, HostFromDeployment) {
  common::DeploySettings deploy;
  // With no trends host the whole address is empty, rather than an address lacking its host.
  EXPECT_EQ(heatlist::hot_trends_url(deploy), "");
  deploy.hosts["trends"] = "127.0.0.1:8443";
  EXPECT_EQ(heatlist::hot_trends_url(deploy), "https://127.0.0.1:8443/trends/hottrends#pn=p4");
}

}  // namespace
