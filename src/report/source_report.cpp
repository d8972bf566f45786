/*
 * Records how each source of a run ended and words the result for a table, a tooltip and copied
 * text. RunRecorder keeps two lists with matching indexes, the results and the start times of
 * sources still in progress. start() sets the time; read(), fail(), wait() and stop() first turn
 * it into the elapsed time through finish() and then set the outcome. The text functions work from
 * the recorded results and change nothing in them.
 */
#include "report/source_report.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "net/http_client.h"

namespace report {

namespace {

const char* short_reason(Failure why) {
  switch (why) {
    case Failure::TimedOut:
      return "タイムアウト";
    case Failure::Refused:
      return "接続拒否";
    case Failure::HttpStatus:
      return "HTTPエラー";
    case Failure::Certificate:
      return "証明書エラー";
    case Failure::TooLarge:
      return "サイズ超過";
    case Failure::NotXml:
      return "XMLではない";
    case Failure::NoItems:
      return "項目なし";
    case Failure::NotJson:
      return "JSONではない";
    case Failure::NotTagList:
      return "タグ一覧ではない";
    case Failure::PageNotLoaded:
      return "ページ読込失敗";
    case Failure::RetryLater:
      return "再試行待ち";
    // None shares the general wording, so a failed result without a reason still gets a text.
    case Failure::None:
    case Failure::Transport:
      break;
  }
  return "通信エラー";
}

// "1月4日 13:05" in local time.
std::string local_time(std::int64_t unix_time) {
  const std::time_t t = static_cast<std::time_t>(unix_time);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "%d月%d日 %02d:%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min);
  return text;
}

std::string number(std::optional<long long> v) {
  return v ? std::to_string(*v) : std::string();
}

// A cell's text on one line of its own.
std::string flat(std::string cell) {
  for (char& c : cell)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return cell;
}

}  // namespace

// Stopped sources do not count, so a single one keeps all_failed() false.
std::size_t SourceReport::failed_count() const {
  std::size_t n = 0;
  for (const SourceResult& s : sources)
    if (s.outcome == Outcome::Failed) ++n;
  return n;
}

std::string outcome_text(const SourceResult& result) {
  switch (result.outcome) {
    case Outcome::Success:
      return "成功";
    case Outcome::Failed:
      return std::string("失敗（") + short_reason(result.failure) + "）";
    case Outcome::Stopped:
      break;
  }
  return "中断";
}

std::string reason_sentence(const SourceResult& result) {
  if (result.outcome == Outcome::Success) return {};
  // The elapsed time tells the two cases apart: finish() sets it only for a source that had been
  // started.
  if (result.outcome == Outcome::Stopped)
    return result.elapsed ? "読み込みの途中で中断されました." : "読み込む前に中断されました.";
  switch (result.failure) {
    case Failure::TimedOut:
      return "制限時間内に応答がありませんでした.";
    case Failure::Refused:
      return "接続できませんでした (拒否されたか、相手に届きません).";
    case Failure::HttpStatus:
      return result.http_status
                 ? "サーバーがエラー " + std::to_string(*result.http_status) + " を返しました."
                 : "サーバーがエラーを返しました.";
    case Failure::Certificate:
      return "サーバーの証明書を確認できませんでした.";
    case Failure::TooLarge:
      return "応答が大きすぎるため受信を中止しました.";
    case Failure::NotXml:
      return "応答がXML文書ではありませんでした.";
    case Failure::NoItems:
      return "項目が一つもありませんでした.";
    case Failure::NotJson:
      return "応答がJSONではありませんでした.";
    case Failure::NotTagList:
      return "応答がタグの一覧 (JSONの配列) ではありませんでした.";
    case Failure::PageNotLoaded:
      return "ページを読み込めませんでした.";
    case Failure::RetryLater:
      return "サーバーの求めにより " + local_time(result.retry_at.value_or(0)) +
             " まで問い合わせを控えています.";
    case Failure::None:
    case Failure::Transport:
      break;
  }
  return "通信に失敗しました.";
}

std::vector<std::string> row_cells(const SourceResult& result) {
  // The order must be that of kColumnCaptions. An item count of 0 shows as "0", whereas an absent
  // one leaves the cell empty.
  return {result.name, outcome_text(result), number(result.http_status),
          result.items ? std::to_string(*result.items) : std::string(), number(result.elapsed)};
}

std::string copy_text(const SourceReport& report) {
  std::string out;
  auto line = [&out](const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i) out += '\t';
      out += flat(cells[i]);
    }
    out += "\r\n";
  };
  line({std::begin(kColumnCaptions), std::end(kColumnCaptions)});
  for (const SourceResult& s : report.sources) line(row_cells(s));
  return out;
}

Failure failure_of(const net::HttpError& error) {
  switch (error.kind) {
    case net::HttpFailure::TimedOut:
      return Failure::TimedOut;
    case net::HttpFailure::Refused:
      return Failure::Refused;
    case net::HttpFailure::Certificate:
      return Failure::Certificate;
    case net::HttpFailure::Status:
      return Failure::HttpStatus;
    case net::HttpFailure::TooLarge:
      return Failure::TooLarge;
    case net::HttpFailure::Protocol:
    case net::HttpFailure::Other:
      break;
  }
  return Failure::Transport;
}

// Takes the three digits after the first space, which must be followed by a space or the end. In
// "HTTP/1.1 200 OK" the space is at 8 and the digits at 9 to 11; "HTTP/2 200" also passes, while a
// fourth digit gives nothing.
std::optional<long> status_of_line(std::string_view line) {
  if (line.substr(0, 5) != "HTTP/") return std::nullopt;
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return std::nullopt;
  long status = 0;
  for (std::size_t i = space + 1; i < space + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return std::nullopt;
    status = status * 10 + (line[i] - '0');
  }
  if (line.size() > space + 4 && line[space + 4] != ' ') return std::nullopt;
  return status;
}

std::int64_t steady_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Both lists get one entry per name, so an index that at() accepts also fits started_. Results
// keep their default outcome Stopped until something else is recorded.
RunRecorder::RunRecorder(const std::vector<std::string>& names, MsClock clock)
    : clock_(std::move(clock)), started_(names.size()) {
  report_.sources.reserve(names.size());
  for (const std::string& name : names) report_.sources.push_back({.name = name});
}

SourceResult& RunRecorder::at(std::size_t index) {
  if (index >= report_.sources.size()) throw std::out_of_range("no such source in the run");
  return report_.sources[index];
}

void RunRecorder::start(std::size_t index, std::int64_t spent_ms) {
  SourceResult& s = at(index);
  // Clears whatever an earlier attempt left, keeping only the name.
  s = SourceResult{.name = s.name};
  // The start is moved back by the time already spent: with the clock at 5000 and 1200 spent, 3800
  // is kept, and finishing at 6000 gives 2200 ms.
  started_[index] = clock_() - spent_ms;
}

void RunRecorder::add_time(std::size_t index, std::int64_t ms) {
  SourceResult& s = at(index);
  // Works only once finish() has set the elapsed time; before that the call has no effect, and
  // amounts of 0 or less are ignored.
  if (s.elapsed && ms > 0) *s.elapsed += ms;
}

void RunRecorder::wait(std::size_t index, std::int64_t until) {
  // For a source never started this changes nothing, and its time cell stays empty.
  finish(index);
  SourceResult& s = at(index);
  s.outcome = Outcome::Failed;
  s.failure = Failure::RetryLater;
  s.retry_at = until;
}

void RunRecorder::finish(std::size_t index) {
  SourceResult& s = at(index);
  if (started_[index]) {
    // A clock that goes back (a test's, or a changed system clock) reads as no time at all.
    const std::int64_t spent = clock_() - *started_[index];
    s.elapsed = spent > 0 ? spent : 0;
    // With the start time cleared, a second finish() leaves the elapsed time alone, including what
    // add_time() added.
    started_[index].reset();
  }
}

void RunRecorder::read(std::size_t index, std::optional<long> status, std::size_t items) {
  finish(index);
  SourceResult& s = at(index);
  s.http_status = status;
  s.items = items;
  s.outcome = items > 0 ? Outcome::Success : Outcome::Failed;
  s.failure = items > 0 ? Failure::None : Failure::NoItems;
}

void RunRecorder::fail(std::size_t index, Failure why, std::optional<long> status) {
  finish(index);
  SourceResult& s = at(index);
  s.outcome = Outcome::Failed;
  // A failure must carry a reason, so None is stored as Transport.
  s.failure = why == Failure::None ? Failure::Transport : why;
  s.http_status = status;
  s.items = 0;
}

void RunRecorder::fail(std::size_t index, const net::HttpError& error) {
  // An error status of 0 or less is passed on as absent, which leaves the HTTP cell empty.
  fail(index, failure_of(error),
       error.status > 0 ? std::optional<long>(error.status) : std::nullopt);
}

void RunRecorder::stop(std::size_t index, std::optional<long> status, std::size_t items) {
  finish(index);
  SourceResult& s = at(index);
  s.outcome = Outcome::Stopped;
  s.failure = Failure::None;
  s.http_status = status;
  s.items = items;
}

void RunRecorder::note(std::string line) {
  report_.notes.push_back(std::move(line));
}

SourceReport RunRecorder::finish_run() {
  // A source still in progress gets its time but keeps the outcome Stopped that start() gave it.
  // The report is returned as a copy, so the recorder's own stays readable through report().
  for (std::size_t i = 0; i < started_.size(); ++i)
    if (started_[i]) finish(i);
  return report_;
}

}  // namespace report
