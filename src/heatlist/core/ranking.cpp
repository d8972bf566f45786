/*
 * Downloads the ranking feeds one after another, parses each as XML and collects its titles in
 * 932. collect_rankings loops over the fixed feed table and calls read_ranking_feed, which fetches
 * the body, loads it and hands the document to walk_ranking. The XML document is shared by the
 * whole run, while the client comes through a hook for each feed. A failed download or parse is
 * reported in that feed's result and does not end the run.
 */
#include "heatlist/core/ranking.h"

#include "common/codepage.h"
#include "common/user_agents.h"
#include "report/source_report.h"
#include "xml/xml_walk.h"

namespace heatlist {

namespace {

constexpr std::string_view kPath[] = {"channel", "item", "title"};

}  // namespace

const std::array<RankingFeed, kRankingFeedCount>& ranking_feeds() {
  // Built on the first call and kept for the program's life, so references to a feed stay valid;
  // the order here is the order of collection.
  static const std::array<RankingFeed, kRankingFeedCount> feeds{{
      {1, "デイリー", "/rss/burst_ranking-rss.xml"},
      {2, "ピックアップ", "/rss/rt_ranking-rss.xml"},
      {3, "総合デイリー", "/rss/total_ranking-general-rss.xml"},
      {4, "人物デイリー", "/rss/total_ranking-people-rss.xml"},
      {5, "総合ウイークリー", "/rss/total_ranking_week-general-rss.xml"},
      {6, "人物ウイークリー", "/rss/total_ranking_week-people-rss.xml"},
      {7, "総合マンスリー", "/rss/total_ranking_month-general-rss.xml"},
      {8, "人物マンスリー", "/rss/total_ranking_month-people-rss.xml"},
  }};
  return feeds;
}

std::string ranking_feed_url(const RankingFeed& feed, const common::DeploySettings& deploy) {
  const std::string host = deploy.host("ranking");
  if (host.empty()) return {};
  return "http://" + host + std::string(feed.path);
}

long default_read_timeout_ms(Client client) {
  return client == Client::Ranking ? kRankingReadTimeoutMs : kOtherReadTimeoutMs;
}

net::HttpSettings client_settings(Client client, const common::DeploySettings& deploy) {
  return client_settings(client, deploy, default_read_timeout_ms(client));
}

// The client kind has no effect here; it only picks the default time-out in the overload above.
net::HttpSettings client_settings(Client, const common::DeploySettings& deploy,
                                  long read_timeout_ms) {
  net::HttpSettings s;
  s.read_timeout_ms = read_timeout_ms;
  s.follow_redirects = true;
  s.allow_https = false;
  s.user_agent = common::kBrowserAgent;
  s.accept = "text/html, */*";
  s.content_type = "text/html";
  s.ca_file = deploy.ca_file;
  return s;
}

net::HttpSettings replacement_ranking_settings(const common::DeploySettings& deploy,
                                               long read_timeout_ms) {
  // Unlike client_settings, this leaves accept and content_type at the defaults of HttpSettings.
  net::HttpSettings s;
  s.read_timeout_ms = read_timeout_ms;
  s.follow_redirects = true;
  s.allow_https = false;
  s.user_agent = common::kRenewedBrowserAgent;
  s.ca_file = deploy.ca_file;
  return s;
}

std::optional<common::Text> ranking_title(const xml::XmlNode& title) {
  const std::optional<std::string> value = title.text_value();
  // A missing and an empty text both give no title, so a feed can yield fewer titles than it has
  // items.
  if (!value || value->empty()) return std::nullopt;
  return common::utf8_to_cp932(*value);
}

std::vector<common::Text> walk_ranking(const xml::XmlDocument& doc, const common::Pump& pump,
                                       std::stop_token stop, const TitleSink& on_title,
                                       bool* stopped_out) {
  std::vector<common::Text> out;
  // Stays true without a root element, so an empty document counts as read, not stopped.
  bool completed = true;
  const xml::XmlNode root = doc.document_element();
  if (root.valid())
    completed = xml::walk_path(root, kPath, pump, stop, [&](const xml::XmlNode& title) {
      if (auto text = ranking_title(title)) {
        // The sink must see the text before the move below.
        if (on_title) on_title(*text);
        out.push_back(std::move(*text));
      }
    });
  if (stopped_out) *stopped_out = !completed;
  return out;
}

FeedResult read_ranking_feed(const std::string& url, xml::XmlDocument& doc,
                             const FeedHooks& hooks) {
  FeedResult result;
  std::string body;
  try {
    // Asked for anew for each feed, because replace_client may have swapped the client after a
    // failure.
    net::HttpClient& client = hooks.client();
    body = client.get(url);
    const std::vector<std::string>& headers = client.response_headers();
    if (!headers.empty()) result.status = report::status_of_line(headers.front());
  } catch (const net::HttpError& e) {
    result.error = e;
    // Without a positive status the default in result stays.
    if (e.status > 0) result.status = e.status;
    if (hooks.replace_client) hooks.replace_client();
    result.outcome = FeedOutcome::DownloadFailed;
    return result;
  }
  // doc may still hold the previous feed's tree.
  doc.clear();
  try {
    doc.load(body);
  } catch (const xml::XmlError&) {
    result.outcome = FeedOutcome::NotXml;
    return result;
  }
  bool stopped = false;
  result.titles = walk_ranking(doc, hooks.pump, hooks.stop, hooks.on_title, &stopped);
  result.outcome = stopped ? FeedOutcome::Stopped : FeedOutcome::Read;
  return result;
}

bool collect_rankings(const common::DeploySettings& deploy, xml::XmlDocument& doc,
                      const RankingRunHooks& hooks) {
  for (const RankingFeed& feed : ranking_feeds()) {
    // Tested ahead of before_feed, so a feed that will not be read is not announced.
    if (hooks.feed.stop.stop_requested()) return true;
    if (hooks.before_feed) hooks.before_feed(feed);
    // Copied for each feed, since on_title is replaced by one that adds the feed; the references
    // it captures outlast the read call.
    FeedHooks one = hooks.feed;
    one.on_title = nullptr;
    if (hooks.on_title) one.on_title = [&](const common::Text& t) { hooks.on_title(feed, t); };
    const FeedResult result = read_ranking_feed(ranking_feed_url(feed, deploy), doc, one);
    if (hooks.after_feed) hooks.after_feed(feed, result);
    if (hooks.feed.pump) hooks.feed.pump();
  }
  // A request made during the last feed or its pump has not been seen by the loop's test.
  return hooks.feed.stop.stop_requested();
}

}  // namespace heatlist
