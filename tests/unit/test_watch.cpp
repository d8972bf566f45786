// The watch list: its file, which words a run's results hold, what is new against the previous
// run, the notification text; and the schedule file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "common/files.h"
#include "support/temp_dir.h"
#include "watch/schedule.h"
#include "watch/watch_list.h"

namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// The watch list works on code page 932 bytes, so words, entries and expected texts all pass
// through this conversion.
std::string sj(const char* utf8) {
  return common::utf8_to_cp932(utf8);
}

Words sj(std::initializer_list<const char*> utf8) {
  Words out;
  for (const char* w : utf8) out.push_back(sj(w));
  return out;
}

// Gives this file's tests their own folder name prefix.
struct TempDir : testsupport::TempDir {
  TempDir() : testsupport::TempDir("rh_watch") {}
};

// An entry from the keyword results: the list name stays empty and a score is set. The order in
// the braces is text, list, score, marker.
watch::Entry keyword(const char* text, const char* score, const char* marker = "") {
  return {sj(text), "", score, sj(marker)};
}

// An entry from a named list, with neither score nor marker; notification_text words such an entry
// differently.
watch::Entry listed(const char* list, const char* text) {
  return {sj(text), sj(list), "", ""};
}

// A line ends at CR, LF or both; blanks of either width are trimmed at its ends, and a word is
// dropped when an earlier one equals it after case folding. The first spelling is the one kept:
// "iPhone", "IPHONE", "iphone 15" gives "iPhone" and "iphone 15". The last case has four lines, of
// which the fourth repeats the first byte for byte, so three words remain.
TEST(WatchList, FileLinesBecomeWords) {
  struct Case {
    const char* name;
    std::string bytes;
    Words words;
  };
  const Case cases[] = {
      {"empty file", "", {}},
      {"Japanese words, CR LF", sj("台風\r\n紅白歌合戦\r\n"), sj({"台風", "紅白歌合戦"})},
      {"lone CR and LF end lines too, no final break", sj("台風\r地震\n五輪"),
       sj({"台風", "地震", "五輪"})},
      {"empty and blank lines are dropped", sj("\r\n台風\r\n   \r\n\t\r\n　\r\n\r\n五輪\r\n"),
       sj({"台風", "五輪"})},
      {"blanks around a word go, blanks inside stay",
       sj("  ワールド カップ \t\r\n　新　幹線　\r\n"), sj({"ワールド カップ", "新　幹線"})},
      {"a word equal to an earlier one once folded is dropped",
       sj("iPhone\r\nIPHONE\r\niphone 15\r\n"), sj({"iPhone", "iphone 15"})},
      {"full-width letters fold too", sj("ＮＨＫ\r\nｎｈｋ\r\n"), sj({"ＮＨＫ"})},
      {"kana of another width is another word", sj("カタカナ\r\nｶﾀｶﾅ\r\n"),
       sj({"カタカナ", "ｶﾀｶﾅ"})},
      // 0x81 0x40 at the end is a trail byte and an "@" here, not a full-width space.
      {"a trail byte before @ is not a full-width space", "\x88\x81\x40\r\n", {"\x88\x81\x40"}},
      // Each decodes to the one substitute; the bytes tell them apart.
      {"words with bytes outside the code page differ by their bytes",
       "\xA0\r\n\x82\r\n\x81\x39\r\n\xA0\r\n",
       {"\xA0", "\x82", "\x81\x39"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(watch::parse_watch_list(c.bytes), c.words);
  }
}

// The break follows each word, the last one included, so an empty list gives an empty text and not
// a lone line break.
TEST(WatchList, SavedAsOneWordALineWithCrLf) {
  EXPECT_EQ(watch::watch_list_text({}), "");
  EXPECT_EQ(watch::watch_list_text(sj({"台風", "ワールド カップ"})),
            sj("台風\r\nワールド カップ\r\n"));
}

TEST(WatchList, FileRoundTrip) {
  TempDir dir;
  const fs::path file = dir.path() / watch::kWatchListFile;
  EXPECT_TRUE(watch::load_watch_list(file).empty()) << "a missing file holds no words";

  // These words survive the trip unchanged because they are already in clean form: no blanks at
  // the ends and no two equal after folding. The inner space, the full-width letters and the wave
  // dash are there to show that saving does not normalize them.
  const Words words = sj({"台風", "ワールド カップ", "ＮＨＫ", "iPhone", "〜波ダッシュ〜"});
  watch::save_watch_list(file, words);
  EXPECT_EQ(common::read_file(file), watch::watch_list_text(words));
  EXPECT_EQ(watch::load_watch_list(file), words);

  // Saved over the file with five words, so old content left behind would show.
  watch::save_watch_list(file, {});
  EXPECT_EQ(common::read_file(file), "") << "an empty list is an empty file";
  EXPECT_TRUE(watch::load_watch_list(file).empty());
}

TEST(WatchList, UnreadableFileIsReportedAndLeftAlone) {
  TempDir dir;
  const fs::path file = dir.path() / watch::kWatchListFile;
  // A folder in the file's place makes both reading and writing fail, whatever the user's rights.
  // The folder inside it keeps it from being empty, so a plain remove could not clear it away
  // either.
  fs::create_directories(file / "inside");
  EXPECT_THROW(watch::load_watch_list(file), common::FileError);
  EXPECT_THROW(watch::save_watch_list(file, sj({"台風"})), common::FileError);
  EXPECT_TRUE(fs::is_directory(file / "inside"));
}

// The word has to lie within the entry, not the other way round. Only letter case is folded; kana
// type, character width and inner blanks must agree, and a match must start at a character
// boundary.
TEST(WatchMatcher, WordHeldByAnEntryAfterFolding) {
  struct Case {
    const char* name;
    std::string word;
    std::string entry;
    bool held;
  };
  const Case cases[] = {
      {"the same keyword", sj("台風"), sj("台風"), true},
      {"part of a keyword", sj("台風"), sj("台風15号 上陸"), true},
      {"letter case is ignored", sj("iphone"), sj("新型iPhone発表"), true},
      {"full-width letter case is ignored", sj("ｎｈｋ"), sj("ＮＨＫ紅白"), true},
      {"Greek letters fold", sj("ω"), sj("Ω株式会社"), true},
      {"hiragana and katakana differ", sj("かぜ"), sj("カゼ薬"), false},
      {"widths differ", sj("ｶﾀｶﾅ"), sj("カタカナ"), false},
      {"blanks inside count", sj("ワールド カップ"), sj("ワールドカップ"), false},
      // Byte-wise the trail byte of ア (0x83 0x41) would be an "A".
      {"a letter is not matched inside a double-byte character", "A", sj("アニメ"), false},
      {"wave dash as typed matches the feeds' full-width tilde", sj("東京〜大阪"),
       sj("東京～大阪便"), true},
      {"undecodable bytes are no wildcard", "\x81", sj("台風"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const watch::Matcher m({c.word});
    // One word is watched and one entry given, so the number of hits is 1 or 0 and serves as a yes
    // or no.
    EXPECT_EQ(m.hits({{c.entry, "", "", ""}}).size(), c.held ? 1u : 0u);
  }
}

// There is one hit for a word, however many entries hold it. The first word is in entries 0, 2 and
// 3, so its hit names entry 0 and counts 2 others; the third word is in none and gives no hit.
TEST(WatchMatcher, HitsNameTheFirstEntryAndCountTheOthers) {
  const watch::Matcher m(sj({"台風", "五輪", "地震"}));
  const std::vector<watch::Entry> results{keyword("台風15号", "12"), keyword("五輪", "9"),
                                          keyword("大型台風", "3"), keyword("台風一過", "1")};
  const auto hits = m.hits(results);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].word, sj("台風"));
  EXPECT_EQ(hits[0].entry.text, sj("台風15号"));
  EXPECT_EQ(hits[0].others, 2u);
  EXPECT_EQ(hits[1].word, sj("五輪"));
  EXPECT_EQ(hits[1].others, 0u);
  EXPECT_TRUE(watch::Matcher({}).hits(results).empty());
  EXPECT_TRUE(watch::Matcher({}).empty());
}

TEST(WatchMatcher, WordsInsideWordsAndEntries) {
  // The words contain one another, and each must be found on its own; finding the longest must not
  // hide the shorter ones. The fourth word would appear only if the second and third entries were
  // joined, so its absence shows that a match never runs from one entry into the next. The hits
  // come in the order of the words.
  const watch::Matcher m(sj({"大型台風", "台風", "風", "台風一過", "号"}));
  const std::vector<watch::Entry> results{keyword("大型台風15号", "5"), keyword("台風台風", "3"),
                                          keyword("一過", "1")};
  struct Want {
    const char* word;
    const char* entry;
    std::size_t others;
  };
  const Want want[] = {
      {"大型台風", "大型台風15号", 0},
      {"台風", "大型台風15号", 1},  // twice in one entry counts once
      {"風", "大型台風15号", 1},
      {"号", "大型台風15号", 0},
  };
  const auto hits = m.hits(results);
  // A fatal check, because the loop indexes want by the position of the hit.
  ASSERT_EQ(hits.size(), std::size(want));
  for (std::size_t i = 0; i < hits.size(); ++i) {
    SCOPED_TRACE(want[i].word);
    EXPECT_EQ(hits[i].word, sj(want[i].word));
    EXPECT_EQ(hits[i].entry.text, sj(want[i].entry));
    EXPECT_EQ(hits[i].others, want[i].others);
  }
}

// Many short words over two letters in both cases overlap every way they can: each is found
// where a plain search of the lower-cased texts finds it.
TEST(WatchMatcher, ManyOverlappingWordsAsAPlainSearchFindsThem) {
  // The fixed seed gives the same texts on each run with the same standard library, so a failing
  // round can be repeated.
  std::mt19937 random(31);
  auto text = [&](std::size_t max) {
    // The length may be 0, so empty lines and empty entries occur as well.
    std::string t(std::uniform_int_distribution<std::size_t>(0, max)(random), ' ');
    for (char& c : t) c = "abAB"[random() % 4];
    return t;
  };
  auto lower = [](std::string t) {
    // Plain ASCII folding is enough here, as the texts hold only a, b, A and B. The cast to
    // unsigned char is what tolower needs for any char that is negative.
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    Words lines;
    for (int i = 0; i < 40; ++i) lines.push_back(text(5));
    std::vector<watch::Entry> entries;
    for (int i = 0; i < 30; ++i) entries.push_back({text(12), "", "", ""});
    const watch::Matcher m(lines);
    // The plain search must use the same cleaned list as the matcher. With the raw lines an empty
    // word would be found in every entry, because find of an empty text succeeds at 0, and words
    // that differ only in case would be expected twice.
    const Words words = watch::clean_words(lines);
    std::vector<watch::Hit> want;
    for (const std::string& w : words) {
      std::size_t found = 0;
      for (const watch::Entry& e : entries) {
        if (lower(e.text).find(lower(w)) == std::string::npos) continue;
        // The first entry that holds the word makes the hit and later ones only raise the count,
        // so others is found - 1 in the end.
        if (found++ == 0) want.push_back({w, e, 0});
      }
      if (found > 0) want.back().others = found - 1;
    }
    const auto got = m.hits(entries);
    // The order is compared along with the content: want was built word by word, so the hits must
    // follow the cleaned list.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].word, want[i].word);
      EXPECT_EQ(got[i].entry.text, want[i].entry.text);
      EXPECT_EQ(got[i].others, want[i].others);
    }
  }
}

// A watch list of a hundred thousand lines is read, matched and compared like a short one.
TEST(WatchMatcher, AHundredThousandWords) {
  // Numbers of one width: no word is part of another.
  auto number = [](int i) {
    std::string n = std::to_string(i);
    // Pads to five digits, so 7 becomes "00007". The number must not have more than five digits,
    // since 5 - n.size() is unsigned and would wrap round; the loop stops at 49999.
    return std::string(5 - n.size(), '0') + n;
  };
  std::string bytes;
  for (int i = 0; i < 50000; ++i) {
    bytes += sj("語") + "w" + number(i) + "\r\n";
    bytes += "W" + number(i) + "\r\n";             // a word of its own
    bytes += sj("語") + "W" + number(i) + "\r\n";  // the first again, once folded
  }
  const Words words = watch::parse_watch_list(bytes);
  // Three lines for each of 50000 numbers, of which the third folds to the first: 50000 * 2 =
  // 100000 words. The order of the file is kept, so the word at index 1 is the second line.
  ASSERT_EQ(words.size(), 100000u);
  EXPECT_EQ(words[1], "W00000");
  EXPECT_EQ(words.back(), "W49999");

  const watch::Matcher m(words);
  std::vector<watch::Entry> previous, current;
  // A thousand entries without a watched word, the same in both runs, so they cost time in the
  // search and add no hits.
  for (int i = 0; i < 1000; ++i) {
    previous.push_back(keyword(("話題" + std::to_string(i)).c_str(), "1"));
    current.push_back(keyword(("話題" + std::to_string(i)).c_str(), "1"));
  }
  previous.push_back({sj("新語w00123"), "", "2", ""});
  current.push_back({sj("新語w00123"), "", "2", ""});
  current.push_back({sj("今日の語W49999です"), "", "1", ""});
  const auto hits = m.new_hits(current, previous);
  // "W49999" and "語w49999" are new; "w00123" is held by the same entry as before ("語w00123"
  // too).
  ASSERT_EQ(hits.size(), 2u);
  // Both words are found in the one new entry, the shorter being part of the longer once folded.
  // The longer one comes first because it is earlier in the list.
  EXPECT_EQ(hits[0].word, sj("語w49999"));
  EXPECT_EQ(hits[1].word, "W49999");
  EXPECT_EQ(hits[1].entry.text, sj("今日の語W49999です"));
  // Without the comparison the two words ending in 00123 count as well, which makes 2 + 2 = 4.
  EXPECT_EQ(m.hits(current).size(), 4u);
}

// New is decided by word and not by entry: a word that moves to another entry stays old. Only the
// run directly before counts, so a word that was away for one run is new again.
TEST(WatchMatcher, OnlyWordsTheRunBeforeDidNotHoldAreNew) {
  const watch::Matcher m(sj({"台風", "五輪"}));
  using Run = std::vector<watch::Entry>;
  struct Step {
    const char* name;
    Run results;
    Words new_words;
  };
  const Step steps[] = {
      {"first run with a watched word",
       {keyword("台風15号", "3"), keyword("紅葉", "2")},
       sj({"台風"})},
      {"the same results again", {keyword("台風15号", "3"), keyword("紅葉", "2")}, {}},
      {"the word in another keyword is still not new", {keyword("大型台風", "5")}, {}},
      {"a second watched word comes up",
       {keyword("大型台風", "5"), keyword("五輪代表", "1")},
       sj({"五輪"})},
      {"both gone", {keyword("紅葉", "2")}, {}},
      {"back again after a run without it", {keyword("台風", "1")}, sj({"台風"})},
  };
  // Empty at the start, as for a first run: all words held by it are new.
  Run previous;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    Words got;
    for (const auto& hit : m.new_hits(s.results, previous)) got.push_back(hit.word);
    EXPECT_EQ(got, s.new_words);
    // Each step is compared with the one before it, so the order of the table matters.
    previous = s.results;
  }
}

TEST(WatchNotification, OneTextForAllWordsOfARun) {
  const std::string title = sj("ミルテオ　リプルキャスト");
  struct Case {
    const char* name;
    std::vector<watch::Hit> hits;
    std::string body;
  };
  // A hit is one line: the word, the entry, then score and marker in brackets. An entry of a list
  // shows the list name and the quoted text instead, and other entries are added as a count. Lines
  // are joined by a line break with none at the end.
  const Case cases[] = {
      {"a keyword with its score",
       {{sj("台風"), keyword("台風15号", "12"), 0}},
       sj("台風：台風15号（スコア 12）")},
      {"score and change marker",
       {{sj("台風"), keyword("台風15号", "12", "NEW"), 0}},
       sj("台風：台風15号（スコア 12、NEW）")},
      {"an entry of a list, with more entries holding the word",
       {{sj("台風"), listed("デイリー", "台風情報"), 2}},
       sj("台風：デイリー「台風情報」 ほか2件")},
      {"several words, one line each",
       {{sj("台風"), keyword("台風", "3"), 0}, {sj("五輪"), keyword("五輪", "1", "↑1"), 0}},
       sj("台風：台風（スコア 3）\n五輪：五輪（スコア 1、↑1）")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto n = watch::notification_text(title, c.hits);
    EXPECT_EQ(n.summary, title);
    EXPECT_EQ(n.body, c.body);
  }

  std::vector<watch::Hit> many;
  // With 11 hits the text names 8 and closes with a line for the other 3. Eight named lines and
  // the closing one are separated by 8 breaks, which is why the count of breaks equals
  // kMaxNotifiedWords.
  for (int i = 0; i < 11; ++i) many.push_back({"w" + std::to_string(i), keyword("k", "1"), 0});
  const auto n = watch::notification_text(title, many);
  EXPECT_EQ(std::count(n.body.begin(), n.body.end(), '\n'), long(watch::kMaxNotifiedWords));
  EXPECT_TRUE(n.body.ends_with(sj("ほか3語"))) << n.body;
}

TEST(Schedule, ChoicesInTheFile) {
  EXPECT_EQ(watch::schedule_text(60), "[schedule]\r\ninterval_minutes=60\r\n");
  // A number that is not one of the choices is written as 0, so the file does not take on an
  // interval that the parser would reject.
  EXPECT_EQ(watch::schedule_text(45), "[schedule]\r\ninterval_minutes=0\r\n");
  struct Case {
    const char* name;
    std::string bytes;
    int minutes;
  };
  // Whatever is not a listed choice reads as 0, which is off. 4294967326 is 2^32 + 30: cut to 32
  // bits it would become 30, a valid choice, so the range has to be checked before the conversion.
  // The section name is matched without regard to case.
  const Case cases[] = {
      {"empty", "", 0},
      {"off", "[schedule]\r\ninterval_minutes=0\r\n", 0},
      {"30", "[schedule]\r\ninterval_minutes=30\r\n", 30},
      {"60 with LF lines and blanks", "[Schedule]\n interval_minutes = 60 \n", 60},
      {"180", "[schedule]\r\ninterval_minutes=180\r\n", 180},
      {"not a choice", "[schedule]\r\ninterval_minutes=45\r\n", 0},
      {"negative", "[schedule]\r\ninterval_minutes=-30\r\n", 0},
      {"not a number", "[schedule]\r\ninterval_minutes=often\r\n", 0},
      {"too big for an int", "[schedule]\r\ninterval_minutes=4294967326\r\n", 0},
      {"another section", "[other]\r\ninterval_minutes=30\r\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(watch::parse_schedule(c.bytes), c.minutes);
  }
}

TEST(Schedule, FileRoundTripAndUnreadableFile) {
  TempDir dir;
  const fs::path file = dir.path() / watch::kScheduleFile;
  // A missing file means off and is not an error, so readable stays true.
  EXPECT_EQ(watch::load_schedule(file).minutes, 0);
  EXPECT_TRUE(watch::load_schedule(file).readable);
  for (int minutes : watch::kScheduleChoices) {
    watch::save_schedule(file, minutes);
    EXPECT_EQ(common::read_file(file), watch::schedule_text(minutes));
    EXPECT_EQ(watch::load_schedule(file).minutes, minutes);
  }

  const fs::path blocked = dir.path() / "blocked" / watch::kScheduleFile;
  // A folder with the file's name cannot be read as a file. The minutes are 0 here too, so only
  // readable tells a schedule that could not be read from one that is off.
  fs::create_directories(blocked / "inside");
  const watch::Schedule s = watch::load_schedule(blocked);
  EXPECT_FALSE(s.readable);
  EXPECT_EQ(s.minutes, 0);
  EXPECT_THROW(watch::save_schedule(blocked, 30), common::FileError);
  EXPECT_TRUE(fs::is_directory(blocked / "inside"));
}

}  // namespace
