#include "ripplecast/keywords/tally.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <functional>

#include "ripplecast/keywords/feed_source.h"
#include "ripplecast/keywords/keyword_sources.h"
#include "ripplecast/keywords/source_fetch.h"

namespace ripplecast {

namespace {

constexpr std::string_view kSentinel = "#!#!#!";

// The count step over sorted lines; identical adjacent lines may come in as one with their
// number of copies, which counts the same as feeding them one by one. Each run remembers the
// line it started with (`source`), or kNoSource.
constexpr std::size_t kNoSource = static_cast<std::size_t>(-1);

struct Run {
  std::size_t count;
  std::string_view keyword;
  std::size_t source;
};

class RunCounter {
 public:
  explicit RunCounter(const common::Pump& pump) : pump_(pump) {}

  void add(std::string_view line, std::size_t copies, std::size_t source) {
    if (pump_)
      for (std::size_t i = 0; i < copies; ++i) pump_();
    const std::string_view trimmed = common::trim_blanks_view(line);
    if (trimmed.empty()) return;
    if (trimmed == previous_) {
      count_ += copies;
      return;
    }
    if (previous_ != kSentinel) runs_.push_back({count_, previous_, source_});
    count_ = copies;
    previous_ = trimmed;
    source_ = source;
  }

  // The last run is written whatever its text.
  std::vector<Run> finish() {
    if (count_ >= 1) runs_.push_back({count_, previous_, source_});
    return std::move(runs_);
  }

 private:
  const common::Pump& pump_;
  std::size_t count_ = 0;
  std::string_view previous_ = kSentinel;
  std::size_t source_ = kNoSource;
  std::vector<Run> runs_;
};

// A text with its sort key in a shared buffer; the key's first bytes are kept inline, so
// most comparisons during a sort touch no other memory.
struct Keyed {
  std::uint64_t head = 0;  // first 8 key bytes, big-endian, zero-padded (keys hold no zero)
  std::uint32_t key_offset = 0;
  std::uint32_t key_length = 0;
  std::string_view text;
};

class KeyStore {
 public:
  explicit KeyStore(const KeywordCollator& collator, std::size_t expected) : collator_(collator) {
    keys_.reserve(expected * 32);
  }

  Keyed make(std::string_view text) {
    Keyed k;
    k.text = text;
    const std::size_t at = keys_.size();
    collator_.append_sort_key(text, keys_);
    k.key_offset = static_cast<std::uint32_t>(at);
    k.key_length = static_cast<std::uint32_t>(keys_.size() - at);
    for (std::size_t i = 0; i < 8; ++i) {
      k.head <<= 8;
      if (i < k.key_length) k.head |= static_cast<unsigned char>(keys_[at + i]);
    }
    return k;
  }

  // Collation order, then bytes for texts that collate equal.
  int compare(const Keyed& a, const Keyed& b) const {
    if (a.head != b.head) return a.head < b.head ? -1 : 1;
    const std::string_view ka(keys_.data() + a.key_offset, a.key_length);
    const std::string_view kb(keys_.data() + b.key_offset, b.key_length);
    if (const int c = ka.compare(kb)) return c;
    return a.text.compare(b.text);
  }

 private:
  const KeywordCollator& collator_;
  std::string keys_;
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

namespace {

void append_tally_line(common::Text& out, std::size_t count, std::string_view keyword) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, count).ptr;
  const std::size_t n = static_cast<std::size_t>(end - digits);
  if (n < 5) out.append(5 - n, '0');
  out.append(digits, n);
  out.push_back('\t');
  out.append(keyword);
}

// Texts are read in sorted order, far from where they lie; asking for them a few lines ahead
// hides most of the wait.
constexpr std::size_t kPrefetchAhead = 8;
inline void prefetch(const void* p) {
  __builtin_prefetch(p);
}

}  // namespace

common::Text tally_line(std::size_t count, std::string_view keyword) {
  common::Text line;
  line.reserve(16 + keyword.size());
  append_tally_line(line, count, keyword);
  return line;
}

std::vector<TallyRun> count_runs(const std::vector<common::Text>& sorted,
                                 const common::Pump& pump) {
  RunCounter counter(pump);
  for (const common::Text& line : sorted) counter.add(line, 1, kNoSource);
  std::vector<TallyRun> out;
  for (const Run& run : counter.finish()) out.push_back({run.count, common::Text(run.keyword)});
  return out;
}

common::Text tally(const std::vector<common::Text>& merged, const common::Pump& pump,
                   const KeywordCollator& collator, std::stop_token stop) {
  // Identical lines share one sort key and end next to each other, so each distinct line is
  // keyed and sorted once, with its number of copies.
  struct Line {
    Keyed keyed;
    std::size_t copies;
  };
  std::vector<Line> lines;
  {
    // Open addressing over line numbers: no allocation per line.
    std::size_t capacity = 16;
    while (capacity < merged.size() * 2) capacity <<= 1;
    std::vector<std::uint32_t> slots(capacity, 0);  // index into lines + 1; 0: empty
    std::vector<std::uint32_t> hashes(capacity);    // upper hash bits of each slot's text
    lines.reserve(merged.size());
    const std::hash<std::string_view> hash;
    for (const common::Text& text : merged) {
      const std::size_t h = hash(text);
      const auto tag = static_cast<std::uint32_t>(h >> 32);
      std::size_t at = h & (capacity - 1);
      for (;;) {
        const std::uint32_t slot = slots[at];
        if (slot == 0) {
          slots[at] = static_cast<std::uint32_t>(lines.size() + 1);
          hashes[at] = tag;
          lines.push_back({Keyed{0, 0, 0, text}, 1});
          break;
        }
        if (hashes[at] == tag && lines[slot - 1].keyed.text == text) {
          ++lines[slot - 1].copies;
          break;
        }
        at = (at + 1) & (capacity - 1);
      }
    }
  }
  KeyStore keys(collator, lines.size());
  for (Line& line : lines) line.keyed = keys.make(line.keyed.text);

  // Lines that collate equal (letter case) are ordered by their bytes, so that each spelling
  // forms a single run.
  std::sort(lines.begin(), lines.end(),
            [&keys](const Line& a, const Line& b) { return keys.compare(a.keyed, b.keyed) < 0; });

  RunCounter counter(pump);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i + kPrefetchAhead < lines.size()) prefetch(lines[i + kPrefetchAhead].keyed.text.data());
    counter.add(lines[i].keyed.text, lines[i].copies, i);
    if (stop.stop_requested()) return {};
  }
  const std::vector<Run> runs = counter.finish();

  // Keys of the run keywords; one that needed no trimming keeps its line's key.
  std::vector<Keyed> ranked;
  ranked.reserve(runs.size());
  for (const Run& run : runs) {
    if (run.source != kNoSource && lines[run.source].keyed.text.size() == run.keyword.size())
      ranked.push_back(lines[run.source].keyed);
    else
      ranked.push_back(keys.make(run.keyword));
  }

  // Highest count first; among equal counts the keywords in descending collation order. The
  // count compares as a number, so counts of six digits and more stand in their place too.
  // The runs come in ascending keyword order unless trimming moved one, so mostly a stable
  // sort by count of the reversed runs is enough.
  std::vector<std::size_t> order(runs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = order.size() - 1 - i;
  bool ascending = true;
  for (std::size_t i = 1; i < ranked.size() && ascending; ++i)
    ascending = keys.compare(ranked[i - 1], ranked[i]) <= 0;
  if (ascending) {
    std::stable_sort(order.begin(), order.end(), [&runs](std::size_t a, std::size_t b) {
      return runs[a].count > runs[b].count;
    });
  } else {
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      if (runs[a].count != runs[b].count) return runs[a].count > runs[b].count;
      return keys.compare(ranked[a], ranked[b]) > 0;
    });
  }

  std::size_t size = 0;
  for (const Run& run : runs) size += run.keyword.size() + 16;
  common::Text out;
  out.reserve(size);
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k + kPrefetchAhead < order.size()) prefetch(runs[order[k + kPrefetchAhead]].keyword.data());
    const Run& run = runs[order[k]];
    append_tally_line(out, run.count, run.keyword);
    out += "\r\n";
  }
  return out;
}

common::Text GetAll(FeedReader& reader, const std::vector<KeywordSource>& list,
                    const common::Pump& pump, const common::Wait& wait,
                    const KeywordCollator& collator, std::stop_token stop) {
  // Splitting each source's text and appending it gives the same lines as re-splitting the
  // whole merged text after every source.
  std::vector<common::Text> merged;
  for (const SourceFetch& fetched : reader.fetch_all(list, wait)) {
    std::vector<common::Text> lines = common::split_lines(common::join_lines(fetched.keywords));
    merged.insert(merged.end(), std::make_move_iterator(lines.begin()),
                  std::make_move_iterator(lines.end()));
  }
  if (stop.stop_requested()) return {};
  return tally(merged, pump, collator, stop);
}

common::Text GetAll(FeedReader& reader, const common::Pump& pump, const common::Wait& wait,
                    const KeywordCollator& collator, std::stop_token stop) {
  return GetAll(reader, default_sources(), pump, wait, collator, stop);
}

}  // namespace ripplecast
