#include "ripplecast/keywords/feed_source.h"

#include <chrono>
#include <exception>
#include <future>
#include <span>
#include <stdexcept>
#include <string_view>

#include "common/codepage.h"
#include "net/http_client.h"
#include "net/kept_answers.h"
#include "report/source_report.h"
#include "xml/xml_walk.h"

namespace ripplecast {

namespace {

constexpr std::string_view kRssPath[] = {"channel", "item", "title"};
constexpr std::string_view kRdfPath[] = {"item", "title"};

// The place of an entry in the feed table; nothing for an entry of another table.
std::optional<std::size_t> table_index(const FeedEntry& entry) {
  const auto& table = feed_table();
  for (std::size_t i = 0; i < table.size(); ++i)
    if (&table[i] == &entry) return i;
  return std::nullopt;
}

std::optional<long> last_status(net::HttpClient& http) {
  const std::vector<std::string>& headers = http.response_headers();
  return headers.empty() ? std::nullopt : report::status_of_line(headers.front());
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Far beyond any request's own time-outs: a download ends by them, not by this.
constexpr std::chrono::milliseconds kLongestDownload = std::chrono::hours(1);

}  // namespace

std::optional<common::Text> title_keyword(const xml::XmlNode& title) {
  const std::optional<std::string> value = title.text_value();
  if (!value || value->empty()) return std::nullopt;
  common::Text keyword = common::utf8_to_cp932(*value);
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

FeedDownload FeedReader::download(const FeedEntry& entry,
                                  const std::function<net::HttpClient&()>& renew,
                                  xml::XmlDocument& doc) const {
  FeedDownload got;
  const auto started = std::chrono::steady_clock::now();
  const std::string url = feed_url(entry, deploy_);
  const std::int64_t now = unix_now();
  if (scheduled_ && kept_ && !url.empty()) {
    if (const auto kept = kept_->load(url); kept && kept->retry_after > now) {
      got.waiting = kept->retry_after;
      return got;
    }
  }
  net::HttpClient* client = &renew();
  doc.clear();
  try {
    if (url.empty()) {
      got.no_host = true;
      throw std::runtime_error("no host for " + std::string(entry.service));
    }
    const net::FeedAnswer answer = net::conditional_get(*client, url, kept_, now);
    got.status = last_status(*client);
    doc.load(answer.body);
  } catch (const net::HttpError& e) {
    got.error = e;
    // A feed that cannot be read simply gives no keywords; the next one starts afresh.
    renew();
    doc.clear();
  } catch (const std::exception&) {
    got.not_xml = got.status.has_value();  // the answer came, but it is no XML document
    renew();
    doc.clear();
  }
  got.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 started)
               .count();
  return got;
}

common::Text FeedReader::read(const FeedEntry& entry, const FeedDownload& got,
                              const xml::XmlDocument& doc) {
  const std::optional<std::size_t> at = run_ ? table_index(entry) : std::nullopt;
  if (got.waiting) {
    if (at) run_->wait(*at, *got.waiting);
    return {};
  }
  if (at) run_->start(*at, got.ms);
  if (got.error) {
    if (at) run_->fail(*at, *got.error);
    return {};
  }
  if (!doc.active()) {
    if (at) {
      if (got.not_xml)
        run_->fail(*at, report::Failure::NotXml, got.status);
      else
        run_->fail(*at, report::Failure::Transport);
    }
    return {};
  }
  const std::vector<common::Text> taken = walk_feed(doc, entry.shape, pump_, progress_, stop_);
  if (at) {
    if (stop_.stop_requested())
      run_->stop(*at, got.status, taken.size());
    else
      run_->read(*at, got.status, taken.size());
  }
  return common::join_lines(taken);
}

common::Text FeedReader::fetch(const FeedEntry& entry) {
  const FeedDownload got = download(
      entry,
      [this]() -> net::HttpClient& {
        api_.Init_IdTTTP1();
        return api_.http();
      },
      doc_);
  const common::Text text = read(entry, got, doc_);
  doc_.clear();
  return text;
}

std::vector<common::Text> FeedReader::fetch_all(const common::Wait& wait) {
  // A warm-up the window still owes goes first, on the client it was owed by.
  api_.run_pending_warm_up();
  const net::HttpSettings settings = api_.settings_for(kRecreatedUserAgent);
  const auto& table = feed_table();
  std::vector<std::future<FeedDownload>> downloads;
  downloads.reserve(table.size());
  for (const FeedEntry& entry : table) {
    downloads.push_back(std::async(std::launch::async, [this, &entry, settings] {
      auto doc = std::make_unique<xml::XmlDocument>();
      std::unique_ptr<net::HttpClient> client;
      const auto renew = [&]() -> net::HttpClient& {
        client.reset();  // the old client goes first, cookies and connection with it
        client = std::make_unique<net::HttpClient>(settings);
        client->set_stop(stop_);
        ApiClient::warm_up(*client, deploy_);
        return *client;
      };
      FeedDownload got = download(entry, renew, *doc);
      got.doc = std::move(doc);
      got.client = std::move(client);
      return got;
    }));
  }
  std::vector<common::Text> out;
  std::unique_ptr<net::HttpClient> last;
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::future<FeedDownload>& pending = downloads[i];
    const auto ready = [&pending] {
      return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    if (stop_.stop_requested() ||
        wait(ready, kLongestDownload, stop_) != common::WaitEnd::Condition)
      break;
    FeedDownload got = pending.get();
    out.push_back(read(table[i], got, *got.doc));
    if (got.client) last = std::move(got.client);
  }
  if (!stop_.stop_requested() && last) api_.adopt(std::move(last));
  // The downloads not taken end at once: their clients stop with the run.
  return out;
}

}  // namespace ripplecast
