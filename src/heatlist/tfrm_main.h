#pragma once
// Heatlist's main window: nine lists on nine tabs (the hot-trends table and eight ranking lists),
// the run and action buttons, the two advertisement pictures and a browser that is never shown.
// The window owns its HTTP clients, XML parser, timers and the state the operations share; its
// outside world (dialogs, shell, program folder, deployment settings) comes in through the
// constructor.
#include <QLabel>
#include <QString>
#include <QWidget>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/deploy.h"
#include "common/maker.h"
#include "common/text.h"
#include "gui/click_label.h"
#include "heatlist/core/list_files.h"
#include "heatlist/core/ranking.h"

class QFrame;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTimer;
class QTreeWidget;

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

inline constexpr const char* kBuiltInTitle = "ヒートリスト「フレアボード」";
inline constexpr const char* kProfileMessage =
    "起動用環境ファイルが欠損しているか壊れているため起動できません.";
inline constexpr const char* kRunStoppedMessage = "中断しました.";
inline constexpr const char* kRunDoneMessage = "収集完了しました.";

// Fixed intervals of the window. Only tests pass shorter ones.
inline constexpr int kNavigateTimeoutMs = 60000;  // `TimerTimeout`
inline constexpr int kSettleMs = 3000;            // the page's scripts after the load

// A label or picture that acts on a click and, for keyboard users, on Enter or Space while

struct MainTimings {
  long ranking_read_timeout_ms = kRankingReadTimeoutMs;  // `IdHTTP1`
  long ad_read_timeout_ms = kOtherReadTimeoutMs;         // `IdHTTP2`
  long ping_read_timeout_ms = kOtherReadTimeoutMs;       // `IdHTTP3`
  long update_read_timeout_ms = kOtherReadTimeoutMs;     // `IdHTTP4`
  int navigate_timeout_ms = kNavigateTimeoutMs;
  int settle_ms = kSettleMs;
  common::HandOverTimings hand_over{};  // the companion program's hand-over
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

class TfrmMain : public QWidget {
  Q_OBJECT
 public:
  // Runs FormCreate. After it, quit_requested() tells whether the profile gate ended the
  // program; the window is then not to be shown.
  explicit TfrmMain(MainServices services, QWidget* parent = nullptr);
  // Runs FormDestroy.
  ~TfrmMain() override;

  bool quit_requested() const { return quit_requested_; }
  // True once a close was asked for while an operation still runs; it ends, then the window
  // closes.
  bool closing() const { return closing_; }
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
  void main_proc(const std::string& url, unsigned number);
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

  // The list box of a list number (1 to 8), or nullptr.
  QListWidget* list_box(unsigned number) const;

  // State shared by the operations.
  bool stop_flag = false;
  int aff_type = 0;
  common::Text aff_id;
  common::Text ad_img_url;
  common::Text ad_link_url;
  bool silent_check = false;
  bool nav_done = false;
  bool nav_timeout = false;

  // Controls, named as the window's components.
  QFrame* Panel1 = nullptr;
  gui::ClickLabel* Label7 = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QTreeWidget* LvGT = nullptr;
  QListWidget* ListBox1 = nullptr;
  QListWidget* ListBox2 = nullptr;
  QListWidget* ListBox3 = nullptr;
  QListWidget* ListBox4 = nullptr;
  QListWidget* ListBox5 = nullptr;
  QListWidget* ListBox6 = nullptr;
  QListWidget* ListBox7 = nullptr;
  QListWidget* ListBox8 = nullptr;
  QFrame* Panel3 = nullptr;
  QPushButton* b1 = nullptr;
  QPushButton* b2 = nullptr;
  QPushButton* bCopy = nullptr;
  QPushButton* SpeedButton1 = nullptr;
  QPushButton* SpeedButton2 = nullptr;
  QPushButton* bNews = nullptr;
  QFrame* Panel2 = nullptr;
  gui::ClickLabel* ImgAd1 = nullptr;
  gui::ClickLabel* ImgAd2 = nullptr;
  QPushButton* bEnd = nullptr;
  QWidget* browser_panel = nullptr;     // holds the browser; never shown
  gui::Browser* WebBrowser1 = nullptr;  // made when the first run starts
  QTimer* timStartUp = nullptr;
  QTimer* TimerTimeout = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Counts an operation that pumps (run, update check); a close asked for meanwhile waits for
  // the last one to end.
  class Busy {
   public:
    explicit Busy(TfrmMain& w);
    ~Busy();
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

   private:
    TfrmMain& w_;
  };

  void build_controls();
  void build_top_bar();
  void build_pages();
  void build_action_bar();
  void build_bottom_bar();
  void wire_handlers();
  // Runs one creation step; an error is shown and the sequence goes on.
  void step(const std::function<void()>& fn);
  void set_title(const QString& title);
  void set_page(int index);
  void ensure_browser();
  // One pump step of the window's long loops.
  void pump();
  // Pumps for ms, or less once stop_flag is set.
  void settle(int ms);
  void add_hot_trend_row(const HotTrendRow& row);
  HeatLists lists() const;
  void show_lists(const HeatLists& lists);
  static void select_first(QListWidget* box);
  void select_first_row();
  // Entries of the active page's list (keywords for page 0), all or only the selected ones.
  std::vector<common::Text> page_entries(bool selected_only) const;
  void copy_to_clipboard(const std::vector<common::Text>& entries);

  gui::Dialogs& dialogs_;
  gui::Shell& shell_;
  std::filesystem::path folder_;
  common::DeploySettings deploy_;
  MainTimings timings_;
  QString hot_trends_page_;
  std::filesystem::path profile_file_;

  std::unique_ptr<net::HttpClient> IdHTTP1;
  std::unique_ptr<net::HttpClient> IdHTTP2;
  std::unique_ptr<net::HttpClient> IdHTTP3;
  std::unique_ptr<net::HttpClient> IdHTTP4;
  std::unique_ptr<xml::XmlDocument> XMLDocument1;
  std::unique_ptr<gui::MakerServices> maker_;
  std::array<QListWidget*, kRankingListCount> list_boxes_{};  // ListBox1 .. ListBox8

  // Pages whose file is written at exit: not those whose file was there but unreadable at start,
  // until a run fills the list anew.
  std::array<bool, kRankingListCount + 1> writable_{true, true, true, true, true,
                                                    true, true, true, true};
  bool quit_requested_ = false;
  bool closing_ = false;
  bool collecting_ = false;
  bool nav_failed_ = false;  // the page could not be loaded at all
  int busy_ = 0;
  bool destroyed_ = false;
  bool placed_ = false;
};

}  // namespace heatlist
