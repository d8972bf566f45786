/*
 * Turns keyword rows into watch-list entries; given two lists, it builds the entries from the
 * current rows first, then fills in markers from their comparison with the earlier list.
 */
#include "ripplecast/keywords/watch_entries.h"

#include "common/codepage.h"
#include "ripplecast/keywords/list_change.h"

namespace ripplecast {

std::vector<watch::Entry> watch_entries(const std::vector<KeywordRow>& rows) {
  std::vector<watch::Entry> out;
  out.reserve(rows.size());
  for (const KeywordRow& row : rows) out.push_back({row.keyword, {}, row.score, {}});
  return out;
}

std::vector<watch::Entry> watch_entries(const std::vector<KeywordRow>& before,
                                        const std::vector<KeywordRow>& now) {
  std::vector<watch::Entry> out = watch_entries(now);
  const std::vector<KeywordChange> changes = compare_lists(before, now);
  // Changes pair with entries by position; entries beyond the last change keep an empty marker.
  for (std::size_t i = 0; i < out.size() && i < changes.size(); ++i)
    out[i].marker = common::utf8_to_cp932(change_text(changes[i]));
  return out;
}

}  // namespace ripplecast
