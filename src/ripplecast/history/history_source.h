#pragma once
// What the history window reads: a keyword's scores over the stored runs and the risers
// between the last two. The store provides it; the window's module needs nothing else of it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ripplecast {

// A keyword's score at one stored run; 0 where the run's list did not hold it.
struct HistoryPoint {
  int64_t at = 0;
  int64_t score = 0;
  bool operator==(const HistoryPoint&) const = default;
};

// A keyword whose score rose between the last two runs (UTF-8 keyword).
struct HistoryRiser {
  std::string keyword;
  int64_t previous = 0;
  int64_t current = 0;
  int64_t difference = 0;
  bool operator==(const HistoryRiser&) const = default;
};

class HistorySource {
 public:
  // The keyword's score at every stored run, oldest first (ties of time in order of storing).
  virtual std::vector<HistoryPoint> series(std::string_view keyword_utf8) = 0;
  // Keywords whose score rose from the second-last to the last run, the largest rise first,
  // then the higher current score, then the keyword. Empty with fewer than two runs.
  virtual std::vector<HistoryRiser> risers() = 0;

 protected:
  ~HistorySource() = default;
};

}  // namespace ripplecast
