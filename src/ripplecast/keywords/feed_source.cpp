#include "ripplecast/keywords/feed_source.h"

#include <span>
#include <string_view>

#include "common/codepage.h"
#include "report/source_report.h"
#include "ripplecast/keywords/source_fetch.h"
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

common::Text FeedReader::fetch(const FeedEntry& entry) {
  const KeywordSource source = builtin_source(entry);
  // An entry of another table (a test's) is read the same way, never recorded.
  if (const std::optional<std::size_t> at = table_index(entry))
    return common::join_lines(read(source, *at).keywords);
  return common::join_lines(
      fetch_source(source, {api_, doc_, deploy_, pump_, progress_, stop_}).keywords);
}

SourceFetch FeedReader::read(const KeywordSource& source, std::size_t index) {
  if (run_) run_->start(index);
  SourceFetch fetched = fetch_source(source, {api_, doc_, deploy_, pump_, progress_, stop_});
  if (run_) record_fetch(*run_, index, source.name, fetched);
  return fetched;
}

}  // namespace ripplecast
