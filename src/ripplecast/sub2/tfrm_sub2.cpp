#include "ripplecast/sub2/tfrm_sub2.h"

#include <algorithm>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include "gui/app_setup.h"
#include "gui/browser/browser.h"
#include "gui/qtext.h"
#include "gui/wait_pump.h"
#include "ripplecast/tcb_edit_ex.h"
#include "ui_tfrm_sub2.h"

namespace ripplecast {

namespace {

// Outer size 564 x 512 on a desktop with the usual frame; the client area is what Qt sizes.
constexpr int kClientWidth = 548;
constexpr int kOuterWidth = 564;
constexpr int kOuterHeight = 512;
constexpr int kPanelHeight = 49;

}  // namespace

TfrmSub2::TfrmSub2(const common::Text& home_url, QWidget* parent, Sub2Timings timings)
    : QWidget(parent, Qt::Window),
      ui(std::make_unique<Ui::TfrmSub2>()),
      home_url_(home_url),
      timings_(timings) {
  ui->setupUi(this);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(kOuterWidth / 2, kOuterHeight / 2));
  }
  WebBrowser1 = ui->WebBrowser1;
  TimerTimeout = new QTimer(this);
  TimerTimeout->setObjectName(QStringLiteral("TimerTimeout"));
  TimerTimeout->setSingleShot(true);
  TimerTimeout->setTimerType(Qt::PreciseTimer);  // a coarse timer may end a wait early
  TimerTimeout->setInterval(timings_.timeout_ms);
  place_controls();

  connect(ui->bBack, &QToolButton::clicked, this, [this] { bBackClick(); });
  connect(ui->bGo, &QToolButton::clicked, this, [this] { bGoClick(); });
  connect(ui->bRef, &QToolButton::clicked, this, [this] { bRefClick(); });
  connect(ui->bStop, &QToolButton::clicked, this, [this] { bStopClick(); });
  connect(TimerTimeout, &QTimer::timeout, this, [this] { TimerTimeoutTimer(); });
  connect(WebBrowser1, &gui::Browser::navigate_error, this, [this] {
    nav_failed_ = true;
    page_failed_ = true;
  });
  connect(WebBrowser1, &gui::Browser::navigate_complete, this, [this] { ++page_loads_; });
  choose_navigation_complete();
}

// Defined here because unique_ptr can delete Ui::TfrmSub2 only where that type is complete.
TfrmSub2::~TfrmSub2() = default;

void TfrmSub2::place_controls() {
  const int w = width();
  // At width 548 the box is 438 wide and ends at 499, with the buttons at 500 and 524; at 648 it
  // is 538 wide and they move to 600 and 624.
  ui->Panel5->setGeometry(0, 0, w, kPanelHeight);
  // The address box stretches; the right-hand buttons keep their distance from the edge.
  ui->eURL->setGeometry(61, 15, std::max(0, w - 61 - (kClientWidth - 499)), 18);
  ui->bRef->move(w - (kClientWidth - 500), 12);
  ui->bStop->move(w - (kClientWidth - 524), 12);
  WebBrowser1->setGeometry(0, kPanelHeight, w, std::max(0, height() - kPanelHeight));
}

void TfrmSub2::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place_controls();
}

void TfrmSub2::showEvent(QShowEvent* event) {
  // Showing the window starts a flow of operations.
  WebBrowser1->clear_abort();
  QWidget::showEvent(event);
  gui::clear_system_title(this);  // no title text, not the program's
}

void TfrmSub2::closeEvent(QCloseEvent* event) {
  // Closing only hides the window, as a secondary window's close does; the flow that runs in
  // it goes on. Only the main window's close ends the flow (through abort_waits).
  QWidget::closeEvent(event);
}

void TfrmSub2::abort_waits() {
  WebBrowser1->abort_waits();
}

bool TfrmSub2::aborted() const {
  return WebBrowser1->aborted();
}

void TfrmSub2::choose_navigation_complete() {
  // Its own old connection goes too, otherwise choosing the same mode twice would run the handler
  // twice per event.
  disconnect(document_connection_);
  disconnect(navigate_connection_);
  navigate_connection_ = connect(WebBrowser1, &gui::Browser::navigate_complete, this,
                                 [this](const QUrl& a) { WebBrowser1NavigateComplete2(a); });
  mode_ = Completion::Navigation;
}

// Has to be called again before each further document wait, because the handler detaches itself
// after one event.
void TfrmSub2::choose_document_complete() {
  disconnect(navigate_connection_);
  disconnect(document_connection_);
  document_connection_ = connect(WebBrowser1, &gui::Browser::document_complete, this,
                                 [this](const QUrl& a) { WebBrowser1DocumentComplete(a); });
  mode_ = Completion::Document;
}

void TfrmSub2::WebBrowser1NavigateComplete2(const QUrl& address) {
  ui->eURL->setText(address.toString());
  nav_done_ = true;
}

void TfrmSub2::WebBrowser1DocumentComplete(const QUrl& address) {
  ui->eURL->setText(address.toString());
  // Only the first document-complete after the mode was chosen counts.
  disconnect(document_connection_);
  nav_done_ = true;
}

void TfrmSub2::WebBrowser1DownloadComplete() {
  download_done_ = true;
}

void TfrmSub2::TimerTimeoutTimer() {
  TimerTimeout->stop();
  nav_timeout_ = true;
}

void TfrmSub2::bBackClick() {
  WebBrowser1->back();
}
void TfrmSub2::bGoClick() {
  WebBrowser1->forward();
}
void TfrmSub2::bRefClick() {
  WebBrowser1->reload();
}
void TfrmSub2::bStopClick() {
  WebBrowser1->stop();
}

void TfrmSub2::start_timer() {
  TimerTimeout->setInterval(timings_.timeout_ms);
  TimerTimeout->start();
}

// There is no condition to wait for, so reaching the deadline is the normal end and gives true.
bool TfrmSub2::pause(int ms) {
  return gui::pump_until({}, gui::Deadline::in(std::chrono::milliseconds(ms)),
                         WebBrowser1->stop_token()) != gui::WaitEnd::Stopped;
}

// The flag's address tells the kind of wait. A reload wait ignores nav_failed_, which WaitRefresh
// does not clear and which may still be set from an earlier navigation.
bool TfrmSub2::wait_loop(const bool* flag) {
  // A main-frame load that failed brings no completion: no need to sit out the time-out.
  const bool watch_failure = flag == &nav_done_;
  const auto given_up = [&] { return nav_timeout_ || (watch_failure && nav_failed_); };
  // No deadline is needed here because TimerTimeout, started by the caller, sets nav_timeout_
  // while events are pumped.
  const gui::WaitEnd end = gui::pump_until([&] { return *flag || given_up(); },
                                           gui::Deadline::never(), WebBrowser1->stop_token());
  TimerTimeout->stop();
  // Checked again after the pump, so a time-out or a failed load wins even if the flag was set in
  // the same step.
  if (end == gui::WaitEnd::Stopped || given_up() || aborted()) return false;
  return pause(timings_.settle_ms);
}

bool TfrmSub2::WaitNavigate(const common::Text& url) {
  // Cleared before the navigation starts, so that results of an earlier wait cannot end this one
  // and early events are not lost.
  nav_done_ = false;
  nav_timeout_ = false;
  nav_failed_ = false;
  if (aborted()) return false;
  start_timer();
  WebBrowser1->set_silent(true);
  if (!WebBrowser1->navigate(gui::to_q(url))) {
    TimerTimeout->stop();
    return false;
  }
  return wait_loop(&nav_done_);
}

bool TfrmSub2::WaitRefresh() {
  download_done_ = false;
  nav_timeout_ = false;
  if (aborted()) return false;
  // Connected for this one reload only, so downloads finishing at other times do not touch the
  // flag.
  download_connection_ = connect(WebBrowser1, &gui::Browser::download_complete, this,
                                 [this] { WebBrowser1DownloadComplete(); });
  start_timer();
  WebBrowser1->set_silent(true);
  if (!WebBrowser1->reload()) {
    disconnect(download_connection_);
    TimerTimeout->stop();
    return false;
  }
  const bool ok = wait_loop(&download_done_);
  disconnect(download_connection_);
  return ok;
}

common::Text TfrmSub2::GetSource() {
  return gui::from_q(WebBrowser1->html());
}

void TfrmSub2::AutoInput(const common::Text& tag, const common::Text& type,
                         const common::Text& value, const common::Text& field_name) {
  const QString qtag = gui::to_q(tag);
  const QString qtype = gui::to_q(type);
  const QString qname = gui::to_q(field_name);
  const QString qvalue = gui::to_q(value);
  // The checks below rely on the order asked for here: attribute 0 is the type, attribute 1 the
  // name. Every element matching both gets the value; without a match nothing happens.
  const auto elements =
      WebBrowser1->elements(qtag, {QStringLiteral("type"), QStringLiteral("name")}, false);
  for (const gui::BrowserElement& e : elements) {
    if (e.attributes[0] == qtype && e.attributes[1] == qname)
      WebBrowser1->set_attribute(qtag, e.index, QStringLiteral("value"), qvalue);
  }
}

bool TfrmSub2::WaitClickA(const common::Text& tag, const common::Text& class_name, int mode) {
  const QString qtag = gui::to_q(tag);
  const QString qclass = gui::to_q(class_name);
  int index = -1;
  for (const gui::BrowserElement& e : WebBrowser1->elements(qtag, {}, false)) {
    // The whole class string must be equal, so an element with one more class does not match; the
    // first match wins.
    if (e.class_name == qclass) {
      index = e.index;
      break;
    }
  }
  if (index < 0) return false;
  // Mode 1 is for clicks that load no page, such as opening a menu: it waits for no browser event,
  // just the short pause.
  if (mode == 1) {
    if (!WebBrowser1->click(qtag, index)) return false;
    return pause(timings_.menu_settle_ms);
  }
  nav_done_ = false;
  nav_timeout_ = false;
  nav_failed_ = false;
  start_timer();
  if (!WebBrowser1->click(qtag, index)) {
    TimerTimeout->stop();
    return false;
  }
  const bool ok = wait_loop(&nav_done_);
  // In navigation mode this detaches the handler, so a completion mode must be chosen again before
  // the next navigation wait. In document mode it has no effect.
  disconnect(navigate_connection_);
  return ok;
}

// Finds the element by exact id. Unlike WaitClickA it leaves the navigation handler attached, so
// in that mode another wait can follow directly.
bool TfrmSub2::WaitClick2(const common::Text& tag, const common::Text& id) {
  const QString qtag = gui::to_q(tag);
  const QString qid = gui::to_q(id);
  int index = -1;
  for (const gui::BrowserElement& e : WebBrowser1->elements(qtag, {}, false)) {
    if (e.id == qid) {
      index = e.index;
      break;
    }
  }
  if (index < 0) return false;
  nav_done_ = false;
  nav_timeout_ = false;
  nav_failed_ = false;
  start_timer();
  if (!WebBrowser1->click(qtag, index)) {
    TimerTimeout->stop();
    return false;
  }
  return wait_loop(&nav_done_);
}

bool TfrmSub2::open_for_user(const common::Text& url) {
  page_loads_seen_ = page_loads_;
  page_failed_ = false;
  if (aborted()) return false;
  WebBrowser1->set_silent(true);
  return WebBrowser1->navigate(gui::to_q(url));
}

AuthBrowser::Wait TfrmSub2::wait_next_page() {
  const gui::WaitEnd end = gui::pump_until(
      [this] { return page_loads_ != page_loads_seen_ || page_failed_ || !isVisible(); },
      gui::Deadline::never(), WebBrowser1->stop_token());
  if (end == gui::WaitEnd::Stopped || aborted()) return Wait::Aborted;
  if (page_loads_ != page_loads_seen_) {
    page_loads_seen_ = page_loads_;
    ui->eURL->setText(WebBrowser1->address());
    return Wait::Loaded;
  }
  if (page_failed_) {
    page_failed_ = false;
    return Wait::Failed;
  }
  return Wait::Closed;
}

QUrl TfrmSub2::page_address() const {
  return QUrl(WebBrowser1->address());
}

std::optional<QString> TfrmSub2::input_value(const QString& class_name) {
  try {
    for (const gui::BrowserElement& e :
         WebBrowser1->elements(QStringLiteral("input"), {QStringLiteral("value")}, false)) {
      if (!e.class_name.split(u' ', Qt::SkipEmptyParts).contains(class_name)) continue;
      return e.attributes.at(0);
    }
  } catch (const gui::BrowserError&) {
  }
  return std::nullopt;
}

void TfrmSub2::Log_Out() {
  choose_document_complete();
  if (!WaitNavigate(home_url_)) {
    choose_navigation_complete();
    return;
  }
  choose_navigation_complete();
  // The result is ignored: the source is read even when the reload fails or times out. The reload
  // waits for the download signal, so the completion mode does not matter to it.
  WaitRefresh();
  common::Text source;
  try {
    source = GetSource();
  } catch (const gui::BrowserError&) {
    // Navigation mode was restored above, so returning here leaves the window in its usual mode.
    return;
  }
  // The clicks' results do not matter, failures of the page included.
  try {
    // Both markers are looked up in the source read before any click, so if the page holds both,
    // both branches run.
    if (source.find("action=\"/logout\"") != common::Text::npos) {
      choose_document_complete();
      WaitClickA("a", "js-signout-button", 0);
      choose_navigation_complete();
    }
    if (source.find("data-nav=\"logout\"") != common::Text::npos) {
      // The menu is opened first, in mode 1, and document mode is chosen just before the click
      // that should load a page.
      WaitClickA("a", "dropdown-toggle js-dropdown-toggle", 1);
      choose_document_complete();
      WaitClickA("a", "js-signout-button", 0);
    }
  } catch (const gui::BrowserError&) {
  }
  // Reached after a caught browser error too, so later waits find navigation mode attached again.
  choose_navigation_complete();
}

}  // namespace ripplecast
