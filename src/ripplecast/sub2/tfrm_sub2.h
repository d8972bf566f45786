#pragma once
// `TfrmSub2`: the browser window that the token flow drives. It navigates, waits for pages,
// reads the source, fills form fields, clicks elements and signs the Twitter web session out.
// Every wait keeps both windows alive by pump steps and ends after a time-out.
//
// Keyboard: Tab and Enter work inside the page by themselves with this engine, so the window
// needs no message relay of its own.
#include <QMetaObject>
#include <QUrl>
#include <QWidget>
#include <memory>

#include "common/text.h"
#include "ripplecast/auth_browser.h"
#include "ripplecast/token_browser.h"

class QTimer;

namespace gui {
class Browser;
}

namespace ripplecast {

namespace Ui {
class TfrmSub2;
}  // namespace Ui

// The time a wait gives the browser before it gives up (`TimerTimeout`).
inline constexpr int kBrowserWaitTimeoutMs = 60000;
// The pause after a completed wait, for the page's scripts.
inline constexpr int kBrowserSettleMs = 3000;
// The pause after opening a menu by a click.
inline constexpr int kMenuSettleMs = 1000;

struct Sub2Timings {
  int timeout_ms = kBrowserWaitTimeoutMs;
  int settle_ms = kBrowserSettleMs;
  int menu_settle_ms = kMenuSettleMs;
};

class TfrmSub2 : public QWidget, public TokenBrowser, public AuthBrowser {
  Q_OBJECT

 public:
  // home_url: the Twitter web site's root ("https://host/"), where `Log_Out` signs out.
  // Tests pass shorter timings.
  explicit TfrmSub2(const common::Text& home_url, QWidget* parent = nullptr,
                    Sub2Timings timings = {});
  ~TfrmSub2() override;

  // The completion modes: which browser event ends a wait. Choosing one detaches the other.
  // Navigation-complete stays attached; document-complete counts its first event only.
  enum class Completion { Navigation, Document };
  void choose_navigation_complete() override;
  void choose_document_complete() override;
  Completion completion_mode() const { return mode_; }

  bool WaitNavigate(const common::Text& url) override;
  bool WaitRefresh() override;
  // The current document's HTML (code page 932); empty without a document. Throws on failure.
  common::Text GetSource() override;
  void AutoInput(const common::Text& tag, const common::Text& type, const common::Text& value,
                 const common::Text& field_name) override;
  bool WaitClickA(const common::Text& tag, const common::Text& class_name, int mode);
  bool WaitClick2(const common::Text& tag, const common::Text& id) override;
  void Log_Out() override;

  // The program is closing: every wait ends at its next pump step and returns false, until the
  // window is shown again. Closing this window does the same.
  void abort_waits() override;

  // The Mastodon authorisation: the user's own pages, watched without a time-out.
  bool open_for_user(const common::Text& url) override;
  Wait wait_next_page() override;
  QUrl page_address() const override;
  std::optional<QString> input_value(const QString& class_name) override;

  bool nav_done() const { return nav_done_; }
  bool nav_timeout() const { return nav_timeout_; }
  bool download_done() const { return download_done_; }
  const Sub2Timings& timings() const { return timings_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void bBackClick();
  void bGoClick();
  void bRefClick();
  void bStopClick();
  void WebBrowser1NavigateComplete2(const QUrl& address);
  void WebBrowser1DocumentComplete(const QUrl& address);
  void WebBrowser1DownloadComplete();
  void TimerTimeoutTimer();

  void start_timer();
  // Pumps until *flag is set, the time-out passes, the load fails or the window aborts; then
  // the settle pause. True when *flag ended the wait.
  bool wait_loop(const bool* flag);
  // Pause by pump steps; false when aborted meanwhile.
  bool pause(int ms);
  bool aborted() const;
  void place_controls();

  std::unique_ptr<Ui::TfrmSub2> ui;     // the controls of tfrm_sub2.ui; eURL shows the address only
  gui::Browser* WebBrowser1 = nullptr;  // ui->WebBrowser1
  QTimer* TimerTimeout = nullptr;
  common::Text home_url_;
  Sub2Timings timings_;
  Completion mode_ = Completion::Navigation;
  QMetaObject::Connection navigate_connection_;
  QMetaObject::Connection document_connection_;
  QMetaObject::Connection download_connection_;
  bool nav_done_ = false;
  bool nav_timeout_ = false;
  bool download_done_ = false;
  bool nav_failed_ = false;
  // Pages loaded since the window was made, the count wait_next_page() has seen, and a page
  // that failed since.
  unsigned page_loads_ = 0;
  unsigned page_loads_seen_ = 0;
  bool page_failed_ = false;
};

}  // namespace ripplecast
