#pragma once
// "前回比": each row of a new keyword list against the list shown before the extraction. View
// only: nothing of it reaches kwd.lst, the CSV export or the clipboard.
#include <cstdint>
#include <string>
#include <vector>

#include "common/text.h"
#include "ripplecast/keywords/keyword_list.h"

namespace ripplecast {

struct KeywordChange {
  enum class Kind {
    Same,  // the score as before, or one of the two is not a number
    New,   // the keyword was not in the previous list
    Rose,  // by `by`
    Fell,  // by `by`
  };
  Kind kind = Kind::Same;
  std::uint64_t by = 0;
  bool operator==(const KeywordChange&) const = default;
};

// One change per row of `now`, in its order. A keyword is the same keyword when its code page
// 932 bytes are the same, letter case included, as the tally counts them. Should a keyword
// stand in several rows (spellings that differ only in case can split its runs), the n-th of
// them is compared with the n-th of the previous list, and rows beyond those with the last.
std::vector<KeywordChange> compare_lists(const std::vector<KeywordRow>& previous,
                                         const std::vector<KeywordRow>& now);

// "NEW", "↑N", "↓N" or empty (UTF-8).
std::string change_text(const KeywordChange& change);

// The keywords of `now` that are new or rose, in list order (what a notification tells).
std::vector<common::Text> risen_keywords(const std::vector<KeywordRow>& now,
                                         const std::vector<KeywordChange>& changes);

}  // namespace ripplecast
