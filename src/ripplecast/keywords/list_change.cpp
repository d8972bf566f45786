/*
 * Pairs each row of a new list with a row of the previous one by keyword and classifies the score
 * difference. The result runs parallel to the new list, and risen_keywords relies on that by
 * matching rows and changes by index, so neither may be reordered or filtered in between.
 */
#include "ripplecast/keywords/list_change.h"

#include <limits>
#include <map>
#include <optional>
#include <string_view>

namespace ripplecast {

namespace {

// A score as a number: decimal digits, blanks (bytes 0..32) around them allowed. A list file
// may hold anything in that field; such a score compares with nothing.
std::optional<std::uint64_t> score_value(std::string_view s) {
  // The cast matters where char is signed: a byte such as 0x81 would be negative and pass as a
  // blank.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap silently. With v at
    // 1844674407370955161, a next digit of 5 still fits and 6 is refused.
    if (v > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  return v;
}

}  // namespace

std::vector<KeywordChange> compare_lists(const std::vector<KeywordRow>& previous,
                                         const std::vector<KeywordRow>& now) {
  // The previous rows of each keyword, in list order.
  std::map<std::string_view, std::vector<const KeywordRow*>> before;
  // Keys and pointers refer into `previous` without copying. Every list stored here has at least
  // one row, so size() - 1 below cannot wrap.
  for (const KeywordRow& row : previous) before[row.keyword].push_back(&row);

  std::map<std::string_view, std::size_t> seen;
  std::vector<KeywordChange> out;
  out.reserve(now.size());
  for (const KeywordRow& row : now) {
    const auto it = before.find(row.keyword);
    if (it == before.end()) {
      out.push_back({KeywordChange::Kind::New, 0});
      continue;
    }
    const std::size_t n = seen[row.keyword]++;
    const std::vector<const KeywordRow*>& rows = it->second;
    // With previous scores 5 and 3 for a keyword, its first three new rows compare with 5, 3 and
    // 3.
    const KeywordRow& then = *rows[n < rows.size() ? n : rows.size() - 1];
    const auto old_score = score_value(then.score);
    const auto new_score = score_value(row.score);
    if (!old_score || !new_score || *old_score == *new_score) {
      out.push_back({KeywordChange::Kind::Same, 0});
    } else if (*new_score > *old_score) {
      // The smaller score is subtracted from the larger in both branches, keeping the unsigned
      // result from wrapping: 12 to 15 gives Rose by 3.
      out.push_back({KeywordChange::Kind::Rose, *new_score - *old_score});
    } else {
      out.push_back({KeywordChange::Kind::Fell, *old_score - *new_score});
    }
  }
  return out;
}

std::string change_text(const KeywordChange& change) {
  switch (change.kind) {
    case KeywordChange::Kind::New:
      return "NEW";
    case KeywordChange::Kind::Rose:
      return "↑" + std::to_string(change.by);
    case KeywordChange::Kind::Fell:
      return "↓" + std::to_string(change.by);
    case KeywordChange::Kind::Same:
      break;
  }
  return {};
}

std::vector<common::Text> risen_keywords(const std::vector<KeywordRow>& now,
                                         const std::vector<KeywordChange>& changes) {
  std::vector<common::Text> out;
  // Stops at the shorter of the two, so rows without a change are left out.
  for (std::size_t i = 0; i < now.size() && i < changes.size(); ++i)
    if (changes[i].kind == KeywordChange::Kind::New || changes[i].kind == KeywordChange::Kind::Rose)
      out.push_back(now[i].keyword);
  return out;
}

}  // namespace ripplecast
