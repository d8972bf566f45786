#include "heatlist/core/hot_trends.h"

#include "common/codepage.h"
#include "common/text.h"

namespace heatlist {

std::string hot_trends_url(const common::DeploySettings& deploy) {
  const std::string host = deploy.host("trends");
  if (host.empty()) return {};
  return "https://" + host + "/trends/hottrends#pn=p4";
}

common::Text between(const common::Text& text, std::string_view start, std::string_view end) {
  const std::size_t at = text.find(start);
  if (at == common::Text::npos) return {};
  const std::size_t from = at + start.size();
  const std::size_t to = text.find(end, from);
  if (to == common::Text::npos) return {};
  return text.substr(from, to - from);
}

// Working byte by byte suits 932, whose trail bytes start at 0x40, above the angle brackets 0x3C
// and 0x3E. An unclosed opening bracket drops the rest of the text.
common::Text rmtag2(const common::Text& text) {
  common::Text out;
  out.reserve(text.size());
  bool copying = true;
  for (char c : text) {
    if (c == '<') {
      copying = false;
    } else if (c == '>') {
      copying = true;
    } else if (copying) {
      out.push_back(c);
    }
  }
  return out;
}

common::Text shown_text(const common::Text& markup_text) {
  // What a browser's serialisation of a text node escapes, and nothing more.
  return common::unescape(markup_text,
                          {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&nbsp;", ' '}});
}

std::optional<HotTrendRow> anchor_row(const std::optional<std::string>& onclick,
                                      const std::optional<std::string>& href,
                                      std::string_view inner_html) {
  if (!onclick || onclick->find(kTrackMarker) == std::string::npos ||
      onclick->find(kHeadlineMarker) == std::string::npos)
    return std::nullopt;
  if (!href) return std::nullopt;
  const common::Text inner = common::utf8_to_cp932(inner_html);
  const common::Text s1 = between(inner, kTitleClassMarker, kSpanEnd);
  // The cut above removed the end marker, and the next one needs it again.
  const common::Text s2 = s1 + std::string(kSpanEnd);
  // Drops the rest of the span's opening tag and leaves its content.
  const common::Text s3 = between(s2, ">", kSpanEnd);
  // A title of A followed by a bold B gives keyword B and headline A B.
  common::Text keyword = between(s3, "<b>", "</b>");
  if (common::trim_blanks(keyword).empty()) return std::nullopt;
  return HotTrendRow{std::move(keyword), rmtag2(s3), common::utf8_to_cp932(*href)};
}

std::vector<HotTrendRow> scrape_anchors(const std::vector<Anchor>& anchors,
                                        const common::Pump& pump, std::stop_token stop,
                                        const std::function<void(const HotTrendRow&)>& on_row) {
  std::vector<HotTrendRow> rows;
  for (const Anchor& a : anchors) {
    // Pumping first lets a stop request raised meanwhile end the loop before this anchor.
    if (pump) pump();
    if (stop.stop_requested()) break;
    if (auto row = anchor_row(a.onclick, a.href, a.inner_html)) {
      // Must precede the move below, which gives the row's texts away.
      if (on_row) on_row(*row);
      rows.push_back(std::move(*row));
    }
  }
  return rows;
}

}  // namespace heatlist
