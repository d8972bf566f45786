#pragma once
// The eight search-ranking feeds, Heatlist's HTTP clients, and reading one feed: download, parse,
// walk root / "channel" / "item" / "title" with a pump step and a stop test before every node.
#include <array>
#include <functional>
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

namespace heatlist {

// One ranking feed: its list number (also the page index and the list box number), the page
// caption (UTF-8) and its path on the ranking host.
struct RankingFeed {
  unsigned number;
  std::string_view caption;
  std::string_view path;
};
inline constexpr std::size_t kRankingFeedCount = 8;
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
};

enum class FeedOutcome {
  Read,            // walked to its end (possibly no titles)
  Stopped,         // a stop request ended the walk; the titles so far are kept
  DownloadFailed,  // no body: the client has been replaced
  NotXml,          // the body is not well-formed XML: nothing, client kept
};

struct FeedResult {
  FeedOutcome outcome = FeedOutcome::Read;
  std::vector<common::Text> titles;
  std::optional<long> status{};           // of the answer, when one came
  std::optional<net::HttpError> error{};  // what ended a failed download
};

// One feed: GET `url` with the current client; a failed request (HttpError) replaces the
// client and gives no titles. The body is parsed into `doc` (which drops the previous feed's
// document and holds this one until the next call); a body that is not well-formed XML gives no
// titles and keeps the client, since the exchange itself worked. Then the walk above.
FeedResult read_ranking_feed(const std::string& url, xml::XmlDocument& doc, const FeedHooks& hooks);

// The eight feeds of a collection run, after the hot-trends scrape. For each feed in list order:
// if a stop is requested, the run ends; before_feed (make its page active); the feed, each
// title passed to on_title; after_feed (select its first line); one pump step. The fields of
// `feed` serve every feed (its on_title is not used). True when a stop request ended the run.
struct RankingRunHooks {
  FeedHooks feed;
  std::function<void(const RankingFeed&)> before_feed;
  std::function<void(const RankingFeed&, const common::Text&)> on_title;
  std::function<void(const RankingFeed&, const FeedResult&)> after_feed;
};
bool collect_rankings(const common::DeploySettings& deploy, xml::XmlDocument& doc,
                      const RankingRunHooks& hooks);

}  // namespace heatlist
