#pragma once
// What each source of the last run gave: outcome, HTTP status, items taken and time. Kept in
// memory only; the window's "取得状況" dialog shows it and copies it as tab-separated lines.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net {
struct HttpError;
}  // namespace net

namespace report {

enum class Outcome {
  Success,
  Failed,
  Stopped,  // "中断": the run ended before this source was done
};

// Why a source gave nothing.
enum class Failure {
  None,
  TimedOut,       // no data within the read time-out
  Refused,        // the host refused or could not be reached
  HttpStatus,     // an error status
  Certificate,    // the server's certificate was not accepted
  TooLarge,       // the answer passed the size cap
  NotXml,         // the answer is not a well-formed XML document
  NoItems,        // read, but not one item in it
  NotJson,        // the answer is not a JSON text
  NotTagList,     // JSON, but not the array of tags asked for
  PageNotLoaded,  // the browser could not load the page
  Transport,      // any other failure of the exchange
  RetryLater,     // not asked: the server asked to be left alone until `retry_at`
};

struct SourceResult {
  std::string name;  // UTF-8, as the table shows it
  Outcome outcome = Outcome::Stopped;
  Failure failure = Failure::None;
  std::optional<long> http_status{};       // where an answer came
  std::optional<std::size_t> items{};      // where the source was read
  std::optional<std::int64_t> elapsed{};   // milliseconds, where the source was started
  std::optional<std::int64_t> retry_at{};  // Unix time, for Failure::RetryLater
  bool operator==(const SourceResult&) const = default;
};

struct SourceReport {
  std::vector<SourceResult> sources;  // in the order the run reads them
  // Remarks about the run beside its sources, one line each (UTF-8); not part of the table.
  std::vector<std::string> notes;
  bool operator==(const SourceReport&) const = default;
  bool empty() const { return sources.empty(); }
  std::size_t failed_count() const;
  // Every source failed: the run fetched nothing at all (a run stopped before its end is not
  // one).
  bool all_failed() const { return !sources.empty() && failed_count() == sources.size(); }
};

// The table's column captions, in order.
inline constexpr std::string_view kColumnCaptions[] = {"取得元", "結果", "HTTP", "件数",
                                                       "時間(ms)"};
inline constexpr std::size_t kColumnCount = std::size(kColumnCaptions);

// "成功", "失敗（<reason>）" or "中断".
std::string outcome_text(const SourceResult& result);
// The reason in a short Japanese sentence (the failed row's tooltip); empty on success.
std::string reason_sentence(const SourceResult& result);
// The five cells of a row, as the table shows them; values that do not apply are empty.
std::vector<std::string> row_cells(const SourceResult& result);
// The table as tab-separated lines: the captions, then one line per source, each line ending
// in CR LF. A tab or line break inside a cell becomes a space.
std::string copy_text(const SourceReport& report);

// The failure a request error stands for.
Failure failure_of(const net::HttpError& error);
// The status of "HTTP/1.1 200 OK" and the like (the first of a client's response header
// lines); nothing for anything else.
std::optional<long> status_of_line(std::string_view status_line);

// Milliseconds of a steady clock; tests give their own.
using MsClock = std::function<std::int64_t()>;
std::int64_t steady_ms();

// Records a run source by source. Every source starts out "中断", so a run that ends early
// reports what it reached and "中断" for the rest.
class RunRecorder {
 public:
  explicit RunRecorder(const std::vector<std::string>& names, MsClock clock = steady_ms);

  // The source at `index` begins now, or began `spent_ms` ago (its download, made beside
  // the others', took that long).
  void start(std::size_t index, std::int64_t spent_ms = 0);
  // Read to its end: "成功" with its items, or "失敗（項目なし）" for none.
  void read(std::size_t index, std::optional<long> status, std::size_t items);
  void fail(std::size_t index, Failure why, std::optional<long> status = std::nullopt);
  // The request failed with this error; the status is the error's own, if any.
  void fail(std::size_t index, const net::HttpError& error);
  // The source was not asked: its server asked to be left alone until `until` (Unix time).
  void wait(std::size_t index, std::int64_t until);
  // A done source also took `ms` before it was started here (its download, beside others').
  void add_time(std::size_t index, std::int64_t ms);
  // The stop came while the source was read: what it had taken so far.
  void stop(std::size_t index, std::optional<long> status, std::size_t items);
  // A remark about the run beside its sources (SourceReport::notes).
  void note(std::string line);

  // The report as recorded so far.
  const SourceReport& report() const { return report_; }
  // The run has ended: a source begun but not done is "中断" with its time so far.
  SourceReport finish_run();

 private:
  void finish(std::size_t index);
  SourceResult& at(std::size_t index);

  MsClock clock_;
  SourceReport report_;
  std::vector<std::optional<std::int64_t>> started_;
};

}  // namespace report
