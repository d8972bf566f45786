// The keyword tally over merged lines, with Japanese collation ignoring letter case.
#include <gtest/gtest.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "common/text.h"
#include "ripplecast/keywords/tally.h"

namespace {

using common::Text;
using ripplecast::KeywordCollator;

Text sj(const char* utf8) {
  return common::utf8_to_cp932(utf8);
}

const KeywordCollator& ja() {
  static const KeywordCollator c("ja");
  return c;
}

std::vector<Text> repeat(const Text& s, int n) {
  return std::vector<Text>(n, s);
}
std::vector<Text> operator+(std::vector<Text> a, const std::vector<Text>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The tally must not depend on where the lines came from.
std::vector<Text> shuffled(std::vector<Text> v) {
  std::mt19937 rng(42);
  std::shuffle(v.begin(), v.end(), rng);
  return v;
}

Text tally(const std::vector<Text>& merged) {
  return ripplecast::tally(
      merged, [] {}, ja());
}

struct TallyCase {
  const char* name;
  std::vector<Text> merged;
  Text expected;
  bool ordered = true;  // false: lines that compare equal may come in either order
};

TEST(Tally, Table) {
  const TallyCase cases[] = {
      {"nothing found", {}, ""},
      {"blank lines neither count nor show", {"", " ", "\t\t", "\x1f"}, ""},
      {"one keyword once", {sj("台風")}, "00001\t" + sj("台風") + "\r\n"},
      {"equal counts in reverse collation order, then the lower count",
       shuffled(repeat("A", 3) + repeat("B", 3) + repeat("C", 1)),
       "00003\tB\r\n00003\tA\r\n00001\tC\r\n"},
      {"collation ignores letter case among equal counts",
       {"apple", "Banana", "cherry"},
       "00001\tcherry\r\n00001\tBanana\r\n00001\tapple\r\n"},
      {"kana in collation order, reversed", shuffled({sj("い"), sj("あ"), sj("う"), sj("え")}),
       "00001\t" + sj("え") + "\r\n00001\t" + sj("う") + "\r\n00001\t" + sj("い") + "\r\n00001\t" +
           sj("あ") + "\r\n"},
      {"Apple and apple are two keywords",
       {"Apple", "apple"},
       "00001\tApple\r\n00001\tapple\r\n",
       false},
      {"one spelling counts as one run", shuffled(repeat("Apple", 2) + repeat("apple", 1)),
       "00002\tApple\r\n00001\tapple\r\n"},
      {"kana type and width make different keywords",
       {sj("あ"), sj("ア"), sj("ｱ"), sj("Ａ"), "A"},
       "00001\t" + sj("あ") + "\r\n00001\t" + sj("ア") + "\r\n00001\t" + sj("ｱ") + "\r\n00001\t" +
           sj("Ａ") + "\r\n00001\tA\r\n",
       false},
      {"blanks around a line trimmed before counting", {"  A", "A\t", "A"}, "00003\tA\r\n"},
      {"a line that sorts apart by its leading blank forms its own run",
       {" A", "!", "A"},
       "00001\tA\r\n00001\tA\r\n00001\t!\r\n"},
      {"a keyword holding a tab is written whole", {"a\tb"}, "00001\ta\tb\r\n"},
      {"the sentinel text as the last run is written", repeat("#!#!#!", 2), "00002\t#!#!#!\r\n"},
      {"the sentinel text before other runs is taken for no keyword",
       shuffled(repeat("#!#!#!", 3) + repeat("B", 1)), "00001\tB\r\n"},
      {"the sentinel text also hides the run after it",
       {"!A", "#!#!#!", "B"},
       "00001\tB\r\n00001\t!A\r\n"},
      {"counts of six digits stand by their number",
       shuffled(repeat("X", 100000) + repeat("Y", 99999) + repeat("Z", 2)),
       "100000\tX\r\n99999\tY\r\n00002\tZ\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Text got = tally(c.merged);
    if (c.ordered) {
      EXPECT_EQ(got, c.expected);
    } else {
      auto a = common::split_lines(got), b = common::split_lines(c.expected);
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      EXPECT_EQ(a, b);
      EXPECT_EQ(got.size(), c.expected.size());
    }
  }
}

// The count over an already sorted list: runs are byte-identical neighbours.
TEST(Tally, CountRuns) {
  struct Case {
    const char* name;
    std::vector<Text> sorted;
    std::vector<std::pair<std::size_t, Text>> runs;
  };
  const Case cases[] = {
      {"empty", {}, {}},
      {"only blanks", {"", "  "}, {}},
      {"letter case splits runs",
       {"Apple", "apple", "Apple"},
       {{1, "Apple"}, {1, "apple"}, {1, "Apple"}}},
      {"a blank line does not end a run", {"A", "", " ", "A"}, {{2, "A"}}},
      {"trimmed texts compared", {" A", "A "}, {{2, "A"}}},
      {"sentinel first is no keyword", {"#!#!#!", "B"}, {{1, "B"}}},
      {"sentinel last is written", {"B", "#!#!#!"}, {{1, "B"}, {1, "#!#!#!"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::size_t, Text>> got;
    for (const auto& run : ripplecast::count_runs(c.sorted, {}))
      got.emplace_back(run.count, run.keyword);
    EXPECT_EQ(got, c.runs);
  }
}

// One pump step per merged line, blank ones included; the sorts do not pump.
TEST(Tally, PumpsOncePerMergedLine) {
  const std::vector<Text> merged = {"A", "", "B", "A", "  ", "C"};
  int pumps = 0;
  ripplecast::tally(
      merged, [&] { ++pumps; }, ja());
  EXPECT_EQ(pumps, 6);
}

TEST(Tally, LineFormat) {
  struct Case {
    std::size_t count;
    Text keyword;
    Text line;
  };
  const Case cases[] = {{3, "k", "00003\tk"},
                        {120, "k", "00120\tk"},
                        {99999, "", "99999\t"},
                        {100000, "k", "100000\tk"},
                        {1234567, "k", "1234567\tk"}};
  for (const auto& c : cases) EXPECT_EQ(ripplecast::tally_line(c.count, c.keyword), c.line);
}

// What the tally must give, told by ICU's own comparison of the texts (decoded by
// UnicodeString's converter, folded, compared at the fourth level): every distinct line with
// the number of its copies, the most frequent first and among equal counts in descending
// collation order. Texts that collate equal may stand in either order.
class Expected {
 public:
  explicit Expected(const char* locale) {
    UErrorCode status = U_ZERO_ERROR;
    collator_.reset(icu::Collator::createInstance(icu::Locale(locale), status));
    if (U_FAILURE(status)) throw std::runtime_error("no collator");
    collator_->setStrength(icu::Collator::QUATERNARY);
  }

  int compare(const Text& a, const Text& b) const {
    UErrorCode status = U_ZERO_ERROR;
    const auto c = collator_->compare(folded(a), folded(b), status);
    EXPECT_TRUE(U_SUCCESS(status));
    return c;
  }

  // The lines must hold no blank byte at either end: those are trimmed after the sort.
  void check(const std::vector<Text>& merged, const Text& got) const {
    std::map<Text, std::size_t> counts;
    for (const Text& line : merged) ++counts[line];
    std::map<Text, std::size_t> written;
    std::vector<Text> lines = common::split_lines(got);
    ASSERT_EQ(lines.size(), counts.size());
    std::size_t previous_count = 0;
    Text previous;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::size_t tab = lines[i].find('\t');
      ASSERT_NE(tab, Text::npos) << lines[i];
      const std::size_t count = std::stoul(lines[i].substr(0, tab));
      const Text keyword = lines[i].substr(tab + 1);
      EXPECT_TRUE(written.emplace(keyword, count).second) << "twice: " << keyword;
      if (i > 0) {
        ASSERT_LE(count, previous_count) << keyword;
        if (count == previous_count) {
          EXPECT_GE(compare(previous, keyword), 0) << previous << " before " << keyword;
        }
      }
      previous_count = count;
      previous = keyword;
    }
    EXPECT_EQ(written, counts);
  }

 private:
  static icu::UnicodeString folded(const Text& text) {
    icu::UnicodeString s(text.data(), static_cast<int32_t>(text.size()), "windows-31j");
    return s.foldCase();
  }
  std::unique_ptr<icu::Collator> collator_;
};

// Texts of every kind the feeds bring, each a few times so that counts and order both matter.
TEST(Tally, OrdersAsTheCollation) {
  const Text table[] = {
      "apple",
      "Apple",
      "APPLE Pie 2024",
      "a-b_c.d e\tf",
      sj("東京大阪"),
      sj("台風iPhone速報NHK"),
      sj("あいう"),
      sj("アイウ"),
      sj("ｱｲｳｶﾞﾊﾟ"),
      sj("ＡＢＣａｂｃ"),
      sj("ΑΒΓαβγ"),
      sj("АБВабв"),
      sj("ニュース"),
      sj("ラーメン"),
      sj("ラメン"),
      sj("ーあー"),
      sj("あゝかゞヽヾ"),
      sj("①～㈱㍻"),
      sj("全角　空白"),
      sj("M-1グランプリ2024"),
      "\x81",  // a lead byte at the end
      "\x82\x20"
      "abc",  // a lead byte with a trail it cannot have
      "\xff\xfd",
      std::string("a\0b", 3),
      Text(120, 'a') + "B",
      Text(120, 'a') + sj("ア"),
  };
  for (const char* locale : {"ja", "", "en_US", "fr_CA"}) {
    SCOPED_TRACE(locale);
    std::vector<Text> merged;
    for (std::size_t i = 0; i < std::size(table); ++i)
      merged.insert(merged.end(), 1 + i % 3, table[i]);
    merged = shuffled(merged);
    const KeywordCollator collator(locale);
    Expected(locale).check(merged, ripplecast::tally(
                                       merged, [] {}, collator));
  }
}

// Random code page 932 text of every kind of character: single bytes, every lead byte with
// trails valid and not; some lines come more than once.
TEST(Tally, OrdersRandomTextAsTheCollation) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> length(1, 12);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int> copies(1, 3);
  std::vector<Text> merged;
  for (int i = 0; i < 3000; ++i) {
    Text text;
    for (int n = length(rng); n > 0; --n) {
      const int k = kind(rng);
      if (k < 3) {
        text += static_cast<char>(0x20 + byte(rng) % 0x5f);  // ASCII
      } else if (k < 9) {
        // Kana, kanji, symbols, Greek, Cyrillic and the rest of the double-byte rows.
        const int lead = 0x81 + byte(rng) % 0x1f;
        text += static_cast<char>(k == 8 ? 0xe0 + byte(rng) % 0x1d : lead);
        text += static_cast<char>(0x40 + byte(rng) % 0xbd);
      } else {
        text += static_cast<char>(byte(rng));
      }
    }
    // Merged lines hold no line break.
    text = common::trim_blanks(text);
    if (text.empty() || text == "#!#!#!" || text.find_first_of("\r\n") != Text::npos) continue;
    merged.insert(merged.end(), static_cast<std::size_t>(copies(rng)), text);
  }
  merged = shuffled(merged);
  Expected("ja").check(merged, tally(merged));
}

TEST(Tally, CollatorLocales) {
  struct Case {
    const char* env;
    const char* locale;
  };
  const Case cases[] = {
      {"ja_JP.UTF-8", "ja_JP"}, {"C", ""}, {"POSIX", ""}, {"de_DE@euro", "de_DE"}, {"C.UTF-8", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env);
    ::setenv("LC_ALL", c.env, 1);
    EXPECT_EQ(ripplecast::user_collation_locale(), c.locale);
  }
  ::unsetenv("LC_ALL");
  // Bytes that are not valid code page 932 still collate.
  EXPECT_NE(ja().sort_key("\x81"), "");
  EXPECT_EQ(ja().compare("apple", "APPLE"), 0);
  EXPECT_LT(ja().compare("apple", "Banana"), 0);
}

}  // namespace
