#pragma once
// The keyword history: every completed extraction's list kept in an SQLite database in the
// program folder, one transaction per run, so a crash leaves whole runs only. Keywords are
// stored as UTF-8; times are seconds since 1970-01-01 UTC. No Qt here.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ripplecast/history/history_source.h"
#include "ripplecast/keywords/keyword_list.h"

struct sqlite3;
struct sqlite3_stmt;

namespace ripplecast {

inline constexpr const char* kHistoryFile = "history.sqlite";
// Runs older than this are pruned when the store opens.
inline constexpr int64_t kHistoryKeepSeconds = 365LL * 24 * 60 * 60;

// One completed extraction: its time and its list as shown (code page 932 keywords, decimal
// scores); a row's rank is its position from 1.
struct HistoryRun {
  int64_t at = 0;
  std::vector<KeywordRow> rows;
};

// What the user is told once: the database could not be used, and where it went if it was
// set aside.
struct HistoryProblem {
  std::filesystem::path file;
  std::filesystem::path set_aside;  // empty when the file stayed where it was
  std::string detail;               // SQLite's own words
};

// The message naming the file, UTF-8.
std::string history_problem_message(const HistoryProblem& problem);

class HistoryStore : public HistorySource {
 public:
  using Report = std::function<void(const HistoryProblem&)>;

  // Opens or makes the database and prunes runs older than a year before `now`. A damaged or
  // unopenable file is renamed with the suffix ".damaged" (then ".damaged-2", ...) and a new one
  // made; each such event is reported. Other failures are reported once and leave the store
  // unavailable; nothing here throws.
  HistoryStore(std::filesystem::path file, int64_t now, Report report = {});
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  bool available() const { return db_ != nullptr; }
  const std::filesystem::path& file() const { return file_; }

  // Appends one run, or many in one transaction. False when nothing was stored.
  bool append(const HistoryRun& run);
  bool append(std::span<const HistoryRun> runs);
  std::vector<HistoryPoint> series(std::string_view keyword_utf8) override;
  std::vector<HistoryRiser> risers() override;
  // Stored runs (0 when unavailable).
  int64_t run_count();
  // Deletes runs older than a year before `now`.
  void prune(int64_t now);

 private:
  enum class Step { Ok, Damaged, Failed };
  struct Statements;

  void open(int64_t now);
  Step try_open(std::string& detail);
  Step setup(std::string& detail);
  void close();
  // Sets the file aside and starts a new one; false when that failed too.
  bool recover(const std::string& detail);
  // Closes and reports once.
  void fail(const std::string& detail);
  // A failure that is not damage, told the first time only.
  void report_once(const std::string& detail);
  // After a step: damage sets the file aside, another failure is told once.
  void settle(Step step, const std::string& detail);
  Step classify(int rc) const;
  // The failure of a step that returned `rc`: its message into `detail`, an open transaction
  // rolled back, and never Ok.
  Step failure(int rc, std::string& detail);
  // Starts a transaction; SQLITE_DONE when it did.
  int begin();
  Step write_runs(std::span<const HistoryRun> runs, std::string& detail);
  Step read_series(std::string_view keyword, std::vector<HistoryPoint>& out, std::string& detail);
  Step read_risers(std::vector<HistoryRiser>& out, std::string& detail);
  Step delete_before(int64_t cutoff, std::string& detail);
  std::string error_text() const;

  std::filesystem::path file_;
  Report report_;
  sqlite3* db_ = nullptr;
  std::unique_ptr<Statements> st_;
  bool failure_reported_ = false;
};

}  // namespace ripplecast
