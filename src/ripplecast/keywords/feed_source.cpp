#include "ripplecast/keywords/feed_source.h"

#include <exception>
#include <span>
#include <stdexcept>
#include <string_view>

#include "common/codepage.h"
#include "xml/xml_walk.h"

namespace ripplecast {

namespace {

constexpr std::string_view kRssPath[] = {"channel", "item", "title"};
constexpr std::string_view kRdfPath[] = {"item", "title"};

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
  api_.Init_IdTTTP1();
  doc_.clear();
  try {
    const std::string url = feed_url(entry, deploy_);
    if (url.empty()) throw std::runtime_error("no host for " + std::string(entry.service));
    const std::string body = api_.http().get(url);
    doc_.load(body);
  } catch (const std::exception&) {
    // A feed that cannot be read simply gives no keywords; the next one starts afresh.
    api_.Init_IdTTTP1();
    doc_.clear();
    return {};
  }
  const common::Text keywords =
      common::join_lines(walk_feed(doc_, entry.shape, pump_, progress_, stop_));
  doc_.clear();
  return keywords;
}

}  // namespace ripplecast
