#include "ripplecast/keywords/tally.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <stdexcept>
#include <unordered_map>

#include "ripplecast/keywords/feed_source.h"
#include "ripplecast/keywords/feed_table.h"

namespace ripplecast {

namespace {

constexpr std::string_view kSentinel = "#!#!#!";

std::string_view trim_view(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
  return s;
}

// The count step over sorted lines; identical adjacent lines may come in as one with their
// number of copies, which counts the same as feeding them one by one.
class RunCounter {
 public:
  explicit RunCounter(const common::Pump& pump) : pump_(pump) {}

  // Returns whether the line started a new run.
  bool add(std::string_view line, std::size_t copies) {
    if (pump_)
      for (std::size_t i = 0; i < copies; ++i) pump_();
    const std::string_view trimmed = trim_view(line);
    if (trimmed.empty()) return false;
    if (trimmed == previous_) {
      count_ += copies;
      return false;
    }
    if (previous_ != kSentinel) runs_.push_back({count_, previous_});
    count_ = copies;
    previous_ = trimmed;
    return true;
  }

  // The last run is written whatever its text.
  std::vector<std::pair<std::size_t, std::string_view>> finish() {
    if (count_ >= 1) runs_.push_back({count_, previous_});
    return std::move(runs_);
  }

 private:
  const common::Pump& pump_;
  std::size_t count_ = 0;
  std::string_view previous_ = kSentinel;
  std::vector<std::pair<std::size_t, std::string_view>> runs_;
};

// Sort keys of many texts kept in one buffer.
struct KeyedText {
  std::string_view text;
  std::size_t key_offset;
  std::size_t key_length;
};

}  // namespace

std::string user_collation_locale() {
  std::string name;
  for (const char* var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) {
      name = v;
      break;
    }
  }
  name = name.substr(0, name.find_first_of(".@"));
  if (name == "C" || name == "POSIX") name.clear();
  return name;
}

struct KeywordCollator::Impl {
  std::unique_ptr<icu::Collator> collator;
  UConverter* converter = nullptr;
  mutable std::vector<UChar> units;
  mutable std::vector<uint8_t> key;

  ~Impl() {
    if (converter) ucnv_close(converter);
  }

  icu::UnicodeString folded(std::string_view cp932) const {
    if (units.size() < cp932.size() + 1) units.resize(cp932.size() + 1);
    int32_t n = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
      UErrorCode status = U_ZERO_ERROR;
      ucnv_resetToUnicode(converter);
      n = ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()), cp932.data(),
                        static_cast<int32_t>(cp932.size()), &status);
      if (status == U_BUFFER_OVERFLOW_ERROR) {
        units.resize(static_cast<std::size_t>(n) + 1);
        continue;
      }
      // Undecodable input is substituted, so a failure here leaves nothing to compare.
      if (U_FAILURE(status)) n = 0;
      break;
    }
    n = std::min(n, static_cast<int32_t>(units.size()));
    icu::UnicodeString s(units.data(), n);
    s.foldCase();
    return s;
  }
};

KeywordCollator::KeywordCollator(const std::string& locale) : impl_(std::make_unique<Impl>()) {
  UErrorCode status = U_ZERO_ERROR;
  impl_->collator.reset(icu::Collator::createInstance(icu::Locale(locale.c_str()), status));
  if (U_FAILURE(status) || !impl_->collator) throw std::runtime_error("no collator for locale");
  // Japanese collation tells kana type and width apart only at the fourth level; they are
  // different keywords.
  impl_->collator->setStrength(icu::Collator::QUATERNARY);
  status = U_ZERO_ERROR;
  impl_->converter = ucnv_open("windows-31j", &status);
  if (U_FAILURE(status)) throw std::runtime_error("no code page 932 converter");
  // Undecodable bytes become U+FFFD; they must not stop the sort.
  status = U_ZERO_ERROR;
  ucnv_setToUCallBack(impl_->converter, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr,
                      &status);
}

KeywordCollator::~KeywordCollator() = default;

void KeywordCollator::append_sort_key(std::string_view cp932, std::string& out) const {
  const icu::UnicodeString s = impl_->folded(cp932);
  auto& key = impl_->key;
  if (key.size() < 64) key.resize(256);
  int32_t n = impl_->collator->getSortKey(s, key.data(), static_cast<int32_t>(key.size()));
  if (n > static_cast<int32_t>(key.size())) {
    key.resize(static_cast<std::size_t>(n));
    n = impl_->collator->getSortKey(s, key.data(), n);
  }
  // The length counts the terminating NUL.
  if (n > 0) out.append(reinterpret_cast<const char*>(key.data()), static_cast<std::size_t>(n - 1));
}

std::string KeywordCollator::sort_key(std::string_view cp932) const {
  std::string key;
  append_sort_key(cp932, key);
  return key;
}

int KeywordCollator::compare(std::string_view a, std::string_view b) const {
  const int c = sort_key(a).compare(sort_key(b));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

common::Text tally_line(std::size_t count, std::string_view keyword) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, count).ptr;
  const std::size_t n = static_cast<std::size_t>(end - digits);
  common::Text line;
  line.reserve(6 + n + keyword.size());
  if (n < 5) line.append(5 - n, '0');
  line.append(digits, n);
  line.push_back('\t');
  line.append(keyword);
  return line;
}

std::vector<TallyRun> count_runs(const std::vector<common::Text>& sorted,
                                 const common::Pump& pump) {
  RunCounter counter(pump);
  for (const common::Text& line : sorted) counter.add(line, 1);
  std::vector<TallyRun> out;
  for (const auto& [count, keyword] : counter.finish())
    out.push_back({count, common::Text(keyword)});
  return out;
}

common::Text tally(const std::vector<common::Text>& merged, const common::Pump& pump,
                   const KeywordCollator& collator) {
  // Identical lines share one sort key and end next to each other, so each distinct line is
  // keyed and sorted once, with its number of copies.
  std::vector<KeyedText> distinct;
  std::vector<std::size_t> copies;
  std::unordered_map<std::string_view, std::size_t> seen;
  seen.reserve(merged.size());
  for (const common::Text& line : merged) {
    auto [it, added] = seen.try_emplace(line, distinct.size());
    if (added) {
      distinct.push_back({line, 0, 0});
      copies.push_back(1);
    } else {
      ++copies[it->second];
    }
  }
  std::string keys;
  keys.reserve(distinct.size() * 32);
  auto make_key = [&](KeyedText& d) {
    d.key_offset = keys.size();
    collator.append_sort_key(d.text, keys);
    d.key_length = keys.size() - d.key_offset;
  };
  for (KeyedText& d : distinct) make_key(d);
  auto key_of = [&keys](const KeyedText& d) {
    return std::string_view(keys).substr(d.key_offset, d.key_length);
  };

  // Lines that collate equal (letter case) are ordered by their bytes, so that each spelling
  // forms a single run.
  std::vector<std::size_t> order(distinct.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const int c = key_of(distinct[a]).compare(key_of(distinct[b]));
    return c != 0 ? c < 0 : distinct[a].text < distinct[b].text;
  });

  RunCounter counter(pump);
  for (std::size_t i : order) counter.add(distinct[i].text, copies[i]);
  const auto runs = counter.finish();

  // Keys of the run keywords; one that is also a line of its own (no blanks were trimmed)
  // keeps that line's key.
  std::vector<KeyedText> ranked;
  ranked.reserve(runs.size());
  for (const auto& run : runs) {
    const auto it = seen.find(run.second);
    if (it != seen.end()) {
      ranked.push_back(distinct[it->second]);
    } else {
      ranked.push_back({run.second, 0, 0});
      make_key(ranked.back());
    }
  }

  // Highest count first; among equal counts the keywords in descending collation order. The
  // count compares as a number, so counts of six digits and more stand in their place too.
  std::vector<std::size_t> final_order(runs.size());
  for (std::size_t i = 0; i < final_order.size(); ++i) final_order[i] = i;
  std::sort(final_order.begin(), final_order.end(), [&](std::size_t a, std::size_t b) {
    if (runs[a].first != runs[b].first) return runs[a].first > runs[b].first;
    const int c = key_of(ranked[a]).compare(key_of(ranked[b]));
    return c != 0 ? c > 0 : ranked[a].text > ranked[b].text;
  });

  common::Text out;
  for (std::size_t i : final_order) {
    out += tally_line(runs[i].first, runs[i].second);
    out += "\r\n";
  }
  return out;
}

common::Text GetAll(FeedReader& sources, const common::Pump& pump,
                    const KeywordCollator& collator) {
  // Splitting each source's text and appending it gives the same lines as re-splitting the
  // whole merged text after every source.
  std::vector<common::Text> merged;
  for (const FeedEntry& entry : feed_table()) {
    std::vector<common::Text> lines = common::split_lines(sources.fetch(entry));
    merged.insert(merged.end(), std::make_move_iterator(lines.begin()),
                  std::make_move_iterator(lines.end()));
  }
  return tally(merged, pump, collator);
}

}  // namespace ripplecast
