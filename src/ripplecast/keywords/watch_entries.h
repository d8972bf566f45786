#pragma once
// The keyword list as the watch list sees it: each row's keyword, its score and, after an
// extraction, its change against the list shown before ("NEW", "↑N", "↓N").
#include <vector>

#include "ripplecast/keywords/keyword_list.h"
#include "watch/watch_list.h"

namespace ripplecast {

// Rows as they stand, without a change (the list loaded at start).
std::vector<watch::Entry> watch_entries(const std::vector<KeywordRow>& rows);
// The rows of an extraction with their change against the list shown before it.
std::vector<watch::Entry> watch_entries(const std::vector<KeywordRow>& before,
                                        const std::vector<KeywordRow>& now);

}  // namespace ripplecast
