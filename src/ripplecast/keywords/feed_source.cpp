#include "ripplecast/keywords/feed_source.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <span>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "common/codepage.h"
#include "net/http_client.h"
#include "net/kept_answers.h"
#include "report/source_report.h"
#include "ripplecast/keywords/keyword_sources.h"
#include "ripplecast/keywords/source_fetch.h"
#include "xml/xml_walk.h"

namespace ripplecast {

namespace {

constexpr std::string_view kRssPath[] = {"channel", "item", "title"};
constexpr std::string_view kRdfPath[] = {"item", "title"};

// The place of an entry in the feed table; nothing for an entry of another table.
std::optional<std::size_t> table_index(const FeedEntry& entry) {
  // Compares addresses, not contents: a copy of a table entry is not found, and fetch() then reads
  // its feed without recording it.
  const auto& table = feed_table();
  for (std::size_t i = 0; i < table.size(); ++i)
    if (&table[i] == &entry) return i;
  return std::nullopt;
}

// Far beyond any request's own time-outs: a download ends by them, not by this.
constexpr std::chrono::milliseconds kLongestDownload = std::chrono::hours(1);
// Threads that download a run's sources, each one source at a time: as many as the network
// engine has connections.
constexpr std::size_t kDownloadThreads = 16;

}  // namespace

std::optional<common::Text> title_keyword(const xml::XmlNode& title) {
  const std::optional<std::string> value = title.text_value();
  if (!value || value->empty()) return std::nullopt;
  common::Text keyword = common::utf8_to_cp932(*value);
  // The view points into keyword, so it must not be used once keyword is replaced. A title of two
  // spaces passes the empty check above and is dropped only after this trim.
  const std::string_view trimmed = common::trim_blanks_view(keyword);
  if (trimmed.empty()) return std::nullopt;
  // Copied only when the trim took something away.
  if (trimmed.size() != keyword.size()) keyword = common::Text(trimmed);
  return keyword;
}

std::vector<common::Text> walk_feed(const xml::XmlDocument& doc, FeedShape shape,
                                    const common::Pump& pump, const KeywordProgress& progress,
                                    std::stop_token stop) {
  std::vector<common::Text> out;
  const xml::XmlNode root = doc.document_element();
  if (!root.valid()) return out;
  const std::span<const std::string_view> path = shape == FeedShape::Rss
                                                     ? std::span<const std::string_view>(kRssPath)
                                                     : std::span<const std::string_view>(kRdfPath);
  xml::walk_path(root, path, pump, stop, [&](const xml::XmlNode& title) {
    if (auto keyword = title_keyword(title)) {
      // Progress has to come before the push, which moves the keyword's text away.
      if (progress) progress(*keyword);
      out.push_back(std::move(*keyword));
    }
  });
  return out;
}

FeedReader::FeedReader(ApiClient& IdHTTP1, xml::XmlDocument& XMLDocument1,
                       const common::DeploySettings& deploy, common::Pump pump,
                       KeywordProgress progress, std::stop_token stop)
    : api_(IdHTTP1),
      doc_(XMLDocument1),
      deploy_(deploy),
      pump_(std::move(pump)),
      progress_(std::move(progress)),
      stop_(std::move(stop)) {}

SourceFetch FeedReader::read(const KeywordSource& source, const SourceDownload& got,
                             const xml::XmlDocument& doc, std::optional<std::size_t> index) {
  const bool recorded = run_ && index;
  if (got.waiting) {
    if (recorded) run_->wait(*index, *got.waiting);
    return {};
  }
  if (recorded) run_->start(*index, got.ms);
  SourceFetch fetched = read_download(source, got, doc, pump_, progress_, stop_);
  if (recorded) record_fetch(*run_, *index, source.name, fetched);
  return fetched;
}

SourceFetch FeedReader::read(const KeywordSource& source, std::size_t index) {
  const SourceDownload got = download_source(
      source, {deploy_, kept_, scheduled_},
      [this]() -> net::HttpClient& {
        api_.Init_IdTTTP1();
        return api_.http();
      },
      doc_);
  SourceFetch fetched = read(source, got, doc_, index);
  doc_.clear();
  return fetched;
}

common::Text FeedReader::fetch(const FeedEntry& entry) {
  const KeywordSource source = builtin_source(entry);
  // An entry of another table (a test's) is read the same way, never recorded.
  const std::optional<std::size_t> at = table_index(entry);
  const SourceDownload got = download_source(
      source, {deploy_, kept_, scheduled_},
      [this]() -> net::HttpClient& {
        api_.Init_IdTTTP1();
        return api_.http();
      },
      doc_);
  const common::Text text = common::join_lines(read(source, got, doc_, at).keywords);
  doc_.clear();
  return text;
}

std::vector<SourceFetch> FeedReader::fetch_all(const std::vector<KeywordSource>& list,
                                               const common::Wait& wait) {
  // A warm-up the window still owes goes first, on the client it was owed by.
  api_.run_pending_warm_up();
  const net::HttpSettings settings = api_.settings_for(kRecreatedUserAgent);
  const SourceNet net{deploy_, kept_, scheduled_};
  // A few threads take the sources in list order, each downloading one at a time: a list of a
  // thousand sources must not make a thousand threads, and the engine would not run more
  // transfers at once than its connections allow anyway.
  std::vector<std::promise<SourceDownload>> promised(list.size());
  std::vector<std::future<SourceDownload>> downloads;
  downloads.reserve(list.size());
  for (auto& p : promised) downloads.push_back(p.get_future());
  std::atomic<std::size_t> next{0};
  const auto work = [&, settings, net] {
    for (std::size_t i; (i = next++) < list.size();) {
      auto doc = std::make_unique<xml::XmlDocument>();
      std::unique_ptr<net::HttpClient> client;
      const auto renew = [&]() -> net::HttpClient& {
        client.reset();  // the old client goes first, cookies and connection with it
        client = std::make_unique<net::HttpClient>(settings);
        client->set_stop(stop_);
        ApiClient::warm_up(*client, deploy_);
        return *client;
      };
      try {
        SourceDownload got = download_source(list[i], net, renew, *doc);
        got.doc = std::move(doc);
        got.client = std::move(client);
        promised[i].set_value(std::move(got));
      } catch (...) {
        promised[i].set_exception(std::current_exception());
      }
    }
  };
  std::vector<std::jthread> workers;
  for (std::size_t n = 0; n < std::min(list.size(), kDownloadThreads); ++n)
    workers.emplace_back(work);
  // However the reading below ends, the workers are done before what they use goes.
  struct Join {
    std::vector<std::jthread>& workers;
    std::atomic<std::size_t>& next;
    std::size_t size;
    ~Join() {
      next = size;  // the sources not started stay unasked
      workers.clear();
    }
  } join{workers, next, list.size()};
  std::vector<SourceFetch> out;
  std::unique_ptr<net::HttpClient> last;
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::future<SourceDownload>& pending = downloads[i];
    const auto ready = [&pending] {
      return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    if (stop_.stop_requested() ||
        wait(ready, kLongestDownload, stop_) != common::WaitEnd::Condition)
      break;
    SourceDownload got = pending.get();
    out.push_back(read(list[i], got, *got.doc, i));
    if (got.client) last = std::move(got.client);
  }
  if (!stop_.stop_requested() && last) api_.adopt(std::move(last));
  // The downloads not taken end at once: their clients stop with the run.
  return out;
}

std::vector<common::Text> FeedReader::fetch_all(const common::Wait& wait) {
  std::vector<common::Text> out;
  for (const SourceFetch& f : fetch_all(default_sources(), wait))
    out.push_back(common::join_lines(f.keywords));
  return out;
}

}  // namespace ripplecast
