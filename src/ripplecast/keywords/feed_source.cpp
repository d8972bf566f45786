/*
 * Reads one feed at a time into a single text of keywords. fetch() renews the shared client,
 * downloads the entry's address, parses the body into the borrowed document and gives it to
 * walk_feed(), which follows the path for the feed's shape and turns titles into keywords with
 * title_keyword(). Client and document are shared with the window, so both are reset before a feed
 * is read, and the document is emptied again before fetch() returns. An outcome is recorded only
 * when a recorder is set and the entry belongs to the feed table.
 */
#include "ripplecast/keywords/feed_source.h"

#include <exception>
#include <span>
#include <stdexcept>
#include <string_view>

#include "common/codepage.h"
#include "net/http_client.h"
#include "report/source_report.h"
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

std::optional<long> last_status(net::HttpClient& http) {
  const std::vector<std::string>& headers = http.response_headers();
  return headers.empty() ? std::nullopt : report::status_of_line(headers.front());
}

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

common::Text FeedReader::fetch(const FeedEntry& entry) {
  const std::optional<std::size_t> at = run_ ? table_index(entry) : std::nullopt;
  if (at) run_->start(*at);
  api_.Init_IdTTTP1();
  doc_.clear();
  std::optional<long> status;
  try {
    const std::string url = feed_url(entry, deploy_);
    if (url.empty()) throw std::runtime_error("no host for " + std::string(entry.service));
    const std::string body = api_.http().get(url);
    // Taken before load(), so the handler can tell the cases apart: a parse error finds a status
    // and is recorded as NotXml, while a missing host or a failed connection finds none.
    status = last_status(api_.http());
    doc_.load(body);
  } catch (const std::exception& e) {
    if (at) {
      if (const auto* http = dynamic_cast<const net::HttpError*>(&e))
        run_->fail(*at, *http);
      else if (status)  // the answer came, but it is no XML document
        run_->fail(*at, report::Failure::NotXml, status);
      else
        run_->fail(*at, report::Failure::Transport);
    }
    // A feed that cannot be read simply gives no keywords; the next one starts afresh.
    api_.Init_IdTTTP1();
    doc_.clear();
    return {};
  }
  const std::vector<common::Text> taken = walk_feed(doc_, entry.shape, pump_, progress_, stop_);
  // The keywords are converted texts of their own, so the parsed tree can go before they are
  // joined.
  doc_.clear();
  if (at) {
    // Asked after the walk, so a request that arrives during its last step also counts as a stop.
    if (stop_.stop_requested())
      run_->stop(*at, status, taken.size());
    else
      run_->read(*at, status, taken.size());
  }
  return common::join_lines(taken);
}

}  // namespace ripplecast
