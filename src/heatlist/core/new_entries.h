#pragma once
// Which entries of a list were not in it before a run: they carry the "NEW" badge. View only;
// the lists, their files, copy, search and news never see it.
#include <vector>

#include "common/text.h"

namespace heatlist {

// One flag per entry of `now`: true when no entry of `before` has the same code page 932
// bytes. The ranking lists compare whole lines, as they keep them (untrimmed); the hot-trends
// table compares its keywords.
std::vector<bool> new_entries(const std::vector<common::Text>& before,
                              const std::vector<common::Text>& now);

// The entries flagged new, in list order.
std::vector<common::Text> flagged(const std::vector<common::Text>& now,
                                  const std::vector<bool>& flags);

}  // namespace heatlist
