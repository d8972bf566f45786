// The collection run of Heatlist's main window: the hot-trends page in the hidden browser, then
// the eight ranking feeds through collect_rankings.
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <chrono>

#include "common/at_exit.h"
#include "gui/browser/browser.h"
#include "gui/dialogs.h"
#include "gui/new_badge.h"
#include "gui/qtext.h"
#include "gui/source_report_dialog.h"
#include "gui/wait_pump.h"
#include "heatlist/core/hot_trends.h"
#include "heatlist/core/new_entries.h"
#include "heatlist/core/ranking.h"
#include "heatlist/core/run_report.h"
#include "heatlist/core/watch_entries.h"
#include "heatlist/tfrm_main.h"
#include "net/http_client.h"
#include "ui_tfrm_main.h"
#include "xml/xml_document.h"

namespace heatlist {

void TfrmMain::b2Click() {
  stop_flag.request_stop();
}

void TfrmMain::b1Click() {
  collect(true);
}

void TfrmMain::collect(bool announce) {
  if (collecting_) return;
  Busy busy(*this);
  collecting_ = true;
  // The lists before the run: what a "NEW" entry was not in, and what the watch list compares
  // with.
  const HeatLists before = lists();
  report::RunRecorder recorder(run_source_names());
  // A close ends the run unfinished: every list it has not filled to its end comes back as it
  // was, on screen and on disk. ("中断" leaves them as the run left them.)
  const HeatLists kept_before = lists_to_save();
  const auto writable_before = writable_;
  const PageMarks marks_before = new_marks();
  if (watch_) watch_->run_started();
  std::array<bool, kRankingListCount + 1> finished{};
  ui->LvGT->clear();
  for (QListWidget* box : list_boxes_) box->clear();
  set_page(0);
  ui->b1->setEnabled(false);
  ui->b2->setEnabled(true);
  stop_flag = std::stop_source();
  if (WebBrowser1) WebBrowser1->clear_abort();
  {
    // Back to idle however the run ends.
    const common::AtExit idle([this] {
      ui->b1->setEnabled(true);
      ui->b2->setEnabled(false);
      set_page(0);
      collecting_ = false;
    });
    // Lists the run has filled anew are written at exit, whatever their file held.
    writable_[0] = true;
    page_failure_.reset();
    recorder.start(0);
    main_proc2();
    // Read: the page, its profile and its renderer process go until the next run, so that a
    // program waiting in the tray for its next run does not keep them.
    if (WebBrowser1) WebBrowser1->end_engine();
    finished[0] = !stop_flag.stop_requested();
    const std::size_t rows = static_cast<std::size_t>(ui->LvGT->topLevelItemCount());
    if (page_failure_)
      recorder.fail(0, *page_failure_);
    else if (stop_flag.stop_requested())
      recorder.stop(0, std::nullopt, rows);
    else
      recorder.read(0, std::nullopt, rows);
    select_first_row();
    gui::pump_step();

    RankingRunHooks run;
    run.feed.client = [this]() -> net::HttpClient& { return *IdHTTP1; };
    run.feed.replace_client = [this] {
      IdHTTP1 = std::make_unique<net::HttpClient>(
          replacement_ranking_settings(deploy(), timings_.ranking_read_timeout_ms));
    };
    // The walks have work of their own between steps: events without a pause.
    run.feed.pump = gui::pump_events;
    run.feed.stop = stop_flag.get_token();
    run.feed.kept = &kept_answers_;
    run.feed.scheduled = watch_ && watch_->scheduled_run();
    // The eight feeds side by side, each on a client made as IdHTTP1 is.
    run.new_client = [this] { return std::make_unique<net::HttpClient>(IdHTTP1->settings()); };
    run.wait = gui::pumped_wait();
    run.before_feed = [this, &recorder](const RankingFeed& feed) {
      set_page(static_cast<int>(feed.number));
      writable_[feed.number] = true;
      recorder.start(feed.number);
    };
    run.on_title = [this](const RankingFeed& feed, const common::Text& title) {
      list_box(feed.number)->addItem(gui::to_q(title));
    };
    run.after_feed = [this, &recorder, &finished](const RankingFeed& feed,
                                                  const FeedResult& result) {
      finished[feed.number] = result.outcome != FeedOutcome::Stopped;
      record_feed(recorder, feed, result);
      select_first(list_box(feed.number));
    };
    collect_rankings(deploy(), *XMLDocument1, run);
  }
  // A stopped or closed run reports what it reached; the sources after it stay "中断".
  last_run_report_ = recorder.finish_run();
  has_run_report_ = true;
  // Not one source could be read (no network): every list comes back as it was, marks
  // included, and the watch list does not hear of the run.
  const bool nothing_fetched = !closing() && last_run_report_.all_failed();
  if (closing() || nothing_fetched) {
    for (std::size_t page = 0; page <= kRankingListCount; ++page) {
      if (finished[page] && !nothing_fetched) continue;
      if (page == 0) {
        show_hot_trends(kept_before.hot_trends);
        kept_.hot_trends = kept_before.hot_trends;
      } else {
        show_ranking(page, kept_before.ranking[page - 1]);
        kept_.ranking[page - 1] = kept_before.ranking[page - 1];
      }
      writable_[page] = writable_before[page];
    }
    // On the way out no one is left to read it.
    if (closing()) return;
  }
  ui->bReport->setEnabled(true);
  if (nothing_fetched) {
    show_new_marks(marks_before);
    last_run_report_.notes.push_back(kNothingFetchedMessage);
    refresh_report_dialog();
    if (announce) message(QString::fromUtf8(kNothingFetchedMessage));
    return;
  }
  mark_new_entries(before);
  if (watch_) watch_->after_run(watch_entries(before, lists(), captions()), last_run_report_);
  refresh_report_dialog();
  if (!announce) return;
  message(QString::fromUtf8(stop_flag.stop_requested() ? kRunStoppedMessage : kRunDoneMessage));
}

void TfrmMain::refresh_report_dialog() {
  if (gui::SourceReportDialog* open = gui::source_report_dialog(this); open && open->isVisible())
    open->set_report(last_run_report_);
}

const gui::WatchNotices::Outcome& TfrmMain::watch_outcome() const {
  static const gui::WatchNotices::Outcome kNone;
  return watch_ ? watch_->outcome() : kNone;
}

void TfrmMain::bReportClick() {
  if (!has_run_report_) return;
  gui::show_source_report(this, last_run_report_);
}

TfrmMain::PageMarks TfrmMain::new_marks() const {
  PageMarks marks;
  const QAbstractItemModel* trends = ui->LvGT->model();
  for (int r = 0; r < trends->rowCount(); ++r)
    marks[0].push_back(gui::is_new_entry(trends->index(r, 0)));
  for (std::size_t n = 0; n < kRankingListCount; ++n) {
    const QAbstractItemModel* list = list_boxes_[n]->model();
    for (int r = 0; r < list->rowCount(); ++r)
      marks[n + 1].push_back(gui::is_new_entry(list->index(r, 0)));
  }
  return marks;
}

void TfrmMain::show_new_marks(const PageMarks& marks) {
  auto at = [](const std::vector<bool>& m, int r) {
    return static_cast<std::size_t>(r) < m.size() && m[static_cast<std::size_t>(r)];
  };
  for (int r = 0; r < ui->LvGT->topLevelItemCount(); ++r)
    gui::set_new_entry(ui->LvGT->topLevelItem(r), at(marks[0], r));
  for (std::size_t n = 0; n < kRankingListCount; ++n) {
    QListWidget* box = list_boxes_[n];
    for (int r = 0; r < box->count(); ++r) gui::set_new_entry(box->item(r), at(marks[n + 1], r));
  }
}

void TfrmMain::mark_new_entries(const HeatLists& before) {
  const HeatLists now = lists();
  auto keywords = [](const HeatLists& l) {
    std::vector<common::Text> out;
    out.reserve(l.hot_trends.size());
    for (const HotTrendRow& row : l.hot_trends) out.push_back(row.keyword);
    return out;
  };
  const std::vector<common::Text> trends_now = keywords(now);
  const std::vector<bool> trends_new = heatlist::new_entries(keywords(before), trends_now);
  for (int r = 0; r < ui->LvGT->topLevelItemCount(); ++r)
    gui::set_new_entry(ui->LvGT->topLevelItem(r), trends_new[static_cast<std::size_t>(r)]);
  new_entries_[0] = flagged(trends_now, trends_new);
  for (std::size_t n = 0; n < kRankingListCount; ++n) {
    const std::vector<bool> fresh = heatlist::new_entries(before.ranking[n], now.ranking[n]);
    QListWidget* box = list_boxes_[n];
    for (int r = 0; r < box->count(); ++r)
      gui::set_new_entry(box->item(r), fresh[static_cast<std::size_t>(r)]);
    new_entries_[n + 1] = flagged(now.ranking[n], fresh);
  }
}

void TfrmMain::ensure_browser() {
  if (WebBrowser1) return;
  WebBrowser1 = new gui::Browser(browser_panel);
  WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
}

void TfrmMain::main_proc2() {
  if (!WaitNavigate(hot_trends_page_)) return;
  std::vector<gui::BrowserElement> elements;
  try {
    elements = WebBrowser1->elements(QStringLiteral("a"),
                                     {QStringLiteral("onclick"), QStringLiteral("href")}, true);
  } catch (const gui::BrowserError&) {
    // No document, or it did not answer: the table stays empty.
    page_failure_ = report::Failure::PageNotLoaded;
    return;
  }
  std::vector<Anchor> anchors;
  anchors.reserve(elements.size());
  auto text = [](const std::optional<QString>& v) -> std::optional<std::string> {
    if (!v) return std::nullopt;
    return v->toStdString();
  };
  for (const gui::BrowserElement& e : elements) {
    const auto at = [&](std::size_t i) {
      return i < e.attributes.size() ? text(e.attributes[i]) : std::nullopt;
    };
    anchors.push_back({at(0), at(1), e.inner_html.toStdString()});
  }
  scrape_anchors(anchors, gui::pump_step, stop_flag.get_token(),
                 [this](const HotTrendRow& row) { add_hot_trend_row(row); });
}

bool TfrmMain::WaitNavigate(const QString& address) {
  nav_done = false;
  nav_timeout = false;
  nav_failed_ = false;
  ensure_browser();
  TimerTimeout->start(timings_.navigate_timeout_ms);
  const QMetaObject::Connection completed =
      connect(WebBrowser1, &gui::Browser::navigate_complete, this,
              [this] { WebBrowser1NavigateComplete2(); });
  const QMetaObject::Connection failed =
      connect(WebBrowser1, &gui::Browser::navigate_error, this, [this] { nav_failed_ = true; });
  auto detach = [&] {
    disconnect(completed);
    disconnect(failed);
    TimerTimeout->stop();
  };
  WebBrowser1->set_silent(true);
  if (!WebBrowser1->navigate(address)) {
    detach();
    page_failure_ = report::Failure::PageNotLoaded;
    stop_flag.request_stop();
    return false;
  }
  // A page that could not be loaded at all ends the wait as the time-out would.
  const auto given_up = [this] { return nav_timeout || nav_failed_; };
  gui::pump_until([&] { return nav_done || given_up(); }, gui::Deadline::never(),
                  stop_flag.get_token());
  detach();
  if (nav_timeout)
    page_failure_ = report::Failure::TimedOut;
  else if (nav_failed_)
    page_failure_ = report::Failure::PageNotLoaded;
  if (given_up() || stop_flag.stop_requested()) return false;
  // The page's scripts get their time.
  gui::pump_until({}, gui::Deadline::in(std::chrono::milliseconds(timings_.settle_ms)),
                  stop_flag.get_token());
  return !stop_flag.stop_requested();
}

void TfrmMain::WebBrowser1NavigateComplete2() {
  nav_done = true;
}

void TfrmMain::TimerTimeoutTimer() {
  TimerTimeout->stop();
  nav_timeout = true;
}

}  // namespace heatlist
