#include "heatlist/core/ranking.h"

#include <chrono>
#include <future>

#include "common/codepage.h"
#include "common/user_agents.h"
#include "net/kept_answers.h"
#include "report/source_report.h"
#include "xml/xml_walk.h"

namespace heatlist {

namespace {

constexpr std::string_view kPath[] = {"channel", "item", "title"};

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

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

RankingDownload download_ranking(net::HttpClient& client, const std::string& url,
                                 const FeedHooks& hooks) {
  RankingDownload got;
  const std::int64_t now = unix_now();
  if (hooks.scheduled && hooks.kept && !url.empty()) {
    if (const auto kept = hooks.kept->load(url); kept && kept->retry_after > now) {
      got.waiting = kept->retry_after;
      return got;
    }
  }
  try {
    got.body = net::conditional_get(client, url, hooks.kept, now).body;
    const std::vector<std::string>& headers = client.response_headers();
    if (!headers.empty()) got.status = report::status_of_line(headers.front());
  } catch (const net::HttpError& e) {
    got.error = e;
    if (e.status > 0) got.status = e.status;
  }
  return got;
}

FeedResult read_downloaded(RankingDownload download, xml::XmlDocument& doc,
                           const FeedHooks& hooks) {
  FeedResult result;
  result.status = download.status;
  if (download.waiting) {
    result.outcome = FeedOutcome::Waiting;
    result.waiting = download.waiting;
    return result;
  }
  if (!download.body) {
    result.error = std::move(download.error);
    result.outcome = FeedOutcome::DownloadFailed;
    return result;
  }
  doc.clear();
  try {
    doc.load(*download.body);
  } catch (const xml::XmlError&) {
    result.outcome = FeedOutcome::NotXml;
    return result;
  }
  bool stopped = false;
  result.titles = walk_ranking(doc, hooks.pump, hooks.stop, hooks.on_title, &stopped);
  result.outcome = stopped ? FeedOutcome::Stopped : FeedOutcome::Read;
  return result;
}

FeedResult read_ranking_feed(const std::string& url, xml::XmlDocument& doc,
                             const FeedHooks& hooks) {
  RankingDownload got = download_ranking(hooks.client(), url, hooks);
  if (!got.body && !got.waiting && hooks.replace_client) hooks.replace_client();
  return read_downloaded(std::move(got), doc, hooks);
}

bool collect_rankings(const common::DeploySettings& deploy, xml::XmlDocument& doc,
                      const RankingRunHooks& hooks) {
  const auto& feeds = ranking_feeds();
  const auto one_feed = [&](const RankingFeed& feed) {
    FeedHooks one = hooks.feed;
    one.on_title = nullptr;
    if (hooks.on_title) one.on_title = [&](const common::Text& t) { hooks.on_title(feed, t); };
    return one;
  };
  if (!hooks.new_client || !hooks.wait) {
    for (const RankingFeed& feed : feeds) {
      if (hooks.feed.stop.stop_requested()) return true;
      if (hooks.before_feed) hooks.before_feed(feed);
      const FeedResult result =
          read_ranking_feed(ranking_feed_url(feed, deploy), doc, one_feed(feed));
      if (hooks.after_feed) hooks.after_feed(feed, result);
      if (hooks.feed.pump) hooks.feed.pump();
    }
    return hooks.feed.stop.stop_requested();
  }
  std::vector<std::future<RankingDownload>> downloads;
  for (const RankingFeed& feed : feeds) {
    std::shared_ptr<net::HttpClient> client = hooks.new_client();
    client->set_stop(hooks.feed.stop);
    downloads.push_back(
        std::async(std::launch::async, [client, url = ranking_feed_url(feed, deploy), &hooks] {
          const auto started = std::chrono::steady_clock::now();
          RankingDownload got = download_ranking(*client, url, hooks.feed);
          got.ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - started)
                       .count();
          return got;
        }));
  }
  bool failed = false;
  for (std::size_t i = 0; i < feeds.size(); ++i) {
    const RankingFeed& feed = feeds[i];
    std::future<RankingDownload>& pending = downloads[i];
    const auto ready = [&pending] {
      return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    if (hooks.feed.stop.stop_requested() ||
        hooks.wait(ready, std::chrono::hours(1), hooks.feed.stop) != common::WaitEnd::Condition)
      break;
    if (hooks.before_feed) hooks.before_feed(feed);
    RankingDownload got = pending.get();
    failed = failed || (!got.body && !got.waiting);
    const std::int64_t ms = got.ms;
    FeedResult result = read_downloaded(std::move(got), doc, one_feed(feed));
    result.download_ms = ms;
    if (hooks.after_feed) hooks.after_feed(feed, result);
    if (hooks.feed.pump) hooks.feed.pump();
  }
  // The client that a failed download would have left in place.
  if (failed && hooks.feed.replace_client) hooks.feed.replace_client();
  return hooks.feed.stop.stop_requested();
}

}  // namespace heatlist
