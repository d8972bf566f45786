/*
 * Marks the entries of a list that an earlier state of it lacked, using a hash set of the earlier
 * ones, and picks out the marked ones.
 */
#include "heatlist/core/new_entries.h"

#include <string_view>
#include <unordered_set>

namespace heatlist {

std::vector<bool> new_entries(const std::vector<common::Text>& before,
                              const std::vector<common::Text>& now) {
  // The views point into before, so no text is copied.
  const std::unordered_set<std::string_view> had(before.begin(), before.end());
  std::vector<bool> out;
  out.reserve(now.size());
  for (const common::Text& entry : now) out.push_back(!had.contains(entry));
  return out;
}

std::vector<common::Text> flagged(const std::vector<common::Text>& now,
                                  const std::vector<bool>& flags) {
  std::vector<common::Text> out;
  // Stops at the end of the shorter vector.
  for (std::size_t i = 0; i < now.size() && i < flags.size(); ++i)
    if (flags[i]) out.push_back(now[i]);
  return out;
}

}  // namespace heatlist
