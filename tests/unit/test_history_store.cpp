// The keyword history store on real database files: runs and series, the risers, pruning,
// damaged and unusable files, and a writer killed in the middle of its transaction.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/codepage.h"
#include "common/files.h"
#include "ripplecast/history/history_store.h"
#include "support/temp_dir.h"

namespace ripplecast {
// gtest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of the
// type it prints; in the unnamed namespace below it would be ignored and failures would show raw
// bytes.
void PrintTo(const HistoryPoint& p, std::ostream* os) {
  *os << "{" << p.at << ":" << p.score << "}";
}
void PrintTo(const HistoryRiser& r, std::ostream* os) {
  *os << "{" << r.keyword << " " << r.previous << "->" << r.current << " " << r.difference << "}";
}
}  // namespace ripplecast

namespace {

namespace fs = std::filesystem;
using ripplecast::HistoryPoint;
using ripplecast::HistoryProblem;
using ripplecast::HistoryRiser;
using ripplecast::HistoryRun;
using ripplecast::HistoryStore;
using ripplecast::KeywordRow;

// A fixed moment; the store is never asked for the clock.
constexpr int64_t kNow = 1'750'000'000;
constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 24 * kHour;

std::string sj(const char* utf8) {
  return common::utf8_to_cp932(utf8);
}

struct TempDir : testsupport::TempDir {
  TempDir() : testsupport::TempDir("rc_history") {}
  fs::path file() const { return path() / ripplecast::kHistoryFile; }
};

struct Reports {
  std::vector<HistoryProblem> seen;
  HistoryStore::Report sink() {
    // The callback keeps a pointer to this object, so each test declares Reports before the store
    // that uses it.
    return [this](const HistoryProblem& p) { seen.push_back(p); };
  }
};

std::vector<int64_t> scores_of(const std::vector<HistoryPoint>& points) {
  std::vector<int64_t> out;
  for (const HistoryPoint& p : points) out.push_back(p.score);
  return out;
}

// One SQL answer as text, through a connection of its own.
std::string query_text(const fs::path& file, const char* sql) {
  sqlite3* db = nullptr;
  std::string out;
  // Read-only, so a wrong path fails instead of creating an empty database.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    // Takes the first column of the first row; an error, no row and an SQL null all leave the
    // answer empty.
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
      if (const unsigned char* t = sqlite3_column_text(s, 0))
        out = reinterpret_cast<const char*>(t);
    // The column text belongs to the statement, so it is copied before this line. The statement
    // goes first, because sqlite3_close refuses a connection that still has one.
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return out;
}

TEST(HistoryStore, SeriesOfAKeywordOverTheStoredRuns) {
  TempDir dir;
  Reports reports;
  HistoryStore store(dir.file(), kNow, reports.sink());
  ASSERT_TRUE(store.available());
  // The third run is stored before the second, as after a clock set back.
  ASSERT_TRUE(store.append(HistoryRun{kNow - 3 * kHour, {{sj("台風"), "5"}, {"Apple", "2"}}}));
  // Stored second but the latest in time, so its scores come last in each series.
  ASSERT_TRUE(store.append(HistoryRun{kNow - kHour, {{"Apple", "4"}, {sj("台風"), "1"}}}));
  ASSERT_TRUE(
      store.append(HistoryRun{kNow - 2 * kHour, {{"Apple", "1"}, {"apple", "3"}, {"Apple", "2"}}}));

  struct Case {
    const char* name;
    std::string keyword;  // UTF-8
    std::vector<int64_t> scores;
  };
  // Apple in the middle run stands on two lines, 1 + 2 = 3, while apple on the line between them
  // is a keyword of its own.
  const Case cases[] = {
      {"double-byte keyword, 0 where the list did not hold it", "台風", {5, 0, 1}},
      {"a spelling in two lines of one list counts both", "Apple", {2, 3, 4}},
      {"letter case keeps keywords apart", "apple", {0, 3, 0}},
      {"a keyword never seen is 0 at every run", "never", {0, 0, 0}},
      {"no trimming or folding of what is asked", " Apple", {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const std::vector<HistoryPoint> points = store.series(c.keyword);
    EXPECT_EQ(scores_of(points), c.scores) << c.name;
    ASSERT_EQ(points.size(), 3u) << c.name;
    // A run gives a point even when the keyword is missing from it, so the three times are the
    // same for all the cases.
    EXPECT_EQ(points[0].at, kNow - 3 * kHour) << c.name;
    EXPECT_EQ(points[1].at, kNow - 2 * kHour) << c.name;
    EXPECT_EQ(points[2].at, kNow - kHour) << c.name;
  }
  EXPECT_EQ(store.run_count(), 3);
  EXPECT_TRUE(reports.seen.empty());
}

TEST(HistoryStore, KeywordsAreUnicodeTextInAWalDatabase) {
  TempDir dir;
  {
    HistoryStore store(dir.file(), kNow);
    ASSERT_TRUE(store.append(HistoryRun{kNow, {{sj("年越しそば"), "3"}}}));
    // A second connection reads the committed run while the store is still open, which the WAL
    // journal allows.
    EXPECT_EQ(query_text(dir.file(), "SELECT keyword FROM scores"), "年越しそば");
    EXPECT_EQ(query_text(dir.file(), "SELECT typeof(keyword) FROM scores"), "text");
    EXPECT_EQ(query_text(dir.file(), "SELECT rank || ',' || score FROM scores"), "1,3");
  }
  EXPECT_EQ(query_text(dir.file(), "PRAGMA journal_mode"), "wal");
  // A row whose score is no number is left out; the others keep their places in the list.
  HistoryStore store(dir.file(), kNow);
  // The append succeeds without the row for x. y stays at rank 2, its place in the list as given,
  // so the query gives y2.
  ASSERT_TRUE(store.append(HistoryRun{kNow + 1, {{"x", ""}, {"y", "2"}}}));
  EXPECT_EQ(
      query_text(dir.file(), "SELECT group_concat(keyword || rank) FROM scores WHERE run = 2"),
      "y2");
}

TEST(HistoryStore, RisersBetweenTheLastTwoRuns) {
  struct Case {
    const char* name;
    std::vector<HistoryRun> runs;
    std::vector<HistoryRiser> risers;
  };
  // Only positive differences are listed, the largest first. up goes from 2 to 6 and leads with 4;
  // the new keyword counts from 0 and gives 3; down, same and gone are left out. In the tie case
  // all three rise by 1, so c comes first for its current 4, then a before b.
  const Case cases[] = {
      {"no runs", {}, {}},
      {"one run has nothing to compare", {{kNow, {{"a", "3"}}}}, {}},
      {"rises, a new keyword, falls and a dropped one",
       {{kNow - kHour, {{"up", "2"}, {"down", "5"}, {"same", "4"}, {"gone", "3"}}},
        {kNow, {{"up", "6"}, {sj("新語"), "3"}, {"down", "1"}, {"same", "4"}}}},
       {{"up", 2, 6, 4}, {"新語", 0, 3, 3}}},
      {"equal rises: higher current score first, then the keyword",
       {{kNow - kHour, {{"b", "1"}, {"a", "1"}, {"c", "3"}}},
        {kNow, {{"b", "2"}, {"a", "2"}, {"c", "4"}}}},
       {{"c", 3, 4, 1}, {"a", 1, 2, 1}, {"b", 1, 2, 1}}},
      {"the last two by time, whatever the order of storing",
       {{kNow, {{"a", "9"}}}, {kNow - 2 * kHour, {{"a", "1"}}}, {kNow - kHour, {{"a", "4"}}}},
       {{"a", 4, 9, 5}}},
      {"a spelling in two lines of one list counts both",
       {{kNow - kHour, {{"a", "1"}}}, {kNow, {{"a", "1"}, {"A", "1"}, {"a", "2"}}}},
       {{"a", 1, 3, 2}, {"A", 0, 1, 1}}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    HistoryStore store(dir.file(), kNow);
    for (const HistoryRun& run : c.runs) ASSERT_TRUE(store.append(run)) << c.name;
    EXPECT_EQ(store.risers(), c.risers) << c.name;
  }
}

TEST(HistoryStore, ManyRunsInOneTransaction) {
  TempDir dir;
  std::vector<HistoryRun> runs;
  for (int i = 0; i < 100; ++i) runs.push_back({kNow + i * kHour, {{"k", std::to_string(i)}}});
  HistoryStore store(dir.file(), kNow);
  // The list is appended in one call; each run still counts by itself, so the last two scores are
  // 98 and 99.
  ASSERT_TRUE(store.append(runs));
  const std::vector<HistoryPoint> points = store.series("k");
  ASSERT_EQ(points.size(), 100u);
  EXPECT_EQ(points[42], (HistoryPoint{kNow + 42 * kHour, 42}));
  EXPECT_EQ(store.risers(), (std::vector<HistoryRiser>{{"k", 98, 99, 1}}));
}

TEST(HistoryStore, RunsOlderThanAYearArePrunedAtOpen) {
  TempDir dir;
  const int64_t year = ripplecast::kHistoryKeepSeconds;
  {
    // Opened with a clock 400 days back, so that none of the five runs is pruned before the second
    // opening.
    HistoryStore store(dir.file(), kNow - 400 * kDay);
    for (int64_t at : {kNow - 400 * kDay, kNow - year - 1, kNow - year, kNow - 10 * kDay, kNow})
      ASSERT_TRUE(store.append(HistoryRun{at, {{"k", "1"}, {"old", "2"}}}));
    EXPECT_EQ(store.run_count(), 5);
  }
  // At kNow the limit is kNow - year: the run 400 days old and the one a second past the year go,
  // and three of the five stay. With two lines each, they leave 6 rows in scores.
  HistoryStore store(dir.file(), kNow);
  const std::vector<HistoryPoint> points = store.series("k");
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].at, kNow - year);  // exactly a year old stays
  EXPECT_EQ(points[2].at, kNow);
  // Their list lines went with them.
  EXPECT_EQ(query_text(dir.file(), "SELECT count(*) FROM scores"), "6");
  // The limit moves to kNow + 11 days, past the newest run, so pruning an open store empties it.
  store.prune(kNow + 11 * kDay + year);
  EXPECT_EQ(store.run_count(), 0);
}

TEST(HistoryStore, DamagedOrForeignFileIsSetAsideAndANewOneMade) {
  struct Case {
    const char* name;
    void (*make)(const fs::path& file);
  };
  // The last three are sound SQLite files, so opening them succeeds and the contents must be
  // checked: the first has no version set, the second a higher one, and the third the right
  // version but the wrong columns.
  const Case cases[] = {
      {"text that is no database",
       [](const fs::path& f) { common::write_file_atomic(f, "not a database at all\r\n"); }},
      {"a folder in its place", [](const fs::path& f) { fs::create_directory(f); }},
      {"another program's database",
       [](const fs::path& f) {
         sqlite3* db = nullptr;
         sqlite3_open(f.c_str(), &db);
         sqlite3_exec(db, "CREATE TABLE scores(x); INSERT INTO scores VALUES(1);", nullptr, nullptr,
                      nullptr);
         sqlite3_close(db);
       }},
      {"a later version of the history",
       [](const fs::path& f) {
         sqlite3* db = nullptr;
         sqlite3_open(f.c_str(), &db);
         sqlite3_exec(db, "CREATE TABLE runs(id, at, extra); PRAGMA user_version = 7;", nullptr,
                      nullptr, nullptr);
         sqlite3_close(db);
       }},
      {"our version with tables of another shape",
       [](const fs::path& f) {
         sqlite3* db = nullptr;
         sqlite3_open(f.c_str(), &db);
         sqlite3_exec(db, "CREATE TABLE runs(x); PRAGMA user_version = 1;", nullptr, nullptr,
                      nullptr);
         sqlite3_close(db);
       }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    c.make(dir.file());
    // Both are taken before the store is made, since its constructor moves whatever stands there.
    const bool folder = fs::is_directory(dir.file());
    const std::string before = folder ? "" : common::read_file(dir.file());
    Reports reports;
    HistoryStore store(dir.file(), kNow, reports.sink());
    ASSERT_EQ(reports.seen.size(), 1u) << c.name;
    EXPECT_EQ(reports.seen[0].file, dir.file()) << c.name;
    const fs::path aside = dir.path() / "history.sqlite.damaged";
    EXPECT_EQ(reports.seen[0].set_aside, aside) << c.name;
    // Kept as it was.
    if (folder) {
      EXPECT_TRUE(fs::is_directory(aside)) << c.name;
    } else {
      // EXPECT_TRUE with == keeps the bytes of a whole database out of the failure message.
      EXPECT_TRUE(common::read_file(aside) == before) << c.name << ": the file was changed";
    }
    ASSERT_TRUE(store.available()) << c.name;
    EXPECT_TRUE(store.append(HistoryRun{kNow, {{"k", "2"}}})) << c.name;
    EXPECT_EQ(scores_of(store.series("k")), std::vector<int64_t>{2}) << c.name;
    EXPECT_EQ(reports.seen.size(), 1u) << c.name;
  }
}

TEST(HistoryStore, AnEmptyFileIsANewDatabase) {
  TempDir dir;
  common::write_file_atomic(dir.file(), "");
  Reports reports;
  HistoryStore store(dir.file(), kNow, reports.sink());
  // SQLite itself takes a file of no bytes as a new database, so there is nothing to keep or
  // report.
  EXPECT_TRUE(reports.seen.empty());
  EXPECT_TRUE(store.append(HistoryRun{kNow, {{"k", "1"}}}));
  EXPECT_FALSE(fs::exists(dir.path() / "history.sqlite.damaged"));
}

TEST(HistoryStore, EachSetAsideTakesAFreeName) {
  TempDir dir;
  common::write_file_atomic(dir.path() / "history.sqlite.damaged", "first");
  common::write_file_atomic(dir.file(), "second, also no database");
  Reports reports;
  HistoryStore store(dir.file(), kNow, reports.sink());
  ASSERT_EQ(reports.seen.size(), 1u);
  // The first name is taken, so the number 2 is added, and the older file keeps its content.
  EXPECT_EQ(reports.seen[0].set_aside, dir.path() / "history.sqlite.damaged-2");
  EXPECT_EQ(common::read_file(dir.path() / "history.sqlite.damaged"), "first");
  EXPECT_EQ(common::read_file(dir.path() / "history.sqlite.damaged-2"), "second, also no database");
}

TEST(HistoryStore, DamageFoundWhileReadingSetsTheFileAside) {
  TempDir dir;
  {
    std::vector<HistoryRun> runs;
    for (int i = 0; i < 2000; ++i)
      runs.push_back({kNow + i, {{"k" + std::to_string(i % 50), "1"}, {"z", "2"}}});
    HistoryStore store(dir.file(), kNow);
    ASSERT_TRUE(store.append(runs));
  }
  // Closing the last connection folded the journal into the file; now spoil its later pages.
  ASSERT_FALSE(fs::exists(dir.path() / "history.sqlite-wal"));
  const auto size = fs::file_size(dir.file());
  ASSERT_GT(size, 16u * 4096);
  {
    // Opened for reading as well as writing, because writing alone would cut the file to nothing.
    std::fstream f(dir.file(), std::ios::in | std::ios::out | std::ios::binary);
    // The first four pages of 4096 bytes, with the SQLite header, stay as they were, so the file
    // still looks like a database and the damage lies further on.
    f.seekp(4 * 4096);
    const std::string junk(size - 4 * 4096, '\xA5');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  Reports reports;
  HistoryStore store(dir.file(), kNow, reports.sink());
  // The results are not checked: what matters is that the damage is met, and that the two calls
  // together give no more than one report.
  store.series("z");
  store.risers();
  ASSERT_EQ(reports.seen.size(), 1u);
  EXPECT_EQ(reports.seen[0].set_aside, dir.path() / "history.sqlite.damaged");
  EXPECT_EQ(fs::file_size(dir.path() / "history.sqlite.damaged"), size);
  ASSERT_TRUE(store.available());
  EXPECT_TRUE(store.append(HistoryRun{kNow, {{"z", "5"}}}));
  EXPECT_EQ(scores_of(store.series("z")), std::vector<int64_t>{5});
}

TEST(HistoryStore, AFileThatCannotBeMadeIsReportedOnce) {
  TempDir dir;
  // The parent folder is missing, and the store does not make it, so there is no file to open and
  // nothing to set aside.
  const fs::path file = dir.path() / "no such folder" / ripplecast::kHistoryFile;
  Reports reports;
  HistoryStore store(file, kNow, reports.sink());
  EXPECT_FALSE(store.available());
  // Calls on an unusable store return false or an empty list and do not report again.
  EXPECT_FALSE(store.append(HistoryRun{kNow, {{"k", "1"}}}));
  EXPECT_FALSE(store.append(HistoryRun{kNow + 1, {{"k", "1"}}}));
  EXPECT_TRUE(store.series("k").empty());
  EXPECT_TRUE(store.risers().empty());
  ASSERT_EQ(reports.seen.size(), 1u);
  EXPECT_EQ(reports.seen[0].file, file);
  EXPECT_TRUE(reports.seen[0].set_aside.empty());
  EXPECT_FALSE(fs::exists(file.parent_path()));
}

TEST(HistoryStore, MessagesNameTheFile) {
  // The fields are the file, the name it was set aside under, and the reason; an empty second
  // field, as in the next message, means nothing was moved.
  const std::string aside = ripplecast::history_problem_message(
      {"/p/history.sqlite", "/p/history.sqlite.damaged", "file is not a database"});
  EXPECT_NE(aside.find("/p/history.sqlite"), std::string::npos);
  EXPECT_NE(aside.find("history.sqlite.damaged"), std::string::npos);
  EXPECT_NE(aside.find("file is not a database"), std::string::npos);
  const std::string unusable =
      ripplecast::history_problem_message({"/q/history.sqlite", {}, "unable to open"});
  EXPECT_NE(unusable.find("/q/history.sqlite"), std::string::npos);
  EXPECT_EQ(unusable.find(".damaged"), std::string::npos);
}

// A child stores three runs, then starts a run too big to write in one go; once its
// transaction has spilled pages into the journal the child is killed with SIGKILL.
TEST(HistoryStore, WriterKilledMidTransactionLeavesTheEarlierRuns) {
  TempDir dir;
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(pipe_fds[0]);
    // The child opens its own store after the fork, since an SQLite connection must not be carried
    // across one.
    HistoryStore store(dir.file(), kNow);
    // The child leaves through _exit, which runs no destructors, so it does not take down its copy
    // of the parent's TempDir or go on with the remaining tests.
    for (int i = 1; i <= 3; ++i)
      if (!store.append(HistoryRun{kNow + i * kHour, {{"a", std::to_string(i)}}})) ::_exit(2);
    HistoryRun big{kNow + 4 * kHour, {}};
    big.rows.reserve(1'000'000);
    for (int i = 0; i < 1'000'000; ++i) big.rows.push_back({"k" + std::to_string(i % 1000), "1"});
    // R says that the three small runs are committed and the big one is about to start; D below is
    // sent after its append has returned.
    if (::write(pipe_fds[1], "R", 1) != 1) ::_exit(3);
    store.append(big);
    if (::write(pipe_fds[1], "D", 1) != 1) ::_exit(4);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  char c = 0;
  // Blocks until R arrives. The parent has closed its write end, so a child that fails earlier
  // gives 0 here instead of a wait without end.
  ASSERT_EQ(::read(pipe_fds[0], &c, 1), 1);
  ASSERT_EQ(c, 'R');
  const fs::path wal = dir.path() / "history.sqlite-wal";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool spilled = false;
  int status = 0;
  bool exited = false;
  while (!spilled && !exited && std::chrono::steady_clock::now() < deadline) {
    // The journal may not exist yet, and the error_code form reports this without throwing.
    std::error_code ec;
    const auto size = fs::file_size(wal, ec);
    // On an error file_size returns the largest possible value, which would pass the comparison,
    // so ec is checked first. Three small runs stay far below 8 MiB, so a journal over that size
    // holds pages of the big one.
    spilled = !ec && size > 8u * 1024 * 1024;
    // With WNOHANG waitpid gives 0 while the child runs and its pid once it has ended.
    exited = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!spilled && !exited) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Once waitpid has reaped the child its pid may belong to another process, so the test ends
  // before the kill.
  ASSERT_FALSE(exited) << "the writer ended before it was killed";
  ::kill(pid, SIGKILL);
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Checked after the kill, so a timeout does not leave the child running.
  ASSERT_TRUE(spilled) << "the big run never reached the journal";
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // End of file without a D: the child died before its append returned.
  EXPECT_EQ(::read(pipe_fds[0], &c, 1), 0) << "the big run was committed before the kill";
  ::close(pipe_fds[0]);

  Reports reports;
  // Opening recovers the journal; pages of a transaction without a commit are ignored, so there is
  // no damage to report.
  HistoryStore store(dir.file(), kNow, reports.sink());
  EXPECT_TRUE(reports.seen.empty());
  EXPECT_EQ(store.run_count(), 3);
  EXPECT_EQ(scores_of(store.series("a")), (std::vector<int64_t>{1, 2, 3}));
  // k7 was in the big run alone; three zeros and no fourth point show that nothing of it was kept.
  EXPECT_EQ(scores_of(store.series("k7")), (std::vector<int64_t>{0, 0, 0}));
  EXPECT_TRUE(store.append(HistoryRun{kNow + 5 * kHour, {{"a", "9"}}}));
  EXPECT_EQ(store.risers(), (std::vector<HistoryRiser>{{"a", 3, 9, 6}}));
  EXPECT_EQ(query_text(dir.file(), "PRAGMA integrity_check"), "ok");
}

}  // namespace
