#include "ripplecast/keywords/feed_source.h"

#include <exception>
#include <stdexcept>
#include <string_view>

#include "common/codepage.h"

namespace ripplecast {

namespace {

constexpr std::string_view kRssPath[] = {"channel", "item", "title"};
constexpr std::string_view kRdfPath[] = {"item", "title"};

struct Walk {
  const std::string_view* names;
  std::size_t depth;
  const common::Pump& pump;
  const KeywordProgress& progress;
  const std::stop_token& stop;
  std::vector<common::Text>& out;

  // False once a stop request ended the walk.
  bool level(const xml::XmlNode& parent, std::size_t at) const {
    // Children in order, one pump step each. Nothing changes the document meanwhile, so
    // following the siblings visits exactly the children there were at the start.
    for (xml::XmlNode child = parent.child(0); child.valid(); child = child.next_sibling()) {
      if (pump) pump();
      if (stop.stop_requested()) return false;
      if (!child.is_element() || child.name() != names[at]) continue;
      if (at + 1 < depth) {
        if (!level(child, at + 1)) return false;
      } else if (auto keyword = title_keyword(child)) {
        if (progress) progress(*keyword);
        out.push_back(std::move(*keyword));
      }
    }
    return true;
  }
};

}  // namespace

std::optional<common::Text> title_keyword(const xml::XmlNode& title) {
  const std::optional<std::string> value = title.text_value();
  if (!value || value->empty()) return std::nullopt;
  // Trimmed in place: bytes 0..32, as common::trim_blanks does.
  common::Text keyword = common::utf8_to_cp932(*value);
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  std::size_t end = keyword.size();
  while (end > 0 && blank(keyword[end - 1])) --end;
  std::size_t begin = 0;
  while (begin < end && blank(keyword[begin])) ++begin;
  if (begin == end) return std::nullopt;
  keyword.erase(end);
  keyword.erase(0, begin);
  return keyword;
}

std::vector<common::Text> walk_feed(const xml::XmlDocument& doc, FeedShape shape,
                                    const common::Pump& pump, const KeywordProgress& progress,
                                    std::stop_token stop) {
  std::vector<common::Text> out;
  const xml::XmlNode root = doc.document_element();
  if (!root.valid()) return out;
  const bool rss = shape == FeedShape::Rss;
  const Walk walk{rss ? kRssPath : kRdfPath,
                  rss ? std::size(kRssPath) : std::size(kRdfPath),
                  pump,
                  progress,
                  stop,
                  out};
  walk.level(root, 0);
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
