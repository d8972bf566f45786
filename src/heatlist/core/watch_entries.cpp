/*
 * Flattens the hot-trends keywords and the ranking lists into one vector, list after list in page
 * order. Both public functions go through entries_of, where a null earlier state is what leaves
 * the marks out.
 */
#include "heatlist/core/watch_entries.h"

#include "heatlist/core/hot_trends.h"
#include "heatlist/core/new_entries.h"

namespace heatlist {

namespace {

std::vector<common::Text> keywords(const HeatLists& lists) {
  std::vector<common::Text> out;
  out.reserve(lists.hot_trends.size());
  // As the table shows them.
  for (const HotTrendRow& row : lists.hot_trends) out.push_back(shown_text(row.keyword));
  return out;
}

void add(std::vector<watch::Entry>& out, const std::vector<common::Text>& entries,
         const common::Text& caption, const std::vector<bool>* fresh) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Without flags, or past their end, an entry goes out unmarked.
    const bool is_new = fresh && i < fresh->size() && (*fresh)[i];
    out.push_back({entries[i], caption, {}, is_new ? "NEW" : ""});
  }
}

std::vector<watch::Entry> entries_of(const HeatLists* before, const HeatLists& now,
                                     const ListCaptions& captions) {
  std::vector<watch::Entry> out;
  const std::vector<common::Text> trends = keywords(now);
  std::vector<bool> fresh;
  // Both sides are compared in their shown form, so the marks follow what the user sees.
  if (before) fresh = new_entries(keywords(*before), trends);
  add(out, trends, captions[0], before ? &fresh : nullptr);
  for (std::size_t n = 0; n < kRankingListCount; ++n) {
    if (before) fresh = new_entries(before->ranking[n], now.ranking[n]);
    // The table owns captions[0], so ranking[2] takes captions[3]. The flags are replaced for each
    // list and do not carry over.
    add(out, now.ranking[n], captions[n + 1], before ? &fresh : nullptr);
  }
  return out;
}

}  // namespace

std::vector<watch::Entry> watch_entries(const HeatLists& lists, const ListCaptions& captions) {
  return entries_of(nullptr, lists, captions);
}

std::vector<watch::Entry> watch_entries(const HeatLists& before, const HeatLists& now,
                                        const ListCaptions& captions) {
  return entries_of(&before, now, captions);
}

}  // namespace heatlist
