// The ranking walk over small documents, the feed table and the client settings.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "heatlist/core/ranking.h"
#include "xml/xml_document.h"

namespace {

using common::Text;

Text sj(const std::string& utf8) {
  return common::utf8_to_cp932(utf8);
}

std::vector<Text> sj(const std::vector<std::string>& utf8) {
  std::vector<Text> out;
  for (const auto& s : utf8) out.push_back(sj(s));
  return out;
}

// The channel has a title of its own, so each expected list also shows that it is not taken for an
// item's title.
std::string rss(const std::string& items) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>"
         "<title>チャンネル名</title>\n" +
         items + "</channel></rss>";
}

// The default stop token can never be stopped, and the pump does nothing, so the walk runs to its
// end.
std::vector<Text> walk(const std::string& body) {
  xml::XmlDocument doc;
  doc.load(body);
  return heatlist::walk_ranking(doc, [] {}, {});
}

TEST(RankingWalk, TitlesOfEachShape) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> titles;
  };
  // Titles are taken from item elements directly inside a channel directly inside the root. In the
  // RSS 1.0 case the item stands beside the channel, and in the exact-name case Channel, Item,
  // Title and dc:title each break the path, so both give nothing. A title counts when its content
  // is plain text or CDATA: one with a child element is dropped whole, text included.
  const Case cases[] = {
      {"RSS 2.0 in order",
       rss("<item><title>大谷翔平</title></item>\n"
           "<item><link>x</link><title>台風</title></item>"),
       {"大谷翔平", "台風"}},
      {"duplicates kept",
       rss("<item><title>台風</title></item><item><title>台風</title></item>"),
       {"台風", "台風"}},
      {"spaces kept",
       rss("<item><title>  前後 </title></item><item><title>\t</title></item>"),
       {"  前後 ", "\t"}},
      {"CDATA section", rss("<item><title><![CDATA[a <b> & c]]></title></item>"), {"a <b> & c"}},
      {"mixed, empty and commented titles skipped",
       rss("<item><title>混在<b>太字</b></title></item><item><title/></item>"
           "<item><title><!-- c --></title></item><item><title>残る</title></item>"),
       {"残る"}},
      {"two titles in one item",
       rss("<item><title>一</title><title>二</title></item>"),
       {"一", "二"}},
      {"names compared exactly",
       "<rss><Channel><item><title>a</title></item></Channel><channel><Item><title>b</title>"
       "</Item><item><Title>c</Title><dc:title xmlns:dc=\"d\">d</dc:title></item></channel></rss>",
       {}},
      {"RSS 1.0 items under the root",
       "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
       "xmlns=\"http://purl.org/rss/1.0/\"><channel><title>c</title></channel>"
       "<item><title>a</title></item></rdf:RDF>",
       {}},
      {"several channels",
       "<rss><channel><item><title>1</title></item></channel>"
       "<channel><item><title>2</title></item></channel></rss>",
       {"1", "2"}},
      {"character outside 932", rss("<item><title>a\xF0\x9F\x98\x80</title></item>"), {"a?"}},
      {"Shift_JIS document",
       "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><rss><channel><item><title>" + sj("株価") +
           "</title></item></channel></rss>",
       {"株価"}},
  };
  // The results are code page 932 whatever the document's encoding: the Shift_JIS case gives back
  // the bytes it was built with, and the four UTF-8 bytes of the outside character become one
  // question mark.
  for (const Case& c : cases) EXPECT_EQ(walk(c.body), sj(c.titles)) << c.name;
}

TEST(RankingWalk, PumpAndStopBeforeEveryNode) {
  // root: channel (1) + text; channel: 2 items; item: title + link. Nodes in pump order:
  // 1 channel, 2 item, 3 title a, 4 link, 5 item, 6 title b, 7 text.
  const std::string body =
      "<rss><channel><item><title>a</title><link/></item><item><title>b</title></item>"
      "</channel>x</rss>";
  struct Case {
    int stop_in_pump;  // the pump step that requests the stop; 0: none
    std::vector<Text> titles;
    int pumps;
  };
  // Title a is the node of pump 3, so a stop there leaves nothing, while a stop at pump 4, the
  // link, keeps it. A stop at pump 7 comes at the trailing text, after both titles, and still
  // counts as a stopped walk.
  const Case cases[] = {
      {0, {"a", "b"}, 7},  // 2 root children + 2 channel children + 2 + 1 item children
      {3, {}, 3},          // the node of the pump that saw the stop is not taken
      {4, {"a"}, 4},      {6, {"a"}, 6}, {7, {"a", "b"}, 7},
  };
  for (const Case& c : cases) {
    xml::XmlDocument doc;
    doc.load(body);
    std::stop_source source;
    int pumps = 0;
    // Starts as the opposite of what is expected, so the walk must set it in both directions: true
    // before the unstopped case, false before the others.
    bool stopped = !c.stop_in_pump;
    std::vector<Text> sunk;
    const auto titles = heatlist::walk_ranking(
        doc,
        [&] {
          if (++pumps == c.stop_in_pump) source.request_stop();
        },
        source.get_token(), [&](const Text& t) { sunk.push_back(t); }, &stopped);
    EXPECT_EQ(titles, c.titles) << c.stop_in_pump;
    EXPECT_EQ(sunk, titles) << c.stop_in_pump;
    EXPECT_EQ(stopped, c.stop_in_pump != 0) << c.stop_in_pump;
    // The pump is not called again once the stop has been seen.
    EXPECT_EQ(pumps, c.pumps) << c.stop_in_pump;
  }
}

TEST(RankingWalk, StopEndsTheWalkKeepingTitlesSoFar) {
  xml::XmlDocument doc;
  doc.load(
      rss("<item><title>1</title></item><item><title>2</title></item>"
          "<item><title>3</title></item><item><title>4</title></item>"));
  std::vector<Text> seen;
  std::stop_source stop;
  bool stopped = false;
  const auto titles = heatlist::walk_ranking(
      doc, [] {}, stop.get_token(),
      [&](const Text& t) {
        seen.push_back(t);
        // The token is looked at before the next node, not during this call, so the title being
        // shown stays in the result and 3 is not reached.
        if (t == "2") stop.request_stop();  // the user clicks while the second title is shown
      },
      &stopped);
  EXPECT_EQ(titles, (std::vector<Text>{"1", "2"}));
  EXPECT_TRUE(stopped);
}

TEST(RankingWalk, NoDocumentElementGivesNothing) {
  xml::XmlDocument doc;
  // The document was not loaded and so has no root; the walk must return without needing the pump,
  // which is empty here.
  EXPECT_TRUE(heatlist::walk_ranking(doc, {}, {}).empty());
}

TEST(RankingFeeds, TableAndAddresses) {
  const auto& feeds = heatlist::ranking_feeds();
  const char* paths[] = {
      "/rss/burst_ranking-rss.xml",
      "/rss/rt_ranking-rss.xml",
      "/rss/total_ranking-general-rss.xml",
      "/rss/total_ranking-people-rss.xml",
      "/rss/total_ranking_week-general-rss.xml",
      "/rss/total_ranking_week-people-rss.xml",
      "/rss/total_ranking_month-general-rss.xml",
      "/rss/total_ranking_month-people-rss.xml",
  };
  const char* captions[] = {"デイリー",       "ピックアップ",     "総合デイリー",
                            "人物デイリー",   "総合ウイークリー", "人物ウイークリー",
                            "総合マンスリー", "人物マンスリー"};
  common::DeploySettings deploy;
  // Asked before the host is set: without a ranking host the address is empty, which
  // read_ranking_feed reports as a failed download.
  EXPECT_EQ(heatlist::ranking_feed_url(feeds[0], deploy), "");
  deploy.hosts["ranking"] = "127.0.0.1:9000";
  for (unsigned i = 0; i < feeds.size(); ++i) {
    // Numbers start at 1 in table order, so a feed's place in the table is its number less one.
    EXPECT_EQ(feeds[i].number, i + 1);
    EXPECT_EQ(feeds[i].path, paths[i]);
    EXPECT_EQ(feeds[i].caption, captions[i]);
    EXPECT_EQ(heatlist::ranking_feed_url(feeds[i], deploy),
              std::string("http://127.0.0.1:9000") + paths[i]);
  }
}

TEST(ClientSettings, FourPlainHttpClients) {
  using heatlist::Client;
  common::DeploySettings deploy;
  deploy.ca_file = "/tmp/ca.pem";
  const struct {
    Client client;
    long timeout;
  } cases[] = {{Client::Ranking, 30000},
               {Client::Advertisement, 15000},
               {Client::Ping, 15000},
               {Client::UpdateCheck, 15000}};
  for (const auto& c : cases) {
    const net::HttpSettings s = heatlist::client_settings(c.client, deploy);
    EXPECT_EQ(s.read_timeout_ms, c.timeout);
    EXPECT_TRUE(s.follow_redirects);
    EXPECT_FALSE(s.allow_https);
    EXPECT_EQ(s.user_agent,
              "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.2; .NET CLR 1.1.4322)");
    EXPECT_EQ(s.accept, "text/html, */*");
    EXPECT_EQ(s.content_type, "text/html");
    EXPECT_EQ(s.ca_file, deploy.ca_file);
  }
  // The optional last argument replaces the client's own timeout, here 15000.
  EXPECT_EQ(heatlist::client_settings(Client::Ping, deploy, 500).read_timeout_ms, 500);
  const net::HttpSettings r = heatlist::replacement_ranking_settings(deploy);
  EXPECT_EQ(r.read_timeout_ms, 30000);
  EXPECT_TRUE(r.follow_redirects);
  EXPECT_FALSE(r.allow_https);
  // The replacement keeps the timeout, redirects and plain http of the ranking client but sends a
  // shorter user agent, which is how a request shows which of the two sent it.
  EXPECT_EQ(r.user_agent, "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)");
}

}  // namespace
