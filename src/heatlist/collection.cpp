// The collection run of Heatlist's main window: the hot-trends page in the hidden browser, then
// the eight ranking feeds.
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>

#include "gui/browser/browser.h"
#include "gui/dialogs.h"
#include "gui/qtext.h"
#include "gui/wait_pump.h"
#include "heatlist/core/hot_trends.h"
#include "heatlist/core/ranking.h"
#include "heatlist/tfrm_main.h"
#include "net/http_client.h"
#include "xml/xml_document.h"

namespace heatlist {

void TfrmMain::b2Click() {
  stop_flag.request_stop();
}

void TfrmMain::b1Click() {
  if (collecting_) return;
  Busy busy(*this);
  collecting_ = true;
  LvGT->clear();
  for (QListWidget* box : list_boxes_) box->clear();
  set_page(0);
  b1->setEnabled(false);
  b2->setEnabled(true);
  stop_flag = std::stop_source();
  if (WebBrowser1) WebBrowser1->clear_abort();
  // Back to idle however the run ends.
  struct Idle {
    TfrmMain& w;
    ~Idle() {
      w.b1->setEnabled(true);
      w.b2->setEnabled(false);
      w.set_page(0);
      w.collecting_ = false;
    }
  };
  {
    const Idle idle{*this};
    // Lists the run has filled anew are written at exit, whatever their file held.
    writable_[0] = true;
    main_proc2();
    select_first_row();
    gui::pump_step();
    for (const RankingFeed& feed : ranking_feeds()) {
      if (stop_flag.stop_requested()) break;
      set_page(static_cast<int>(feed.number));
      writable_[feed.number] = true;
      main_proc(ranking_feed_url(feed, deploy()), feed.number);
      select_first(list_box(feed.number));
      gui::pump_step();
    }
  }
  // On the way out no one is left to read it.
  if (closing()) return;
  dialogs().message(
      this, QString::fromUtf8(stop_flag.stop_requested() ? kRunStoppedMessage : kRunDoneMessage),
      gui::Icon::None, QString());
}

void TfrmMain::main_proc(const std::string& url, unsigned number) {
  QListWidget* box = list_box(number);
  if (!box) return;
  FeedHooks hooks;
  hooks.client = [this]() -> net::HttpClient& { return *IdHTTP1; };
  hooks.replace_client = [this] {
    IdHTTP1 = std::make_unique<net::HttpClient>(
        replacement_ranking_settings(deploy(), timings_.ranking_read_timeout_ms));
  };
  hooks.pump = gui::pump_step;
  hooks.stop = stop_flag.get_token();
  hooks.on_title = [box](const common::Text& title) { box->addItem(gui::to_q(title)); };
  read_ranking_feed(url, *XMLDocument1, hooks);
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
    stop_flag.request_stop();
    return false;
  }
  // A page that could not be loaded at all ends the wait as the time-out would.
  const auto given_up = [this] { return nav_timeout || nav_failed_; };
  gui::pump_until([&] { return nav_done || given_up(); }, gui::Deadline::never(),
                  stop_flag.get_token());
  detach();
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
