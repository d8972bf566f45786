/*
 * Keeps runs in an SQLite database through statements prepared once and reused. The constructor
 * opens or creates the file, checks that it has the expected shape and prunes old runs; after
 * that, appending and reading go through private steps that return Ok, Damaged or Failed. Damage
 * renames the file and starts an empty one, while other failures are told once. Whenever a public
 * method runs, a non-null db_ means st_ is filled too, so testing db_ is enough. A step must have
 * released its statements before damage is handled, because that closes the connection.
 */
#include "ripplecast/history/history_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "common/codepage.h"
#include "common/text.h"

namespace ripplecast {

namespace fs = std::filesystem;

namespace {

// Marks a database as ours; anything else with tables in it is not overwritten.
constexpr int kSchemaVersion = 1;

// The version is set in the same transaction as the tables, so an interrupted creation leaves
// neither. Scores are clustered by run and rank, so the scores of one run lie together.
constexpr const char* kSchema =
    "CREATE TABLE runs(id INTEGER PRIMARY KEY, at INTEGER NOT NULL);"
    "CREATE INDEX runs_at ON runs(at);"
    "CREATE TABLE scores(run INTEGER NOT NULL, rank INTEGER NOT NULL, keyword TEXT NOT NULL,"
    " score INTEGER NOT NULL, PRIMARY KEY(run, rank)) WITHOUT ROWID;"
    // Covers a keyword's whole series, so charting one keyword reads one index range.
    "CREATE INDEX scores_keyword ON scores(keyword, run, score);"
    "PRAGMA user_version = 1;";

// A blocked write gives up quickly: the extraction must not wait for the history.
constexpr int kBusyTimeoutMs = 250;

// Owns one prepared statement and finalizes it. It has to be destroyed before the connection is
// closed.
class Statement {
 public:
  Statement() = default;
  ~Statement() { sqlite3_finalize(s_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Returns SQLite's result code; on an error the handle stays null, which finalizing accepts.
  // Call it once per object, since a second call would lose the first handle.
  int prepare(sqlite3* db, const char* sql) {
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s_, nullptr);
  }
  sqlite3_stmt* get() const { return s_; }

 private:
  sqlite3_stmt* s_ = nullptr;
};

// Leaves a statement ready for its next use whatever way the caller returns.
class InUse {
 public:
  // Clearing the bindings matters because text is bound with SQLITE_STATIC: the statement holds a
  // pointer into the caller's memory and must not keep it after the caller returns. The reset also
  // ends a read that stopped halfway, which would otherwise hold its lock.
  explicit InUse(const Statement& s) : s_(s.get()) {}
  ~InUse() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  InUse(const InUse&) = delete;
  InUse& operator=(const InUse&) = delete;
  sqlite3_stmt* operator*() const { return s_; }

 private:
  sqlite3_stmt* s_;
};

// The whole trimmed text must be one decimal number that fits int64_t. "12" and "-5" pass; an
// empty text, "12a", "+5" and an overflowing number give false.
bool parse_score(const common::Text& text, int64_t& out) {
  const common::Text t = common::trim_blanks(text);
  const char* end = t.data() + t.size();
  auto [p, ec] = std::from_chars(t.data(), end, out);
  return ec == std::errc() && p == end;
}

// The length is asked for after the text, so it counts the bytes of the UTF-8 form. A NULL column
// gives an empty string.
std::string column_text(sqlite3_stmt* s, int i) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s, i))) : std::string();
}

// The link itself is examined, not its target, so a dangling symbolic link counts as present and
// its name is not taken.
bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

std::string history_problem_message(const HistoryProblem& problem) {
  std::string text = "履歴ファイル「" + problem.file.string() + "」";
  if (!problem.set_aside.empty()) {
    text += "は壊れているか開けないため、「" + problem.set_aside.filename().string() +
            "」に名前を変えて残し、新しく作りました。";
  } else {
    text += "を使えません。キーワード一覧はそのままで、履歴だけが記録されません。";
  }
  if (!problem.detail.empty()) text += "\n(" + problem.detail + ")";
  return text;
}

// Lives exactly as long as an opened connection: setup() hands it over when every statement is
// prepared, and close() destroys it.
struct HistoryStore::Statements {
  Statement begin, commit, rollback;
  Statement insert_run, insert_score;
  Statement all_runs, keyword_scores;
  Statement last_runs, run_scores;
  Statement count_runs;
  Statement delete_scores, delete_runs;
};

// The report can be called from here, before the constructor has returned, so it must not use the
// store.
HistoryStore::HistoryStore(fs::path file, int64_t now, Report report)
    : file_(std::move(file)), report_(std::move(report)) {
  open(now);
}

HistoryStore::~HistoryStore() {
  close();
}

void HistoryStore::close() {
  // Statements go first: sqlite3_close_v2 keeps a connection with unfinalized statements alive,
  // and the file would then still be open when recover() renames it.
  st_.reset();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

std::string HistoryStore::error_text() const {
  return db_ ? sqlite3_errmsg(db_) : "";
}

HistoryStore::Step HistoryStore::failure(int rc, std::string& detail) {
  detail = error_text();  // before the rollback replaces the message
  // Autocommit is off only inside a transaction. Plain reads never started one, and SQLite rolls
  // some errors back by itself; in both cases a ROLLBACK would only fail.
  if (db_ && st_ && sqlite3_get_autocommit(db_) == 0) {
    const InUse rollback(st_->rollback);
    sqlite3_step(*rollback);
  }
  // A code that counts as success but was not the expected one, such as SQLITE_ROW where
  // SQLITE_DONE was due, still becomes Failed.
  return classify(rc) == Step::Ok ? Step::Failed : classify(rc);
}

// IMMEDIATE takes the write lock now, so a competing writer shows up here, after the busy timeout,
// and not halfway through the inserts.
int HistoryStore::begin() {
  const InUse q(st_->begin);
  return sqlite3_step(*q);
}

// Extended result codes carry the primary code in their low byte: 267 (SQLITE_CORRUPT_VTAB) & 0xff
// is 11, SQLITE_CORRUPT. Busy, full and I/O errors are Failed, so they never cause the file to be
// renamed.
HistoryStore::Step HistoryStore::classify(int rc) const {
  switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return Step::Ok;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return Step::Damaged;
    default:
      return Step::Failed;
  }
}

void HistoryStore::open(int64_t now) {
  std::string detail;
  Step step = try_open(detail);
  if (step == Step::Damaged) {
    if (!recover(detail)) return;
  } else if (step == Step::Failed) {
    fail(detail);
    return;
  }
  // Reached with a usable database only, either opened directly or newly made by recover().
  prune(now);
}

HistoryStore::Step HistoryStore::try_open(std::string& detail) {
  close();
  // Has to be asked before opening, because SQLITE_OPEN_CREATE may create the file.
  const bool was_there = present(file_);
  const int rc =
      sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // SQLite usually hands out a handle even when opening fails. The message is read from it before
  // close() releases it.
  if (rc != SQLITE_OK) {
    detail = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    close();
    // Something is in the way (a folder, a file SQLite cannot open): set it aside.
    return was_there && (rc & 0xff) == SQLITE_CANTOPEN ? Step::Damaged : classify(rc);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  const Step step = setup(detail);
  // Closing on every failure keeps the rule that an open connection has its statements.
  if (step != Step::Ok) close();
  return step;
}

HistoryStore::Step HistoryStore::setup(std::string& detail) {
  auto run = [&](const char* sql) {
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) detail = error_text();
    return classify(rc);
  };
  // Reads one integer from the first row. No row at all counts as a failure, and the statement is
  // finalized on return, so no read stays open before the schema is created.
  auto single = [&](const char* sql, int64_t& value) {
    Statement s;
    int rc = s.prepare(db_, sql);
    if (rc == SQLITE_OK) rc = sqlite3_step(s.get());
    if (rc == SQLITE_ROW) {
      value = sqlite3_column_int64(s.get(), 0);
      return Step::Ok;
    }
    detail = error_text();
    return classify(rc) == Step::Ok ? Step::Failed : classify(rc);
  };

  // Only reads until the file is known to be ours, so a foreign file is set aside unchanged.
  // A file that is no database fails at its first read.
  int64_t version = 0;
  int64_t objects = 0;
  Step step = single("PRAGMA user_version", version);
  if (step != Step::Ok) return step;
  if ((step = single("SELECT count(*) FROM sqlite_master", objects)) != Step::Ok) return step;
  // A file just created reports 0 and 0. Version 0 with three tables in it is someone else's
  // database: not fresh and not version 1, so it is reported as Damaged and set aside.
  const bool fresh = version == 0 && objects == 0;
  if (!fresh && version != kSchemaVersion) {
    detail = "not a keyword history (user_version " + std::to_string(version) + ")";
    return Step::Damaged;
  }
  if (fresh) {
    if ((step = run("BEGIN IMMEDIATE")) != Step::Ok) return step;
    if ((step = run(kSchema)) != Step::Ok || (step = run("COMMIT")) != Step::Ok) {
      // The message is already in detail, so the result of this rollback is not needed.
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return step;
    }
  }

  auto st = std::make_unique<Statements>();
  const std::pair<Statement*, const char*> sql[] = {
      {&st->begin, "BEGIN IMMEDIATE"},
      {&st->commit, "COMMIT"},
      {&st->rollback, "ROLLBACK"},
      {&st->insert_run, "INSERT INTO runs(at) VALUES(?1)"},
      {&st->insert_score, "INSERT INTO scores(run, rank, keyword, score) VALUES(?1, ?2, ?3, ?4)"},
      {&st->all_runs, "SELECT id, at FROM runs ORDER BY at, id"},
      {&st->keyword_scores, "SELECT run, score FROM scores WHERE keyword = ?1 ORDER BY run"},
      {&st->last_runs, "SELECT id FROM runs ORDER BY at DESC, id DESC LIMIT 2"},
      {&st->run_scores, "SELECT keyword, score FROM scores WHERE run = ?1"},
      {&st->count_runs, "SELECT count(*) FROM runs"},
      {&st->delete_scores, "DELETE FROM scores WHERE run IN (SELECT id FROM runs WHERE at < ?1)"},
      {&st->delete_runs, "DELETE FROM runs WHERE at < ?1"},
  };
  for (const auto& [statement, text] : sql) {
    const int rc = statement->prepare(db_, text);
    if (rc != SQLITE_OK) {
      detail = error_text();
      // Tables of the right version but of another shape: not a file of ours either.
      return (rc & 0xff) == SQLITE_ERROR ? Step::Damaged : classify(rc);
    }
  }
  // WAL is kept in the file; an older file of ours may have lost it to another tool.
  if ((step = run("PRAGMA journal_mode=WAL")) != Step::Ok) return step;
  // A committed run survives a power loss too.
  if ((step = run("PRAGMA synchronous=FULL")) != Step::Ok) return step;
  // Handed over last, so a setup that fails on the way leaves st_ empty and its statements are
  // finalized with the local object.
  st_ = std::move(st);
  return Step::Ok;
}

// No InUse may be alive when this is called, since close() finalizes the statements they would
// reset. The callers therefore let the failed step return first.
bool HistoryStore::recover(const std::string& detail) {
  close();
  fs::path target;
  for (int n = 1;; ++n) {
    target = file_;
    target += n == 1 ? ".damaged" : ".damaged-" + std::to_string(n);
    fs::path wal = target, shm = target;
    wal += "-wal";
    shm += "-shm";
    // All three names must be free. A leftover "-wal" beside the chosen name would otherwise be
    // taken for the journal of the database moved there.
    if (!present(target) && !present(wal) && !present(shm)) break;
  }
  std::error_code ec;
  fs::rename(file_, target, ec);
  if (ec) {
    fail(detail + "; " + ec.message());
    return false;
  }
  // The journal files belong to the old database; left behind they would be replayed into
  // the new one.
  for (const char* suffix : {"-wal", "-shm"}) {
    fs::path from = file_, to = target;
    from += suffix;
    to += suffix;
    if (present(from)) fs::rename(from, to, ec);
  }
  // Called directly and not through report_once(), so each file set aside is told, even after an
  // earlier failure was reported.
  if (report_) report_({file_, target, detail});
  std::string again;
  // Tried once only: damage in the new file too ends in fail() and not in another rename.
  if (try_open(again) != Step::Ok) {
    fail(again);
    return false;
  }
  return true;
}

// Afterwards db_ is null, so later appends return false and reads return nothing without touching
// the file.
void HistoryStore::fail(const std::string& detail) {
  close();
  report_once(detail);
}

// The flag is never cleared, so a lock that blocks every run is told once per store object.
void HistoryStore::report_once(const std::string& detail) {
  if (failure_reported_) return;
  failure_reported_ = true;
  if (report_) report_({file_, {}, detail});
}

// Damage needs no report here because recover() makes its own.
void HistoryStore::settle(Step step, const std::string& detail) {
  if (step == Step::Damaged) {
    recover(detail);
  } else if (step == Step::Failed) {
    report_once(detail);
  }
}

bool HistoryStore::append(const HistoryRun& run) {
  return append(std::span<const HistoryRun>(&run, 1));
}

bool HistoryStore::append(std::span<const HistoryRun> runs) {
  if (!db_) return false;
  std::string detail;
  Step step = write_runs(runs, detail);
  // The same runs are written again into the new database. If recover() fails, step stays Damaged
  // and the check below does not report a second time.
  if (step == Step::Damaged && recover(detail)) step = write_runs(runs, detail);
  if (step == Step::Ok) return true;
  // Kept open on other failures: a full disk or a lock may pass before the next run.
  if (step == Step::Failed) report_once(detail);
  return false;
}

// All runs share one transaction: the first failing statement rolls everything back, including
// runs already inserted in this call.
HistoryStore::Step HistoryStore::write_runs(std::span<const HistoryRun> runs, std::string& detail) {
  if (!db_) return Step::Failed;
  auto failed = [&](int rc) { return failure(rc, detail); };
  int rc;
  if ((rc = begin()) != SQLITE_DONE) return failed(rc);
  // Lists repeat their keywords from run to run; each is converted once.
  std::unordered_map<std::string, std::string> utf8;
  for (const HistoryRun& run : runs) {
    {
      const InUse insert(st_->insert_run);
      sqlite3_bind_int64(*insert, 1, run.at);
      if ((rc = sqlite3_step(*insert)) != SQLITE_DONE) return failed(rc);
    }
    // Stays the id of the run while its scores are inserted, as tables WITHOUT ROWID do not change
    // the last rowid.
    const int64_t id = sqlite3_last_insert_rowid(db_);
    int64_t rank = 0;
    for (const KeywordRow& row : run.rows) {
      // Counted before the score is parsed, so a skipped row leaves a gap: scores "10", "abc", "7"
      // are stored with ranks 1 and 3.
      ++rank;
      int64_t score = 0;
      if (!parse_score(row.score, score)) continue;
      auto it = utf8.find(row.keyword);
      if (it == utf8.end())
        it = utf8.emplace(row.keyword, common::cp932_to_utf8(row.keyword)).first;
      const InUse insert(st_->insert_score);
      sqlite3_bind_int64(*insert, 1, id);
      sqlite3_bind_int64(*insert, 2, rank);
      // The text is not copied. It lives in the map, whose elements do not move when it grows and
      // which outlives this binding.
      sqlite3_bind_text(*insert, 3, it->second.data(), static_cast<int>(it->second.size()),
                        SQLITE_STATIC);
      sqlite3_bind_int64(*insert, 4, score);
      if ((rc = sqlite3_step(*insert)) != SQLITE_DONE) return failed(rc);
    }
  }
  const InUse commit(st_->commit);
  if ((rc = sqlite3_step(*commit)) != SQLITE_DONE) return failed(rc);
  return Step::Ok;
}

std::vector<HistoryPoint> HistoryStore::series(std::string_view keyword) {
  std::vector<HistoryPoint> out;
  if (!db_) return out;
  std::string detail;
  const Step step = read_series(keyword, out, detail);
  if (step == Step::Ok) return out;
  // Rows read before the failure are dropped, so a caller gets the whole series or nothing.
  out.clear();
  settle(step, detail);
  return out;
}

// Collects the keyword's scores by run id, then walks all runs by time and looks each id up.
// Scores (3, 10), (3, 5), (7, 4) become (3, 15), (7, 4); run 5 then gets a point with score 0.
HistoryStore::Step HistoryStore::read_series(std::string_view keyword,
                                             std::vector<HistoryPoint>& out, std::string& detail) {
  auto failed = [&](int rc) { return failure(rc, detail); };
  // The keyword's scores by run (a spelling can stand in several lines of one list).
  std::vector<std::pair<int64_t, int64_t>> scores;
  int rc;
  {
    const InUse q(st_->keyword_scores);
    sqlite3_bind_text(*q, 1, keyword.data(), static_cast<int>(keyword.size()), SQLITE_STATIC);
    while ((rc = sqlite3_step(*q)) == SQLITE_ROW) {
      const int64_t run = sqlite3_column_int64(*q, 0);
      const int64_t score = sqlite3_column_int64(*q, 1);
      // Works because the query orders by run, which puts equal runs side by side.
      if (!scores.empty() && scores.back().first == run) {
        scores.back().second += score;
      } else {
        scores.emplace_back(run, score);
      }
    }
    if (rc != SQLITE_DONE) return failed(rc);
  }
  const InUse q(st_->all_runs);
  while ((rc = sqlite3_step(*q)) == SQLITE_ROW) {
    const int64_t run = sqlite3_column_int64(*q, 0);
    HistoryPoint p{sqlite3_column_int64(*q, 1), 0};
    // A binary search and not a parallel walk: the runs come in order of time, and their ids need
    // not rise with it.
    auto it = std::lower_bound(scores.begin(), scores.end(), run,
                               [](const auto& e, int64_t id) { return e.first < id; });
    if (it != scores.end() && it->first == run) p.score = it->second;
    out.push_back(p);
  }
  return rc == SQLITE_DONE ? Step::Ok : failed(rc);
}

std::vector<HistoryRiser> HistoryStore::risers() {
  std::vector<HistoryRiser> out;
  if (!db_) return out;
  std::string detail;
  const Step step = read_risers(out, detail);
  if (step == Step::Ok) return out;
  out.clear();
  settle(step, detail);
  return out;
}

HistoryStore::Step HistoryStore::read_risers(std::vector<HistoryRiser>& out, std::string& detail) {
  auto failed = [&](int rc) { return failure(rc, detail); };
  // Newest first: ids[0] is the last run and ids[1] the one before it.
  int64_t ids[2];
  int found = 0;
  int rc;
  {
    const InUse q(st_->last_runs);
    while ((rc = sqlite3_step(*q)) == SQLITE_ROW)
      if (found < 2) ids[found++] = sqlite3_column_int64(*q, 0);
    if (rc != SQLITE_DONE) return failed(rc);
  }
  if (found < 2) return Step::Ok;
  // keyword -> (previous, current)
  std::unordered_map<std::string, std::pair<int64_t, int64_t>> both;
  for (int which = 0; which < 2; ++which) {
    const InUse q(st_->run_scores);
    sqlite3_bind_int64(*q, 1, ids[which]);
    while ((rc = sqlite3_step(*q)) == SQLITE_ROW) {
      // A new entry starts at (0, 0), so a keyword missing from one run counts as 0 there. With A
      // 30, A 5, B 4 in the last run and A 20, C 9 before it, A is (20, 35), B is (0, 4) and C is
      // (9, 0); A and B rise, C is left out.
      auto& entry = both[column_text(*q, 0)];
      (which == 0 ? entry.second : entry.first) += sqlite3_column_int64(*q, 1);
    }
    if (rc != SQLITE_DONE) return failed(rc);
  }
  for (auto& [keyword, scores] : both) {
    if (scores.second <= scores.first) continue;
    out.push_back({keyword, scores.first, scores.second, scores.second - scores.first});
  }
  // The map has no useful order. Keywords are unique in it, so the last comparison makes the
  // result the same every time.
  std::sort(out.begin(), out.end(), [](const HistoryRiser& a, const HistoryRiser& b) {
    if (a.difference != b.difference) return a.difference > b.difference;
    if (a.current != b.current) return a.current > b.current;
    return a.keyword < b.keyword;
  });
  return Step::Ok;
}

// A failed count also gives 0 and is neither reported nor recovered from.
int64_t HistoryStore::run_count() {
  if (!db_) return 0;
  const InUse q(st_->count_runs);
  return sqlite3_step(*q) == SQLITE_ROW ? sqlite3_column_int64(*q, 0) : 0;
}

void HistoryStore::prune(int64_t now) {
  if (!db_) return;
  std::string detail;
  // delete_before() has returned, with its statements released, before settle() may close the
  // database. A run exactly at the cutoff is kept, as only earlier ones are deleted.
  settle(delete_before(now - kHistoryKeepSeconds, detail), detail);
}

HistoryStore::Step HistoryStore::delete_before(int64_t cutoff, std::string& detail) {
  auto failed = [&](int rc) { return failure(rc, detail); };
  int rc;
  if ((rc = begin()) != SQLITE_DONE) return failed(rc);
  // Scores go first, because their query finds the old runs in the table that the second statement
  // empties.
  for (const Statement* s : {&st_->delete_scores, &st_->delete_runs}) {
    const InUse q(*s);
    sqlite3_bind_int64(*q, 1, cutoff);
    if ((rc = sqlite3_step(*q)) != SQLITE_DONE) return failed(rc);
  }
  const InUse commit(st_->commit);
  if ((rc = sqlite3_step(*commit)) != SQLITE_DONE) return failed(rc);
  return Step::Ok;
}

}  // namespace ripplecast
