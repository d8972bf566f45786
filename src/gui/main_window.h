#pragma once
// What both main windows share: the busy count and the close it puts off, the creation steps
// with the profile gate, the version label and the placement on first show. A window derives
// from MainWindow and keeps only what is its own.
#include <QSize>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "common/deploy.h"
#include "common/profile.h"
#include "common/program_folder.h"
#include "gui/maker_services.h"

class QTimer;

namespace gui {

class ClickLabel;
class Dialogs;
class Shell;

inline constexpr const char* kProfileMessage =
    "起動用環境ファイルが欠損しているか壊れているため起動できません.";

// An installed copy that finds no distributor's file at all (common::missing_distribution_files):
// the profile message with the line naming the files and folders, then EndProgram with exit code
// 1, before any window or data file is made. Anything else is left to the window's gate.
void refuse_without_distribution(const common::ProgramFolder& place, Dialogs& dialogs);

// "Ver 4.07" for 407.
QString version_text(int version);

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  ~MainWindow() override;

  // After the creation steps: whether the profile gate closed the program; the window is then
  // not to be shown.
  bool quit_requested() const { return quit_requested_; }
  // True once a close was asked for while an operation runs; the operation ends, then the
  // window closes.
  bool closing() const { return closing_; }
  // The window's stop token: requested together with closing(). The window passes it to the
  // loops and waits of its operations, which then end at their next step.
  std::stop_token stop_token() const { return close_stop_.get_token(); }

  // Held by a long operation for its duration: a close meanwhile is put off and carried out
  // when the last one ends.
  class Busy {
   public:
    explicit Busy(MainWindow& window);
    ~Busy();
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

   private:
    MainWindow& window_;
  };
  // Whether an operation holds Busy.
  bool busy() const { return busy_ > 0; }
  // Closes the window for good ("終了", the updater's hand-over), also where a close would only
  // hide it (to the tray).
  void close_for_good();

  Dialogs& dialogs() const { return dialogs_; }
  Shell& shell() const { return shell_; }
  // The program folder (the executable's) and its deployment settings.
  const std::filesystem::path& folder() const { return folder_; }
  const common::DeploySettings& deploy() const { return deploy_; }

 protected:
  // outer_size: the window's size with its frame, given it on first show (centred on the
  // screen). The title is the built-in one until the profile gives another.
  MainWindow(Dialogs& dialogs, Shell& shell, std::filesystem::path folder,
             common::DeploySettings deploy, const QString& built_in_title, QSize outer_size,
             QWidget* parent);

  // One step of the window's creation or destruction: an error is shown in the general error
  // box and the sequence goes on.
  void step(const std::function<void()>& fn);
  // The creation sequence: the program folder becomes the working folder, then each step (an
  // error in one does not keep the next from running, so the gate is always decided), then
  // the profile gate. A closed gate shows the profile message and sets quit_requested().
  // Returns whether the gate passed.
  bool create(std::initializer_list<std::function<void()>> steps,
              const std::function<bool()>& gate);
  // The init.tbx to read; empty (the default): the one in the program folder. An installed
  // copy may read the package's.
  void set_profile_file(std::filesystem::path file) { profile_file_ = std::move(file); }
  // `get_idFile` of both windows: reads init.tbx (or takes what read_profile_file read of it
  // earlier); the window takes the title it names; a profile that is there but cannot be read
  // throws (its reason is then shown before the profile message).
  common::Profile read_gate_profile(common::ProfileLayout layout,
                                    std::optional<common::Profile> read = std::nullopt);
  // init.tbx read without touching the window: work that only a passed gate allows may start on
  // it early, and the gate is then decided on the same read.
  common::Profile read_profile_file(common::ProfileLayout layout) const;
  // The window's caption and the application title together.
  void set_title(const QString& title);
  // The version label: "Ver 4.07", read out so, a pointing hand and the update-check tip.
  static void show_version(ClickLabel* label, int version);
  // A plain message box: no icon, the application title as caption.
  void message(const QString& text);
  // The 1 ms one-shot timer whose tick does the start-up work once the window is on screen.
  QTimer* make_start_up_timer(const char* name);
  // Runs fn at the first idle moment after the window's first paint, or at the next one when it
  // has been painted already: work the window need not wait for before it shows.
  void when_painted(std::function<void()> fn);
  // The window's maker services: the update check closes the window for the updater, and a
  // close in progress ends the companion hand-over.
  std::unique_ptr<MakerServices> make_maker_services(MakerSettings settings,
                                                     MakerServices::ClientSource ping_client,
                                                     MakerServices::ClientSource update_client,
                                                     common::HandOverTimings timings = {});

  // Asked first by a close that is not for good: true when the window hid instead of closing.
  virtual bool hide_instead_of_closing() { return false; }
  // A close was put off: ask what runs to stop.
  virtual void stop_for_close() {}
  // The window really closes.
  virtual void closed() {}

  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  Dialogs& dialogs_;
  Shell& shell_;
  std::filesystem::path folder_;
  common::DeploySettings deploy_;
  std::filesystem::path profile_file_;
  QSize outer_size_;
  int busy_ = 0;
  bool closing_ = false;
  bool for_good_ = false;
  std::stop_source close_stop_;
  bool quit_requested_ = false;
  bool placed_ = false;
  bool painted_ = false;
  std::vector<std::function<void()>> after_paint_;
};

}  // namespace gui
