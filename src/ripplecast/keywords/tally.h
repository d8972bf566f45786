#pragma once
// The keyword tally: every source's keywords merged, sorted by the user's collation ignoring
// letter case, runs of identical lines counted, and one "count TAB keyword" line per run, the
// most frequent first.
#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/pump.h"
#include "common/text.h"

namespace ripplecast {

class FeedReader;
struct KeywordSource;

// The locale the user's collation comes from: LC_ALL, LC_COLLATE, then LANG, without the
// encoding suffix; "C" and "POSIX" give the root collation ("").
std::string user_collation_locale();

// ICU collation of one locale on case-folded text (watch::CaseFolder). Byte strings of sort
// keys compare as the texts do, so long lists are sorted by keys made once per text; the keys
// are ICU's own. Not for use by two threads at once: its buffers are kept between texts.
class KeywordCollator {
 public:
  explicit KeywordCollator(const std::string& locale = user_collation_locale());
  ~KeywordCollator();
  KeywordCollator(const KeywordCollator&) = delete;
  KeywordCollator& operator=(const KeywordCollator&) = delete;

  // Appends the sort key of code page 932 text to out (no terminating NUL).
  void append_sort_key(std::string_view cp932, std::string& out) const;
  std::string sort_key(std::string_view cp932) const;
  // <0, 0, >0 as the collation orders the two texts.
  int compare(std::string_view a, std::string_view b) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// "00003" TAB keyword: the count zero-padded to at least five digits.
common::Text tally_line(std::size_t count, std::string_view keyword);

struct TallyRun {
  std::size_t count;
  common::Text keyword;
};

// The count over an already sorted merged list: one pump step per line, lines trimmed of
// bytes 0..32, blank ones skipped, runs of byte-identical lines counted. "#!#!#!" stands for
// "no keyword yet", so a run of that text is written only when it is the last one.
std::vector<TallyRun> count_runs(const std::vector<common::Text>& sorted, const common::Pump& pump);

// The whole tally over the merged lines: sort, count, order by count (highest first) and
// among equal counts by keyword in descending collation order. Returns the tally text; the
// empty text when a stop request ended the count.
common::Text tally(const std::vector<common::Text>& merged, const common::Pump& pump,
                   const KeywordCollator& collator, std::stop_token stop = {});

// `GetAll`: reads the sources of the list (the enabled ones of a SourceList, see
// enabled_sources(); downloaded side by side, read in the list's order), merges their lines and
// tallies them; the source at index i of `list` is recorded at i of the reader's run; `wait`
// pumps while a download is on its way. A stop request ends it early with the empty text; no
// further source is read.
common::Text GetAll(FeedReader& reader, const std::vector<KeywordSource>& list,
                    const common::Pump& pump, const common::Wait& wait,
                    const KeywordCollator& collator, std::stop_token stop = {});
// The same over the twenty built-in sources in table order: the list without a sources.ini.
common::Text GetAll(FeedReader& reader, const common::Pump& pump, const common::Wait& wait,
                    const KeywordCollator& collator, std::stop_token stop = {});

}  // namespace ripplecast
