#pragma once
// A year of hourly extractions of fifty keywords, for the history window's test and benchmark.
// The last run repeats the one before it except for four keywords, so its risers are known.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "ripplecast/history/history_store.h"

namespace testsupport {

inline constexpr int64_t kYearStart = 1704067200;  // 2024-01-01 00:00 UTC
inline constexpr int kYearRuns = 24 * 365;
inline constexpr int kYearKeywords = 50;
inline constexpr int64_t kYearLast = kYearStart + (kYearRuns - 1) * int64_t{3600};

// "話題01" ... "話題50" (UTF-8).
inline std::string year_keyword(int k) {
  return "話題" + std::string(k < 10 ? "0" : "") + std::to_string(k);
}
inline constexpr const char* kYearNewKeyword = "新語";

// Keyword k's score at run r before the last: a slow wave over the days, 1 to 40.
inline int64_t year_score(int k, int r) {
  return 1 + k % 10 + std::abs(30 - (r / 24 + k * 7) % 60);
}

// Rises of the last run: keyword 7 by 40, keywords 3 and 11 by 25, a new keyword at 12.
inline int64_t year_last_score(int k) {
  const int64_t before = year_score(k, kYearRuns - 2);
  return before + (k == 7 ? 40 : (k == 3 || k == 11) ? 25 : 0);
}
inline constexpr int64_t kYearNewScore = 12;

inline std::vector<ripplecast::HistoryRun> year_of_runs() {
  std::vector<std::string> names;
  for (int k = 1; k <= kYearKeywords; ++k) names.push_back(common::utf8_to_cp932(year_keyword(k)));
  std::vector<ripplecast::HistoryRun> runs(kYearRuns);
  for (int r = 0; r < kYearRuns; ++r) {
    ripplecast::HistoryRun& run = runs[static_cast<size_t>(r)];
    run.at = kYearStart + r * int64_t{3600};
    run.rows.reserve(kYearKeywords + 1);
    const bool last = r == kYearRuns - 1;
    for (int k = 1; k <= kYearKeywords; ++k)
      run.rows.push_back({names[static_cast<size_t>(k - 1)],
                          std::to_string(last ? year_last_score(k) : year_score(k, r))});
    if (last)
      run.rows.push_back({common::utf8_to_cp932(kYearNewKeyword), std::to_string(kYearNewScore)});
  }
  return runs;
}

// Writes the year into a new database at `file` in one transaction.
inline bool write_year(const std::filesystem::path& file) {
  ripplecast::HistoryStore store(file, kYearLast);
  return store.append(year_of_runs());
}

}  // namespace testsupport
