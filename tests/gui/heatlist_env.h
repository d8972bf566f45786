#pragma once
// A temporary Heatlist program folder for window tests: deploy.ini for the stand-in services, a
// distribution profile, the recording dialogs and shell, and the window made from them.
#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/cipher.h"
#include "common/codepage.h"
#include "common/deploy.h"
#include "common/files.h"
#include "common/profile.h"
#include "gui/app_setup.h"
#include "gui/browser/browser.h"
#include "gui/click_label.h"
#include "gui/dialogs.h"
#include "gui/page_control.h"
#include "gui/shell.h"
#include "heatlist/hot_trends_view.h"
#include "heatlist/tfrm_main.h"
#include "support/controls.h"
#include "support/recording.h"
#include "support/services.h"

namespace hltest {

namespace fs = std::filesystem;
using testsupport::Services;

inline std::string sj(const char* utf8) {
  return common::utf8_to_cp932(utf8);
}
inline QString u(const char* utf8) {
  return QString::fromUtf8(utf8);
}
// A UTF-8 text as it reads back after a trip through code page 932.
inline QString q932(const char* utf8) {
  return QString::fromStdString(common::cp932_to_utf8(common::utf8_to_cp932(utf8)));
}

// Dialogs that also note the caption a box would really carry (the application title when the
// caller names none).
class Dialogs : public gui::RecordingDialogs {
 public:
  QStringList shown_captions;
  void message(QWidget* owner, const QString& text, gui::Icon icon,
               const QString& caption) override {
    shown_captions << (caption.isEmpty() ? gui::application_title() : caption);
    RecordingDialogs::message(owner, text, icon, caption);
  }
};

// A shell that can look at the folder when a process is asked for.
class Shell : public gui::RecordingShell {
 public:
  std::function<void()> on_start;
  bool start_process(const QString& program, const QStringList& args,
                     const QString& folder) override {
    if (on_start) on_start();
    return RecordingShell::start_process(program, args, folder);
  }
};

struct ProfileFields {
  int aff_type = 1;
  const char* aff_id = "hlaff01";
  const char* title = "ヒートリスト　テスト配布版";
  std::string ad_img_url;
  const char* ad_link_url = "http://ad.example.jp/landing?from=heatlist";
  bool matching_check = true;
};

inline int next_serial() {
  static int serial = 0;
  return ++serial;
}

struct Env {
  QTemporaryDir dir;
  fs::path folder;
  common::DeploySettings deploy;
  Dialogs dialogs;
  Shell shell;
  std::string tag;  // marks this folder's requests to the maker stand-in

  explicit Env(bool profile = true, const ProfileFields& fields = {}) {
    if (!dir.isValid()) throw std::runtime_error("no temporary folder");
    // The program folder sits one level down, so a test can tell that nothing was written
    // beside it (the temporary folder itself is private to this environment).
    folder = fs::path(dir.path().toStdString()) / "program";
    fs::create_directories(folder);
    Services::get().write_deploy(folder, "heatlist");
    deploy = common::load_deploy(folder / "deploy.ini");
    if (!deploy.loaded) throw std::runtime_error("deploy.ini not written");
    // The maker stand-in answers the update list from the address; a first line that is not a
    // number offers nothing, and the tag finds this folder's requests in the log.
    tag = "hl" + std::to_string(QCoreApplication::applicationPid()) + "x" +
          std::to_string(next_serial());
    set_update_list("100-" + tag);
    if (profile) write_profile(fields);
  }
  ~Env() {
    // The window makes the program folder the working folder; leave it before it goes.
    std::error_code ec;
    fs::current_path(fs::temp_directory_path(), ec);
  }
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

  // The first line of the update list the window will read.
  void set_update_list(const std::string& first_line) {
    deploy.maker_base_url = Services::get().base("maker_heatlist") + "/uplist/" + first_line;
  }
  std::string maker_path(const std::string& rest) const {
    return deploy.maker_base_url.substr(Services::get().base("maker_heatlist").size()) + rest;
  }

  void write_profile(const ProfileFields& fields) {
    common::Profile p;
    p.aff_type = fields.aff_type;
    p.aff_id = sj(fields.aff_id);
    p.check_char = fields.matching_check ? common::profile_check_char(p.aff_id) : "#";
    p.profile_title = sj(fields.title);
    p.ad_img_url = fields.ad_img_url;
    p.ad_link_url = sj(fields.ad_link_url);
    const std::string line = common::format_profile(p, common::ProfileLayout::Heatlist);
    put("init.tbx", common::Encode(line, testsupport::kTestKey, testsupport::kTestIv));
  }

  void put(const char* name, const std::string& bytes) const {
    common::write_file_atomic(folder / name, bytes);
  }
  std::string slurp(const char* name) const { return common::read_file(folder / name); }

  // Test time-outs: short enough for a quick run, long enough for the stand-ins.
  static heatlist::MainTimings quick() {
    heatlist::MainTimings t;
    t.ranking_read_timeout_ms = 5000;
    t.ad_read_timeout_ms = 5000;
    t.ping_read_timeout_ms = 5000;
    t.update_read_timeout_ms = 5000;
    t.navigate_timeout_ms = 10000;
    t.settle_ms = 1200;
    t.hand_over.settle = std::chrono::milliseconds(100);
    t.hand_over.bound = std::chrono::milliseconds(5000);
    return t;
  }

  std::unique_ptr<heatlist::TfrmMain> open(heatlist::MainTimings t = quick(),
                                           const QString& page = {}) {
    return std::make_unique<heatlist::TfrmMain>(
        heatlist::MainServices{dialogs, shell, folder, deploy, t, page});
  }

  // Requests the maker stand-in has seen from this folder since `mark`, by path end.
  size_t maker_requests(size_t mark, const std::string& rest) const {
    size_t n = 0;
    const std::string want = maker_path(rest);
    for (const auto& r : Services::get().requests_since(mark, "maker_heatlist"))
      if (r.at("path") == want) ++n;
    return n;
  }
};

// The main window's controls by their component names: ui(w).b1() as the window has ui->b1.
struct Form {
  const QObject* w;
  QFrame* Panel1() const { return testsupport::control<QFrame>(w, "Panel1"); }
  gui::ClickLabel* Label7() const { return testsupport::control<gui::ClickLabel>(w, "Label7"); }
  gui::PageControl* PageControl1() const {
    return testsupport::control<gui::PageControl>(w, "PageControl1");
  }
  heatlist::HotTrendsView* LvGT() const {
    return testsupport::control<heatlist::HotTrendsView>(w, "LvGT");
  }
  QListWidget* ListBox1() const { return testsupport::control<QListWidget>(w, "ListBox1"); }
  QListWidget* ListBox2() const { return testsupport::control<QListWidget>(w, "ListBox2"); }
  QListWidget* ListBox3() const { return testsupport::control<QListWidget>(w, "ListBox3"); }
  QListWidget* ListBox4() const { return testsupport::control<QListWidget>(w, "ListBox4"); }
  QListWidget* ListBox5() const { return testsupport::control<QListWidget>(w, "ListBox5"); }
  QListWidget* ListBox6() const { return testsupport::control<QListWidget>(w, "ListBox6"); }
  QListWidget* ListBox7() const { return testsupport::control<QListWidget>(w, "ListBox7"); }
  QListWidget* ListBox8() const { return testsupport::control<QListWidget>(w, "ListBox8"); }
  QFrame* Panel3() const { return testsupport::control<QFrame>(w, "Panel3"); }
  QPushButton* b1() const { return testsupport::control<QPushButton>(w, "b1"); }
  QPushButton* b2() const { return testsupport::control<QPushButton>(w, "b2"); }
  QPushButton* bWatch() const { return testsupport::control<QPushButton>(w, "bWatch"); }
  QPushButton* bReport() const { return testsupport::control<QPushButton>(w, "bReport"); }
  QPushButton* bCopy() const { return testsupport::control<QPushButton>(w, "bCopy"); }
  QPushButton* SpeedButton1() const { return testsupport::control<QPushButton>(w, "SpeedButton1"); }
  QPushButton* SpeedButton2() const { return testsupport::control<QPushButton>(w, "SpeedButton2"); }
  QPushButton* bNews() const { return testsupport::control<QPushButton>(w, "bNews"); }
  QFrame* Panel2() const { return testsupport::control<QFrame>(w, "Panel2"); }
  gui::ClickLabel* ImgAd1() const { return testsupport::control<gui::ClickLabel>(w, "ImgAd1"); }
  gui::ClickLabel* ImgAd2() const { return testsupport::control<gui::ClickLabel>(w, "ImgAd2"); }
  QPushButton* bEnd() const { return testsupport::control<QPushButton>(w, "bEnd"); }
  QWidget* browser_panel() const { return testsupport::control<QWidget>(w, "WebPanel"); }
  QTimer* timStartUp() const { return testsupport::control<QTimer>(w, "timStartUp"); }
  QTimer* TimerTimeout() const { return testsupport::control<QTimer>(w, "TimerTimeout"); }
  // Made when the first run starts: nullptr before.
  gui::Browser* WebBrowser1() const {
    return testsupport::made_control<gui::Browser>(w, "WebBrowser1");
  }
};
template <typename W>
Form ui(const W& w) {
  return {testsupport::window_of(w)};
}

inline QStringList rows_of(const QListWidget* box) {
  QStringList out;
  for (int r = 0; r < box->count(); ++r) out << box->item(r)->text();
  return out;
}

inline QStringList column_of(const QTreeWidget* view, int c) {
  QStringList out;
  for (int r = 0; r < view->topLevelItemCount(); ++r) out << view->topLevelItem(r)->text(c);
  return out;
}

inline QList<int> selected_rows(const QListWidget* box) {
  QList<int> out;
  for (int r = 0; r < box->count(); ++r)
    if (box->item(r)->isSelected()) out << r;
  return out;
}

inline QList<int> selected_rows(const QTreeWidget* view) {
  QList<int> out;
  for (int r = 0; r < view->topLevelItemCount(); ++r)
    if (view->topLevelItem(r)->isSelected()) out << r;
  return out;
}

// Files of the folder whose name starts with `prefix`.
inline std::vector<std::string> files_starting(const fs::path& folder, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) == 0) out.push_back(name);
  }
  return out;
}

}  // namespace hltest
