// The source report: outcome and reason texts, the copied table, the status line, and a run
// recorded source by source on a clock of the test's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/http_client.h"
#include "report/source_report.h"

namespace {

using report::Failure;
using report::Outcome;
using report::RunRecorder;
using report::SourceReport;
using report::SourceResult;

// A source name and four further cells make a row: outcome, status, count and time. An optional
// without a value gives an empty cell, while a known zero is written, so the timed-out row has ""
// for its status but "0" for its count. The kind of failure goes in brackets after the outcome
// text.
TEST(SourceReport, CellsOfEachOutcome) {
  struct Case {
    SourceResult result;
    std::vector<std::string> cells;
    // Says just whether a sentence is expected. Its wording is not compared here, so it can change
    // without touching the table. Stopped rows need one too, although their Failure is None.
    bool has_reason;
  };
  const Case cases[] = {
      {{"デイリー", Outcome::Success, Failure::None, 200, 12, 35},
       {"デイリー", "成功", "200", "12", "35"},
       false},
      {{"05", Outcome::Failed, Failure::HttpStatus, 404, 0, 7},
       {"05", "失敗（HTTPエラー）", "404", "0", "7"},
       true},
      {{"a", Outcome::Failed, Failure::TimedOut, std::nullopt, 0, 800},
       {"a", "失敗（タイムアウト）", "", "0", "800"},
       true},
      {{"a", Outcome::Failed, Failure::Refused, std::nullopt, 0, 1},
       {"a", "失敗（接続拒否）", "", "0", "1"},
       true},
      {{"a", Outcome::Failed, Failure::NotXml, 200, 0, 3},
       {"a", "失敗（XMLではない）", "200", "0", "3"},
       true},
      {{"a", Outcome::Failed, Failure::NoItems, 200, 0, 3},
       {"a", "失敗（項目なし）", "200", "0", "3"},
       true},
      {{"a", Outcome::Failed, Failure::Certificate, std::nullopt, 0, 3},
       {"a", "失敗（証明書エラー）", "", "0", "3"},
       true},
      {{"a", Outcome::Failed, Failure::TooLarge, std::nullopt, 0, 3},
       {"a", "失敗（サイズ超過）", "", "0", "3"},
       true},
      {{"ホットトレンド", Outcome::Failed, Failure::PageNotLoaded, std::nullopt, 0, 60000},
       {"ホットトレンド", "失敗（ページ読込失敗）", "", "0", "60000"},
       true},
      {{"a", Outcome::Failed, Failure::Transport, std::nullopt, 0, 3},
       {"a", "失敗（通信エラー）", "", "0", "3"},
       true},
      // Stopped while read: what it had; stopped before: nothing at all.
      {{"b", Outcome::Stopped, Failure::None, 200, 2, 40}, {"b", "中断", "200", "2", "40"}, true},
      {{"c", Outcome::Stopped, Failure::None, std::nullopt, std::nullopt, std::nullopt},
       {"c", "中断", "", "", ""},
       true},
  };
  for (const auto& c : cases) {
    // The outcome text labels a failing row, because many rows share the name "a".
    EXPECT_EQ(report::row_cells(c.result), c.cells) << c.cells[1];
    EXPECT_EQ(!report::reason_sentence(c.result).empty(), c.has_reason) << c.cells[1];
  }
}

TEST(SourceReport, ReasonNamesTheStatusAndTellsAStopBeforeFromAStopDuring) {
  SourceResult r{"x", Outcome::Failed, Failure::HttpStatus, 503, 0, 5};
  EXPECT_NE(report::reason_sentence(r).find("503"), std::string::npos);
  SourceResult during{"x", Outcome::Stopped, Failure::None, 200, 1, 5};
  SourceResult before{"x",          Outcome::Stopped, Failure::None,
                      std::nullopt, std::nullopt,     std::nullopt};
  // Both results are Stopped with Failure::None, so the sentence has to be chosen by the
  // optionals: filled for a stop during the read, empty for a stop before it.
  EXPECT_NE(report::reason_sentence(during), report::reason_sentence(before));
}

TEST(SourceReport, CopyTextIsTheTableAsTabSeparatedLines) {
  SourceReport rep;
  // The second name holds a tab and a CR LF pair. Each of these bytes must become one blank, which
  // gives "tab here  and break" with two blanks; left as they are, they would add a column and a
  // row to the pasted table.
  rep.sources = {
      {"01 first", Outcome::Success, Failure::None, 200, 3, 12},
      {"tab\there\r\nand break", Outcome::Failed, Failure::HttpStatus, 404, 0, 4},
      {"third", Outcome::Stopped, Failure::None, std::nullopt, std::nullopt, std::nullopt},
  };
  EXPECT_EQ(report::copy_text(rep),
            "取得元\t結果\tHTTP\t件数\t時間(ms)\r\n"
            "01 first\t成功\t200\t3\t12\r\n"
            "tab here  and break\t失敗（HTTPエラー）\t404\t0\t4\r\n"
            "third\t中断\t\t\t\r\n");
  // With no sources the header line is still written, with its line end.
  EXPECT_EQ(report::copy_text({}), "取得元\t結果\tHTTP\t件数\t時間(ms)\r\n");
  // Of the three sources one failed; the stopped one is not counted as a failure.
  EXPECT_EQ(rep.failed_count(), 1u);
}

TEST(SourceReport, StatusOfLine) {
  struct Case {
    const char* line;
    std::optional<long> status;
  };
  // The number after the version must have exactly three digits, so 20, 2000 and 2x0 give no
  // status. The reason phrase may be missing, as in "HTTP/2 503".
  const Case cases[] = {
      {"HTTP/1.1 200 OK", 200},
      {"HTTP/1.0 404 Not Found", 404},
      {"HTTP/2 503", 503},
      {"HTTP/1.1 204 ", 204},
      {"", std::nullopt},
      {"Content-Type: text/xml", std::nullopt},
      {"HTTP/1.1 20 OK", std::nullopt},
      {"HTTP/1.1 2000 OK", std::nullopt},
      {"HTTP/1.1 2x0 OK", std::nullopt},
      {"HTTP/1.1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(report::status_of_line(c.line), c.status) << c.line;
}

TEST(SourceReport, FailureOfRequestError) {
  // The status alone decides here: 404 is an answer from the server, 0 means none came. An error
  // that also carries an HttpFailure is covered by the timeout test below.
  EXPECT_EQ(report::failure_of(net::HttpError("HTTP/1.1 404 Not Found", 404)), Failure::HttpStatus);
  EXPECT_EQ(report::failure_of(net::HttpError("no answer", 0)), Failure::Transport);
}

// A clock the test moves by hand.
struct Clock {
  std::int64_t now = 1000;
  report::MsClock fn() {
    // The lambda holds a pointer to this Clock and reads now at each call, so steps made after the
    // recorder was built are seen. The Clock must therefore outlive the recorder; the tests
    // declare it first.
    return [this] { return now; };
  }
};

TEST(RunRecorder, RecordsEachSourceAndStopsTheRest) {
  Clock clock;
  RunRecorder run({"s1", "s2", "s3", "s4", "s5", "s6"}, clock.fn());
  EXPECT_EQ(run.report().sources.size(), 6u);
  // Sources begin as Stopped, so one that is never reached already has its final outcome.
  for (const auto& s : run.report().sources) EXPECT_EQ(s.outcome, Outcome::Stopped);

  run.start(0);
  clock.now += 25;
  run.read(0, 200, 7);
  run.start(1);
  clock.now += 3;
  // A read that brings zero items is recorded as Failed with NoItems, keeping status 200.
  run.read(1, 200, 0);
  run.start(2);
  clock.now += 10;
  run.fail(2, net::HttpError("HTTP/1.1 404 Not Found", 404));
  run.start(3);
  clock.now += 4;
  run.fail(3, Failure::NotXml, 200);
  run.start(4);
  // These 6 ms become the time of s5 when finish_run closes it. Its status and count stay empty,
  // unlike the failed sources, which get a count of 0.
  clock.now += 6;
  // s5 is under way when the run ends; s6 never starts.
  const SourceReport rep = run.finish_run();

  const std::vector<SourceResult> want = {
      {"s1", Outcome::Success, Failure::None, 200, 7, 25},
      {"s2", Outcome::Failed, Failure::NoItems, 200, 0, 3},
      {"s3", Outcome::Failed, Failure::HttpStatus, 404, 0, 10},
      {"s4", Outcome::Failed, Failure::NotXml, 200, 0, 4},
      {"s5", Outcome::Stopped, Failure::None, std::nullopt, std::nullopt, 6},
      {"s6", Outcome::Stopped, Failure::None, std::nullopt, std::nullopt, std::nullopt},
  };
  EXPECT_EQ(rep.sources, want);
}

// Sources downloaded beside the others count their download's time; a source whose server asked
// to wait is told as such, with the time it asked for.
TEST(RunRecorder, DownloadsBesideOthersAndSourcesThatWait) {
  Clock clock;
  RunRecorder run({"a", "b", "c"}, clock.fn());
  run.start(0, 40);  // its download took 40 ms before it was read here
  clock.now += 5;
  run.read(0, 304, 3);
  run.start(1);
  clock.now += 2;
  run.read(1, 200, 1);
  run.add_time(1, 30);
  run.wait(2, 4102444800);  // 2100-01-01
  const SourceReport rep = run.finish_run();
  EXPECT_EQ(rep.sources[0].elapsed, 45);
  EXPECT_EQ(rep.sources[1].elapsed, 32);
  const SourceResult& waiting = rep.sources[2];
  EXPECT_EQ(waiting.outcome, Outcome::Failed);
  EXPECT_EQ(waiting.failure, Failure::RetryLater);
  EXPECT_FALSE(waiting.http_status);
  EXPECT_EQ(report::outcome_text(waiting), "失敗（再試行待ち）");
  EXPECT_NE(report::reason_sentence(waiting).find("まで問い合わせを控えています"),
            std::string::npos);
}

TEST(RunRecorder, StopDuringARead) {
  Clock clock;
  RunRecorder run({"a", "b"}, clock.fn());
  run.start(0);
  clock.now += 9;
  // The stop keeps what had been read: status 200, two items and 9 ms. The finish_run that follows
  // must leave this entry as it is.
  run.stop(0, 200, 2);
  const SourceReport rep = run.finish_run();
  EXPECT_EQ(rep.sources[0], (SourceResult{"a", Outcome::Stopped, Failure::None, 200, 2, 9}));
  EXPECT_EQ(rep.sources[1].outcome, Outcome::Stopped);
  EXPECT_FALSE(rep.sources[1].elapsed);
}

TEST(RunRecorder, ATransportErrorHasNoStatusAndAClockGoingBackGivesNoTime) {
  Clock clock;
  RunRecorder run({"a"}, clock.fn());
  run.start(0);
  // The clock now reads 950 against a start at 1000. The difference of -50 is recorded as 0, not
  // as a negative time.
  clock.now -= 50;
  run.fail(0, net::HttpError("Read timed out", 0, net::HttpFailure::TimedOut));
  EXPECT_EQ(run.report().sources[0],
            (SourceResult{"a", Outcome::Failed, Failure::TimedOut, std::nullopt, 0, 0}));
}

TEST(RunRecorder, ASourceOutsideTheRunIsRefused) {
  // One source makes 0 the sole valid index. Both the index just past the end and one further out
  // must throw.
  RunRecorder run({"a"});
  EXPECT_THROW(run.start(1), std::out_of_range);
  EXPECT_THROW(run.read(3, 200, 1), std::out_of_range);
}

}  // namespace
