#pragma once
// The eight search-ranking feeds, Heatlist's HTTP clients, and reading one feed: download, parse,
// walk root / "channel" / "item" / "title" with a pump step and a stop test before every node.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/deploy.h"
#include "common/pump.h"
#include "common/text.h"
#include "net/http_client.h"
#include "xml/xml_document.h"

namespace net {
class KeptAnswers;
}  // namespace net

namespace heatlist {

// One ranking feed: its list number (also the page index and the list box number), the page
// caption (UTF-8) and its path on the ranking host.
struct RankingFeed {
  unsigned number;
  std::string_view caption;
  std::string_view path;
};
inline constexpr std::size_t kRankingFeedCount = 8;
// The folder of the feeds' last answers, in the program folder.
inline constexpr const char* kFeedCacheFolder = "feedcache";
// The feeds in list order (numbers 1 to 8).
const std::array<RankingFeed, kRankingFeedCount>& ranking_feeds();
// "http://" + deploy [hosts] "ranking" + the feed's path; empty without that host.
std::string ranking_feed_url(const RankingFeed& feed, const common::DeploySettings& deploy);

// Heatlist's four clients, each kept for one purpose.
enum class Client {
  Ranking,        // `IdHTTP1`: the ranking feeds
  Advertisement,  // `IdHTTP2`: the advertisement picture
  Ping,           // `IdHTTP3`: the usage ping
  UpdateCheck,    // `IdHTTP4`: the update check
};
inline constexpr long kRankingReadTimeoutMs = 30000;
inline constexpr long kOtherReadTimeoutMs = 15000;
long default_read_timeout_ms(Client client);

// Plain HTTP only, cookies, redirects followed, Content-Type "text/html", Accept
// "text/html, */*", the old browser User-Agent; read time-out as given (default: the client's).
net::HttpSettings client_settings(Client client, const common::DeploySettings& deploy);
net::HttpSettings client_settings(Client client, const common::DeploySettings& deploy,
                                  long read_timeout_ms);
// The client that replaces `IdHTTP1` after a failed feed download: the client defaults except
// redirects followed, 30000 ms read time-out and another User-Agent; plain HTTP only.
net::HttpSettings replacement_ranking_settings(const common::DeploySettings& deploy,
                                               long read_timeout_ms = kRankingReadTimeoutMs);

using TitleSink = std::function<void(const common::Text&)>;

// The value of a "title" element: its content when that is exactly one text or CDATA node,
// converted to 932, not trimmed; nothing for empty or mixed content.
std::optional<common::Text> ranking_title(const xml::XmlNode& title);

// Walks an active document: root children named exactly "channel", their children "item",
// theirs "title". Before every node visited at each level: one pump step, then the stop request
// is looked at (requested: the walk ends at once). Titles in document order, each also passed
// to on_title first. `stopped_out`, when given, tells whether a stop request ended the walk.
std::vector<common::Text> walk_ranking(const xml::XmlDocument& doc, const common::Pump& pump,
                                       std::stop_token stop, const TitleSink& on_title = {},
                                       bool* stopped_out = nullptr);

struct FeedHooks {
  std::function<net::HttpClient&()> client;  // `IdHTTP1` as it is at the moment
  std::function<void()> replace_client;      // puts a fresh client in its place
  common::Pump pump;                         // one pump step
  std::stop_token stop;                      // fed by `stop_flag`
  TitleSink on_title;                        // each title as it is read; may be empty
  // Conditional requests (the feeds' last answers, a 304 read as the kept body); null: none.
  const net::KeptAnswers* kept = nullptr;
  bool scheduled = false;  // a scheduled run leaves a feed alone that asked to wait
};

enum class FeedOutcome {
  Read,            // walked to its end (possibly no titles)
  Stopped,         // a stop request ended the walk; the titles so far are kept
  DownloadFailed,  // no body: the client has been replaced
  NotXml,          // the body is not well-formed XML: nothing, client kept
  Waiting,         // not asked: its server asked to be left alone until `waiting`
};

struct FeedResult {
  FeedOutcome outcome = FeedOutcome::Read;
  std::vector<common::Text> titles;
  std::optional<long> status{};           // of the answer, when one came
  std::optional<net::HttpError> error{};  // what ended a failed download
  std::optional<std::int64_t> waiting{};  // Unix time, for FeedOutcome::Waiting
  std::int64_t download_ms = 0;           // a download made beside the others: its time
};

// The network half of one feed: its body, or why there is none.
struct RankingDownload {
  std::int64_t ms = 0;
  std::optional<std::string> body;
  std::optional<long> status{};
  std::optional<net::HttpError> error{};
  std::optional<std::int64_t> waiting{};
};
RankingDownload download_ranking(net::HttpClient& client, const std::string& url,
                                 const FeedHooks& hooks);
// The reading half: parse into `doc` and walk, as read_ranking_feed does after its download.
FeedResult read_downloaded(RankingDownload download, xml::XmlDocument& doc, const FeedHooks& hooks);

// One feed: GET `url` with the current client; a failed request (HttpError) replaces the
// client and gives no titles. The body is parsed into `doc` (which drops the previous feed's
// document and holds this one until the next call); a body that is not well-formed XML gives no
// titles and keeps the client, since the exchange itself worked. Then the walk above.
FeedResult read_ranking_feed(const std::string& url, xml::XmlDocument& doc, const FeedHooks& hooks);

// The eight feeds of a collection run, after the hot-trends scrape. With `new_client` and
// `wait`, the eight downloads run side by side, each on a client of its own that new_client
// makes as `IdHTTP1` is, and the feeds are then read in list order as below; after a failed
// download `IdHTTP1` is replaced once, as it would have been. Without them the feeds are read
// one after another through feed.client. For each feed in list order: if a stop is requested,
// the run ends (a stop also ends every download under way); before_feed (make its page
// active); the feed, each title passed to on_title; after_feed (select its first line); one
// pump step. The fields of `feed` serve every feed (its on_title is not used). True when a
// stop request ended the run.
struct RankingRunHooks {
  FeedHooks feed;
  std::function<void(const RankingFeed&)> before_feed;
  std::function<void(const RankingFeed&, const common::Text&)> on_title;
  std::function<void(const RankingFeed&, const FeedResult&)> after_feed;
  std::function<std::unique_ptr<net::HttpClient>()> new_client;
  common::Wait wait;
};
bool collect_rankings(const common::DeploySettings& deploy, xml::XmlDocument& doc,
                      const RankingRunHooks& hooks);

}  // namespace heatlist
