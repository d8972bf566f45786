#pragma once
// Heatlist's main window: nine lists on nine tabs (the hot-trends table and eight ranking lists),
// the run and action buttons, the two advertisement pictures and a browser that is never shown.
// The controls are laid out in tfrm_main.ui and reached through `ui`; the collection run is in
// collection.cpp. The window owns its HTTP clients, XML parser, timers and the state the
// operations share; its outside world (dialogs, shell, program folder, deployment settings)
// comes in through the constructor.
#include <QImage>
#include <QString>
#include <QWidget>
#include <array>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/deploy.h"
#include "common/maker.h"
#include "common/profile.h"
#include "common/text.h"
#include "gui/main_window.h"
#include "gui/watch/watch_support.h"
#include "heatlist/core/advert.h"
#include "heatlist/core/list_files.h"
#include "heatlist/core/ranking.h"
#include "heatlist/core/watch_entries.h"
#include "net/kept_answers.h"
#include "report/source_report.h"

class QListWidget;
class QTimer;

namespace net {
class HttpClient;
}  // namespace net
namespace xml {
class XmlDocument;
}  // namespace xml

namespace gui {
class Browser;
class Dialogs;
class MakerServices;
class Shell;
}  // namespace gui

namespace heatlist {

namespace Ui {
class TfrmMain;
}  // namespace Ui

inline constexpr const char* kBuiltInTitle = "ヒートリスト「フレアボード」";
inline constexpr const char* kProfileMessage = gui::kProfileMessage;
inline constexpr const char* kRunStoppedMessage = "中断しました.";
inline constexpr const char* kRunDoneMessage = "収集完了しました.";
// A run in which every source failed (no network): the lists stay as they were.
inline constexpr const char* kNothingFetchedMessage =
    "どの取得元からも取得できませんでした。リストは前回のままです。";

// Fixed intervals of the window. Only tests pass shorter ones.
inline constexpr int kNavigateTimeoutMs = 60000;  // `TimerTimeout`
inline constexpr int kSettleMs = 3000;            // the page's scripts after the load

struct MainTimings {
  long ranking_read_timeout_ms = kRankingReadTimeoutMs;  // `IdHTTP1`
  long ad_read_timeout_ms = kOtherReadTimeoutMs;         // `IdHTTP2`
  long ping_read_timeout_ms = kOtherReadTimeoutMs;       // `IdHTTP3`
  long update_read_timeout_ms = kOtherReadTimeoutMs;     // `IdHTTP4`
  int navigate_timeout_ms = kNavigateTimeoutMs;
  int settle_ms = kSettleMs;
  common::HandOverTimings hand_over{};  // the companion program's hand-over
  gui::WatchTimings watch{};            // notifications and automatic runs
};

struct MainServices {
  gui::Dialogs& dialogs;
  gui::Shell& shell;
  std::filesystem::path program_folder;  // where the data files live
  common::DeploySettings deploy;         // deploy.ini of that folder
  MainTimings timings{};
  // The page the hot-trends scrape loads; empty: the one the deployment's trends host serves.
  QString hot_trends_page{};
  // The init.tbx to read; empty: the one in the program folder. An installed copy may read the
  // package's.
  std::filesystem::path profile_file{};
};

class TfrmMain : public gui::MainWindow {
  Q_OBJECT
 public:
  // Runs FormCreate. After it, quit_requested() tells whether the profile gate ended the
  // program; the window is then not to be shown.
  explicit TfrmMain(MainServices services, QWidget* parent = nullptr);
  // Runs FormDestroy.
  ~TfrmMain() override;

  // True while a collection run is in progress.
  bool collecting() const { return collecting_; }
  // The page the scrape loads.
  const QString& hot_trends_page() const { return hot_trends_page_; }

  // Operations of the window.
  void FormCreate();
  void FormDestroy();
  void Dsp_form();
  void Load_List();
  void Save_List();
  bool get_idFile();
  void dsp_Ad1();
  void bEndClick();
  void PageControl1Change();
  void b1Click();
  void b2Click();
  void bWatchClick();
  // "取得状況": the last run's source report.
  void bReportClick();
  void main_proc2();
  bool WaitNavigate(const QString& address);
  void WebBrowser1NavigateComplete2();
  void TimerTimeoutTimer();
  void bCopyClick();
  void SpeedButton1Click();
  void SpeedButton2Click();
  void bNewsClick();
  void LvGTDblClick();
  void ImgAd1Click();
  void ImgAd2Click();
  void Label7Click();
  void timStartUpTimer();

  // The watch list, notifications and the tray; nullptr when the profile gate closed.
  gui::WatchSupport* watch() const { return watch_.get(); }
  // What the watch list made of the last run.
  const gui::WatchNotices::Outcome& watch_outcome() const;

  // The list box of a list number (1 to 8), or nullptr.
  QListWidget* list_box(unsigned number) const;

  // What the last run gave, as plain values: whether one has ended since start, each source's
  // outcome, and by page (0: the hot-trends keywords, N: list N) the entries that were not in
  // that list before the run.
  bool has_run_report() const { return has_run_report_; }
  const report::SourceReport& last_run_report() const { return last_run_report_; }
  const std::array<std::vector<common::Text>, kRankingListCount + 1>& new_entries() const {
    return new_entries_;
  }

  // State shared by the operations.
  // Requested by "中断" (and by a close) to end the collection run; the run's loops and waits
  // take its token.
  std::stop_source stop_flag;
  int aff_type = 0;
  common::Text aff_id;
  common::Text ad_img_url;
  common::Text ad_link_url;
  bool silent_check = false;
  bool nav_done = false;
  bool nav_timeout = false;

 protected:
  bool hide_instead_of_closing() override;
  void stop_for_close() override;
  void closed() override;

 private:
  // What the form cannot say: pixel font sizes, column widths, pictures, the browser's holder.
  void finish_controls();
  void wire_handlers();
  // The advertisement picture, fetched and decoded with `IdHTTP2`.
  struct AdPicture {
    AdOutcome outcome = AdOutcome::NotConfigured;
    QImage picture;
  };
  // Reads the profile for the gate and, when it will let the gate pass and names a picture,
  // starts the advertisement's fetch while the form is built: it is the first request of the
  // start, and dsp_Ad1 then only waits for it.
  void start_early_ad();
  void set_page(int index);
  // The collection run; an automatic one ends without its message (the notification tells).
  void collect(bool announce);
  ListCaptions captions() const;
  void ensure_browser();
  void add_hot_trend_row(const HotTrendRow& row);
  // The lists as the window shows them.
  HeatLists lists() const;
  // What Save_List writes: the lists shown, and the kept bytes of those that still show them.
  HeatLists lists_to_save() const;
  void show_lists(const HeatLists& lists);
  void show_hot_trends(const std::vector<HotTrendRow>& rows);
  void show_ranking(std::size_t number, const std::vector<common::Text>& lines);
  static void select_first(QListWidget* box);
  void select_first_row();
  // Entries of the active page's list (keywords for page 0), all or only the selected ones.
  std::vector<common::Text> page_entries(bool selected_only) const;
  void copy_to_clipboard(const std::vector<common::Text>& entries);

  std::unique_ptr<Ui::TfrmMain> ui;
  QWidget* browser_panel = nullptr;     // holds the browser; never shown
  gui::Browser* WebBrowser1 = nullptr;  // made when the first run starts
  QTimer* timStartUp = nullptr;
  QTimer* TimerTimeout = nullptr;
  MainTimings timings_;
  QString hot_trends_page_;

  std::unique_ptr<net::HttpClient> IdHTTP1;
  std::unique_ptr<net::HttpClient> IdHTTP2;
  std::unique_ptr<net::HttpClient> IdHTTP3;
  std::unique_ptr<net::HttpClient> IdHTTP4;
  // The ranking feeds' last answers, for the next run's conditional requests.
  net::KeptAnswers kept_answers_;
  // Uses IdHTTP2 until dsp_Ad1 takes it; declared after it, so it is waited for first.
  std::future<AdPicture> early_ad_;
  std::optional<common::Profile> profile_read_;  // until the gate takes it
  std::unique_ptr<xml::XmlDocument> XMLDocument1;
  std::unique_ptr<gui::MakerServices> maker_;
  std::array<QListWidget*, kRankingListCount> list_boxes_{};  // ListBox1 .. ListBox8
  std::unique_ptr<gui::WatchSupport> watch_;

  // Pages whose file is written at exit: not those whose file was there but unreadable at start,
  // until a run fills the list anew.
  std::array<bool, kRankingListCount + 1> writable_{true, true, true, true, true,
                                                    true, true, true, true};
  // The lists as loaded (or brought back after a closed run), byte for byte: a list that still
  // shows them is written back from here, so that bytes code page 932 cannot show survive.
  HeatLists kept_;
  bool collecting_ = false;
  bool switching_page_ = false;  // the window itself changes the page, not the user
  bool nav_failed_ = false;      // the page could not be loaded at all
  // Why the hot-trends page gave nothing in this run, if it failed.
  std::optional<report::Failure> page_failure_;
  // Gives each entry of the lists its "NEW" mark against the lists before the run.
  void mark_new_entries(const HeatLists& before);
  // Each page's "NEW" marks as shown, entry by entry, and the same put back.
  using PageMarks = std::array<std::vector<bool>, kRankingListCount + 1>;
  PageMarks new_marks() const;
  void show_new_marks(const PageMarks& marks);
  // An open "取得状況" dialog follows the last run's report.
  void refresh_report_dialog();
  bool has_run_report_ = false;
  report::SourceReport last_run_report_;
  std::array<std::vector<common::Text>, kRankingListCount + 1> new_entries_{};
  bool destroyed_ = false;
};

}  // namespace heatlist
