#pragma once
// The tray icon of a main window and its automatic runs: a menu to show the window, run now,
// choose automatic runs (off, every 30, 60 or 180 minutes, kept in schedule.ini) and quit. It
// exists only where the desktop has a system tray.
#include <QObject>
#include <QPointer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class QWidget;

namespace gui {

class Notifier;

struct ScheduleTimings {
  // Length of one scheduled minute; tests shorten it.
  std::chrono::milliseconds minute{60'000};
};

struct TrayHooks {
  std::function<bool()> busy;  // another operation of the window runs
  // The window's run, without its completion box; `scheduled` when the timer started it
  // rather than "今すぐ実行".
  std::function<void(bool scheduled)> run;
  std::function<void()> quit;                 // ends the program as the close button does
  std::function<void(const QString&)> error;  // shows a message about the schedule file
};

// Shows, restores and raises a window that may be hidden or minimised.
void bring_forward(QWidget* window);

class TrayController : public QObject {
  Q_OBJECT
 public:
  // Makes the icon and reads schedule.ini of the folder only when a system tray is available.
  TrayController(QWidget* window, const std::filesystem::path& folder, TrayHooks hooks,
                 Notifier* notifier, ScheduleTimings timings = {});
  ~TrayController() override;

  // Whether the tray icon exists; without it nothing of this is offered.
  bool available() const { return icon_ != nullptr; }
  // Minutes between automatic runs; 0 when off or without a tray.
  int minutes() const;
  // Chooses automatic runs as the menu does and keeps the choice in schedule.ini.
  void set_minutes(int minutes);
  // Closing the window hides it to the tray while automatic runs are on.
  bool hides_on_close() const;
  // Called when the window went to the tray; the first time one notification says so.
  void hidden_to_tray();
  // Shows, restores and raises the window.
  void show_window();

  QSystemTrayIcon* icon() const { return icon_.get(); }
  QMenu* menu() const { return menu_.get(); }

 Q_SIGNALS:
  // An automatic run starts, or its time came while another operation ran.
  void run_started();
  void run_skipped();

 private:
  void due();
  void start_run(bool scheduled);
  void arm_timer();
  void check_choice();

  QPointer<QWidget> window_;
  std::filesystem::path file_;
  TrayHooks hooks_;
  QPointer<Notifier> notifier_;
  ScheduleTimings timings_;
  int minutes_ = 0;
  bool file_readable_ = true;
  bool told_hidden_ = false;
  bool run_queued_ = false;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  QTimer* timer_ = nullptr;
  QActionGroup* choices_ = nullptr;
};

}  // namespace gui
