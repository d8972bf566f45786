#pragma once
// Ripplecast's main window: the account fields, the keyword and tweet tabs, the affiliate
// banner and the close button. The window owns the HTTP clients and the state the operations
// share; its outside world (dialogs, shell, secret store, program folder, deployment settings)
// comes in through the constructor.
#include <QLabel>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "common/deploy.h"
#include "common/text.h"
#include "gui/click_label.h"
#include "ripplecast/account_settings.h"
#include "ripplecast/keywords/keyword_list.h"
#include "ripplecast/sub2/tfrm_sub2.h"
#include "ripplecast/twitter/api_access.h"
#include "ripplecast/twitter/hosts.h"
#include "ripplecast/twitter/statuses.h"

class QButtonGroup;
class QFrame;
class QGroupBox;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QStatusBar;
class QTabWidget;
class QTableWidget;
class QTimer;

namespace net {
class HttpClient;
}  // namespace net
namespace xml {
class XmlDocument;
}  // namespace xml

namespace gui {
class Dialogs;
class MakerServices;
class SecretStore;
class Shell;
}  // namespace gui

namespace ripplecast {

class ApiClient;
class KeywordCollator;
class Signer;
class TCBEditEx;
class TweetPanels;

inline constexpr const char* kBuiltInTitle = "ミルテオ　リプルキャスト";
inline constexpr const char* kProfileMessage =
    "起動用環境ファイルが欠損しているか壊れているため起動できません.";
inline constexpr const char* kTmpFolder = "tmp";

// Thrown by TfrmMain::pump() once the window is closing, so that a long operation unwinds.
// Not a std::exception: no handler on the way takes it for a failure of its own.
struct OperationCancelled {};

// Read time-outs of the clients and the browser window's waits; tests shorten them.
struct MainTimings {
  long api_read_timeout_ms = 15000;    // IdHTTP1
  long token_read_timeout_ms = 10000;  // IdHTTPAT
  long ping_read_timeout_ms = 15000;   // IdHTTP2
  Sub2Timings sub2{};                  // frmSub2
};

struct MainServices {
  gui::Dialogs& dialogs;
  gui::Shell& shell;
  gui::SecretStore& secrets;
  std::filesystem::path program_folder;  // where the data files live
  common::DeploySettings deploy;         // deploy.ini of that folder
  MainTimings timings{};
  // The init.tbx to read; empty: the one in the program folder. An installed copy may read the
  // package's.
  std::filesystem::path profile_file{};
};

class TfrmMain : public QWidget {
  Q_OBJECT
 public:
  // Runs FormCreate. After it, quit_requested() tells whether the profile gate closed the
  // program; the window is then not to be shown.
  explicit TfrmMain(MainServices services, QWidget* parent = nullptr);
  // Runs FormDestroy.
  ~TfrmMain() override;

  bool quit_requested() const { return quit_requested_; }
  // True while the window is closing and an operation still unwinds.
  bool closing() const { return closing_; }
  // The pump step the window's long loops use: pending events, 1 ms sleep; once the window is
  // closing it throws OperationCancelled so the loop unwinds.
  void pump();
  // Held by a long operation for its duration: a close meanwhile is put off (the operation's
  // pump steps throw OperationCancelled) and carried out when the last one ends.
  class Busy {
   public:
    explicit Busy(TfrmMain& window);
    ~Busy();
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

   private:
    TfrmMain& window_;
  };

  // Clients and services for the operations of the tweet tab.
  ApiClient& api_client() { return *IdHTTP1; }
  ApiClient& token_client() { return *IdHTTPAT; }
  net::HttpClient& ping_client() { return *IdHTTP2; }
  gui::Dialogs& dialogs() { return dialogs_; }
  gui::Shell& shell() { return shell_; }
  const common::DeploySettings& deploy() const { return deploy_; }
  const std::filesystem::path& program_folder() const { return folder_; }

  // The browser window of the token flow, made on first use (its engine starts only then):
  // a TfrmSub2 on the deployment's Twitter web site, or what an installed factory makes.
  void set_sub2_factory(std::function<std::unique_ptr<QWidget>(TfrmMain&)> factory) {
    sub2_factory_ = std::move(factory);
  }
  QWidget* frmSub2();
  // Whether the browser window has been made.
  bool sub2_made() const { return sub2_ != nullptr; }
  // The tweet panel view (the scroll box sbTweet with its hundred slots), made on first use;
  // nullptr in a build without the panel widgets.
  TweetPanels* tweet_panels();

  // Operations of the window.
  void FormCreate();
  void FormDestroy();
  void Dsp_Form();
  void Read_ini();
  // The last part of Read_ini: the token secret from the secret store into eATS. Runs once,
  // right after the first paint, or earlier when called.
  void load_token_secret();
  void Save_ini();
  void Load_List();
  void Save_List();
  bool get_idFile();
  void bEndClick();
  void bGetAllClick();
  void LvItiranSelectItem(int row, bool selected);
  void SpeedButton6Click();
  void bSaveClick();
  void lblVerClick();
  void Label8Click();
  void Label8MouseEnter();
  void Label8MouseLeave();
  void timerSupTimer();

  // The tweet tab and the token flow.
  void bGetTokenClick();
  void get_token(TfrmSub2& browser);
  void bKensakuClick();
  void bMKensakuClick();
  void main_proc();
  void main_proc2();
  void SBClear();
  void ImgClick(int n);
  void reTXTURLClick(const QString& link_text);
  void bRTClick(int n);
  void bPostClick();
  void SpeedButton1Click();

  // State shared by the operations.
  int aff_type = 0;
  common::Text aff_id;
  common::Text dist_account;
  bool dist_followed = false;
  bool silent_check = false;

  // Controls, named as the window's components.
  QFrame* Panel1 = nullptr;
  QLabel* Label1 = nullptr;
  gui::ClickLabel* lblVer = nullptr;
  QFrame* Panel4 = nullptr;
  QGroupBox* grpLOGIN = nullptr;
  QLabel* Label2 = nullptr;
  TCBEditEx* eID = nullptr;
  QLabel* Label3 = nullptr;
  TCBEditEx* ePASS = nullptr;
  QPushButton* bGetToken = nullptr;
  QLabel* Label4 = nullptr;
  TCBEditEx* eAT = nullptr;
  QLabel* Label5 = nullptr;
  TCBEditEx* eATS = nullptr;
  QLabel* imfDef = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheet1 = nullptr;
  QPushButton* bGetAll = nullptr;
  QLabel* lblSyori = nullptr;
  QLabel* lblIngKWD = nullptr;
  QTableWidget* LvItiran = nullptr;
  QPushButton* SpeedButton6 = nullptr;
  QPushButton* bSave = nullptr;
  QWidget* TabSheet2 = nullptr;
  QLabel* Label6 = nullptr;
  TCBEditEx* eKwd = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QRadioButton* rdoMode1 = nullptr;
  QRadioButton* rdoMode2 = nullptr;
  QPushButton* bKensaku = nullptr;
  QPushButton* bMKensaku = nullptr;
  QScrollArea* sbTweet = nullptr;
  TweetPanels* tweetPanels = nullptr;  // sbTweet itself once tweet_panels() has made it
  QPlainTextEdit* memTweet = nullptr;
  QPushButton* bPost = nullptr;
  QPushButton* SpeedButton1 = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QFrame* Panel2 = nullptr;
  QFrame* Panel6 = nullptr;
  QLabel* Image1 = nullptr;
  gui::ClickLabel* Label8 = nullptr;
  QFrame* Panel3 = nullptr;
  QPushButton* bEnd = nullptr;
  QTimer* timerSup = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void build_controls();
  void build_top_bar();
  void build_account_panel();
  void build_keyword_tab();
  void build_tweet_tab();
  void build_bottom_bars();
  void build_clickable_labels();
  void wire_handlers();
  // Runs one creation step; an error is shown and the sequence goes on.
  void step(const std::function<void()>& fn);
  void set_title(const QString& title);
  void set_row(int row, const common::Text& keyword, const common::Text& score);
  std::vector<KeywordRow> rows() const;
  void set_rows(const std::vector<KeywordRow>& list);
  void report(const std::vector<std::string>& errors);
  void wire_tweet_panels(TweetPanels* panels);
  AccountInputs account_inputs() const;
  // Busy state of a retrieval around fn: account group and both buttons disabled, "検索中".
  void run_retrieval(const std::function<void()>& fn);
  // Fills the panels one after another with their pictures from .\tmp.
  void show_statuses(const std::vector<Status>& statuses);
  // Between two blocking requests: pending events, and an unwind once the window is closing.
  void poll_close();
  void message(const QString& text);

  gui::Dialogs& dialogs_;
  gui::Shell& shell_;
  gui::SecretStore& secrets_;
  std::filesystem::path folder_;
  common::DeploySettings deploy_;
  MainTimings timings_;
  std::filesystem::path profile_file_;
  AccountSettings account_;

  std::unique_ptr<ApiClient> IdHTTP1;
  std::unique_ptr<ApiClient> IdHTTPAT;
  std::unique_ptr<net::HttpClient> IdHTTP2;
  std::unique_ptr<xml::XmlDocument> XMLDocument1;
  std::unique_ptr<KeywordCollator> collator_;
  std::unique_ptr<gui::MakerServices> maker_;
  TwitterHosts hosts_;
  std::unique_ptr<Signer> signer_;
  ApiClientAccess api_access_;
  std::function<std::unique_ptr<QWidget>(TfrmMain&)> sub2_factory_;
  std::unique_ptr<QWidget> sub2_;

  bool quit_requested_ = false;
  bool closing_ = false;
  int running_ = 0;            // operations in progress (Busy)
  bool list_readable_ = true;  // kwd.lst could be read at start (or was absent)
  bool destroyed_ = false;
  bool secret_pending_ = false;
  bool secret_scheduled_ = false;
  bool sized_ = false;
};

}  // namespace ripplecast
