#pragma once
// The nine lists as the watch list sees them: each entry with the caption of its list, and
// after a run "NEW" for the entries that list did not hold before it. The hot-trends table
// gives its keywords.
#include <array>
#include <vector>

#include "heatlist/core/list_files.h"
#include "watch/watch_list.h"

namespace heatlist {

// Page captions by page index (0: the hot-trends table), code page 932.
using ListCaptions = std::array<common::Text, kRankingListCount + 1>;

// The lists as they stand, without marks (the lists loaded at start).
std::vector<watch::Entry> watch_entries(const HeatLists& lists, const ListCaptions& captions);
// The lists after a run, marked against the lists before it.
std::vector<watch::Entry> watch_entries(const HeatLists& before, const HeatLists& now,
                                        const ListCaptions& captions);

}  // namespace heatlist
