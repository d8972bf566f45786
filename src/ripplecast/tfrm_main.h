#pragma once
// Ripplecast's main window: the account fields, the keyword and tweet tabs, the affiliate
// banner and the close button. The controls are laid out in tfrm_main.ui and reached through
// `ui`; the window owns the HTTP clients and the state the operations share; its outside world
// (dialogs, shell, secret store, program folder, deployment settings) comes in through the
// constructor.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/deploy.h"
#include "common/text.h"
#include "gui/main_window.h"
#include "gui/watch/watch_support.h"
#include "net/kept_answers.h"
#include "report/source_report.h"
#include "ripplecast/account_settings.h"
#include "ripplecast/keywords/keyword_list.h"
#include "ripplecast/keywords/keyword_sources.h"
#include "ripplecast/keywords/list_change.h"
#include "ripplecast/mastodon/api.h"
#include "ripplecast/mastodon/entities.h"
#include "ripplecast/mastodon/status_length.h"
#include "ripplecast/sub2/tfrm_sub2.h"
#include "ripplecast/twitter/api_access.h"
#include "ripplecast/twitter/hosts.h"
#include "ripplecast/twitter/statuses.h"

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
class HistoryStore;
class PictureFetcher;
class KeywordCollator;
class HistoryView;
class TweetCounter;
class Signer;
class TweetPanels;
namespace Ui {
class TfrmMain;
}  // namespace Ui

inline constexpr const char* kBuiltInTitle = "ミルテオ　リプルキャスト";
inline constexpr const char* kProfileMessage = gui::kProfileMessage;
inline constexpr const char* kTmpFolder = "tmp";
// An extraction in which every feed failed (no network): it keeps the list it found.
inline constexpr const char* kNothingFetchedMessage =
    "どのフィードからも取得できませんでした。キーワード一覧は前回のままです。";

// Read time-outs of the clients and the browser window's waits; tests shorten them.
struct MainTimings {
  long api_read_timeout_ms = 15000;    // IdHTTP1
  long token_read_timeout_ms = 10000;  // IdHTTPAT
  long ping_read_timeout_ms = 15000;   // IdHTTP2
  Sub2Timings sub2{};                  // frmSub2
  gui::WatchTimings watch{};           // notifications and automatic runs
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

// What the window system sent while the window did not answer, a close above all, taken in
// (after a post held the window). The user's clicks and keys of that time are dropped, as a box
// over the window would drop them.
void take_in_window_events(QWidget* window);

class TfrmMain : public gui::MainWindow {
  Q_OBJECT
 public:
  // Runs FormCreate. After it, quit_requested() tells whether the profile gate closed the
  // program; the window is then not to be shown.
  explicit TfrmMain(MainServices services, QWidget* parent = nullptr);
  // Runs FormDestroy.
  ~TfrmMain() override;

  // Clients and services for the operations of the tweet tab.
  ApiClient& api_client() { return *IdHTTP1; }
  ApiClient& token_client() { return *IdHTTPAT; }
  net::HttpClient& ping_client() { return *IdHTTP2; }
  // The history window "履歴" while it is open, else null.
  HistoryView* history_window() const;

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
  // The last part of Read_ini: asks the secret store for the secrets (eATS, ePASS, the Mastodon
  // account's token and client secret) without waiting for it; each field takes the store's
  // value when it comes, unless it was changed meanwhile. Starts once, right after the first
  // paint, or earlier when called.
  void read_stored_secrets();
  // Until the store has answered for the secrets (its own wait bounds this), for what needs a
  // secret that has no field (the Mastodon token): the read started now if it was not yet, the
  // event loop running and the tweet tab's buttons disabled meanwhile. False when the window is
  // closing.
  bool await_stored_secrets();
  void Save_ini();
  void Load_List();
  void Save_List();
  bool get_idFile();
  void bEndClick();
  void bGetAllClick();
  void bWatchClick();
  // "取得状況": the last extraction's source report.
  void bReportClick();
  // "取得元の設定": the list of sources the extraction reads (sources.ini).
  void bSourcesClick();
  // Reads sources.ini at creation; a file that is there but cannot be read is reported and left
  // alone, and the built-in sources are read meanwhile.
  void Load_Sources();
  // The sources of the next extraction, in order (the switched-off ones included).
  const SourceList& sources() const { return sources_; }
  void LvItiranSelectItem(int row, bool selected);
  void SpeedButton6Click();
  void bSaveClick();
  // Opens the history window "履歴" on the keyword selected in LvItiran (raises it if open).
  void bHistoryClick();
  void lblVerClick();
  void Label8Click();
  void Label8MouseEnter();
  void Label8MouseLeave();
  void timerSupTimer();

  // The tweet tab and the token flow.
  // The token flow itself is `get_token` of ripplecast/token_flow.h.
  void bGetTokenClick();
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

  // The kind of account and the Mastodon side of the tweet tab (mastodon_tab.cpp).
  void cmbKindChange();
  void bAuthorizeClick();
  // Whether the account settings name a Mastodon account ("Mastodon" chosen).
  bool mastodon_chosen() const;

  // The watch list, notifications and the tray; nullptr when the profile gate closed.
  gui::WatchSupport* watch() const { return watch_.get(); }
  // What the watch list made of the last extraction.
  const gui::WatchNotices::Outcome& watch_outcome() const;
  // What the last extraction gave, as plain values: whether one has ended since start, each
  // feed's outcome, each row's "前回比" against the list shown before it, and the keywords
  // that are new or rose.
  bool has_run_report() const { return has_run_report_; }
  const report::SourceReport& last_run_report() const { return last_run_report_; }
  const std::vector<KeywordChange>& last_changes() const { return last_changes_; }
  const std::vector<common::Text>& risen_keywords() const { return risen_keywords_; }

  // State shared by the operations.
  int aff_type = 0;
  common::Text aff_id;
  common::Text dist_account;
  bool dist_followed = false;
  bool silent_check = false;

 protected:
  bool hide_instead_of_closing() override;
  void closed() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // What the form cannot say: pixel font sizes, packed pictures, edit masks, the list's look.
  void finish_controls();
  void wire_handlers();
  void set_row(int row, const common::Text& keyword, const common::Text& score);
  std::vector<KeywordRow> rows() const;
  // The rows, and beside them each row's change (none: the column stays empty).
  void set_rows(const std::vector<KeywordRow>& list,
                const std::vector<KeywordChange>& changes = {});
  void report(const std::vector<std::string>& errors);
  void wire_tweet_panels(TweetPanels* panels);
  AccountInputs account_inputs() const;
  // The secrets as the requests use them: whole, also where a field cannot hold all of one.
  common::Text token_secret() const;
  common::Text password() const;
  // Busy state of a retrieval around fn: account group and both buttons disabled, "検索中".
  void run_retrieval(const std::function<void()>& fn);
  // `main_proc` and `main_proc2` after their inputs are read: the request on a thread of its
  // own, then the panels cleared and filled with its statuses.
  void retrieve(std::function<Retrieval()> request);
  // What a search or mentions does on both kinds of account: `request` on a thread of its own,
  // answering the addresses of the pictures to show (at most a hundred), which are then fetched
  // four at a time while the window paints its busy state and clears the panels; then `show`
  // on the window's thread, which fills the panels with show_statuses.
  void retrieve_statuses(const std::function<std::vector<std::string>()>& request,
                         const std::function<void(PictureFetcher&)>& show);
  // The Japanese sentence of a search or mentions request that got no answer, if any.
  void tell_unanswered(const Retrieval& r);
  // Fills the panels one after another with their pictures from .\tmp; `dress` (if any) is
  // called with each slot's number once it is filled.
  void show_statuses(const std::vector<Status>& statuses, PictureFetcher& pictures,
                     const std::function<void(int)>& dress = {});
  net::HttpClient& picture_client();
  // The Mastodon side (mastodon_tab.cpp).
  void show_account_kind();
  void show_mastodon_account();
  bool mastodon_authorised() const;
  // The Mastodon account's secrets as the requests use them.
  std::string mastodon_token();
  std::string mastodon_client_secret();
  // Tells the user and answers false when no authorised account can be used.
  bool mastodon_ready();
  void mastodon_search();
  void mastodon_mentions();
  void mastodon_post();
  void mastodon_quote(int n);
  // The request through retrieve_statuses, its statuses shown as panels; a failure is told with
  // `what` could not be done.
  void retrieve_mastodon(std::function<mastodon::Fetch()> request, const char* what);
  mastodon::PostLimits mastodon_limits() const;
  // What a post of the box sends: its text (trim_spaces) and the status it quotes, if any.
  struct MastodonOutgoing {
    common::Text text;
    std::string quoted_id;
  };
  MastodonOutgoing mastodon_outgoing(const common::Text& memo) const;
  int mastodon_left(const QString& box) const;
  net::HttpClient& mastodon_client();
  // The keyword history of the program folder, opened (and pruned) at creation.
  void open_history();
  // Appends a completed extraction's list; the list is shown and kept whatever happens here.
  void record_run(const std::vector<KeywordRow>& list);
  // An open "取得状況" dialog follows the last extraction's report.
  void refresh_report_dialog();

  std::unique_ptr<Ui::TfrmMain> ui;
  TweetPanels* tweetPanels = nullptr;  // ui->sbTweet itself once tweet_panels() has made it
  QTimer* timerSup = nullptr;
  gui::SecretStore& secrets_;
  MainTimings timings_;
  AccountSettings account_;
  // The fields that show a kept secret.
  struct SecretField {
    gui::KeptSecret* secret;
    gui::SecretEdit edit;
  };
  std::vector<SecretField> secret_fields_;
  // The field of the secret of that name in the store.
  const gui::SecretEdit& secret_edit(const QString& name) const;
  // The last answer of every feed, for the next extraction's conditional requests.
  net::KeptAnswers kept_answers_;

  std::unique_ptr<ApiClient> IdHTTP1;
  std::unique_ptr<ApiClient> IdHTTPAT;
  std::unique_ptr<net::HttpClient> IdHTTP2;
  // The profile pictures' client, set up as IdHTTP1's client of the moment and made anew with
  // it; kept between searches, as that client is, for its connection.
  std::unique_ptr<net::HttpClient> picture_client_;
  unsigned picture_client_generation_ = 0;
  std::unique_ptr<xml::XmlDocument> XMLDocument1;
  std::unique_ptr<KeywordCollator> collator_;
  std::unique_ptr<gui::MakerServices> maker_;
  TwitterHosts hosts_;
  std::unique_ptr<Signer> signer_;
  std::unique_ptr<HistoryStore> history_;
  // The history window, while it is open, and the same object as the main window drives it.
  QPointer<QWidget> frmHistory_;
  HistoryView* history_view_ = nullptr;
  TweetCounter* tweetCounter_ = nullptr;  // owned by memTweet
  ApiClientAccess api_access_;
  std::function<std::unique_ptr<QWidget>(TfrmMain&)> sub2_factory_;
  std::unique_ptr<QWidget> sub2_;
  std::unique_ptr<gui::WatchSupport> watch_;

  SourceList sources_ = default_sources();
  bool sources_writable_ = true;       // sources.ini could be read at start (or was absent)
  std::string sources_problem_;        // why not
  bool list_writable_ = true;          // kwd.lst could be read at start (or was absent)
  std::vector<KeywordRow> list_rows_;  // the keyword list's rows as last loaded or extracted
  bool has_run_report_ = false;
  report::SourceReport last_run_report_;
  std::vector<KeywordChange> last_changes_;
  std::vector<common::Text> risen_keywords_;
  bool destroyed_ = false;
  bool secrets_pending_ = false;
  bool secrets_scheduled_ = false;

  // The Mastodon account as loaded and authorised, and its client (redirects refused: nothing
  // is sent on to another host with the token).
  MastodonConfig mastodon_;
  std::unique_ptr<net::HttpClient> mastodon_client_;
  // The secrets of an authorisation of this run; until one, the kept ones serve.
  struct MastodonSecretValues {
    std::string token;
    std::string client_secret;
  };
  std::optional<MastodonSecretValues> authorised_secrets_;
  // The statuses the panels show, while they are a Mastodon server's.
  std::vector<mastodon::StatusEntity> shown_mastodon_;
  // The panel the tweet box quotes: its status, and the text the quote put into the box.
  struct MastodonQuote {
    std::string status_id;
    common::Text box_text;
  };
  std::optional<MastodonQuote> quote_;
  // The post of the last click that did not go through: the same text again is the same post,
  // sent with the same Idempotency-Key.
  struct PendingPost {
    std::string text;
    std::string quoted_id;
    std::string key;
  };
  std::optional<PendingPost> pending_post_;
};

}  // namespace ripplecast
