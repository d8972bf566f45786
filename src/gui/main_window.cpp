/*
 * Carries a main window from its start-up steps to its close. Start-up steps and work put off
 * until the first paint run guarded, so one failure shows a box and the rest goes on. A close is
 * put off while Busy objects exist: closeEvent() asks the running work to stop, and the last Busy
 * to end posts the close again. The flags for_good_, closing_ and busy_ tie these parts together.
 */
#include "gui/main_window.h"

#include <QCloseEvent>
#include <QMetaObject>
#include <QTimer>
#include <system_error>

#include "common/files.h"
#include "gui/app_setup.h"
#include "gui/click_label.h"
#include "gui/dialogs.h"
#include "gui/guarded.h"
#include "gui/qtext.h"

namespace gui {

void refuse_without_distribution(const common::ProgramFolder& place, Dialogs& dialogs) {
  const std::optional<std::string> where = common::missing_distribution_files(place);
  if (!where) return;
  dialogs.message(
      nullptr,
      QString::fromUtf8(kProfileMessage) + QLatin1Char('\n') + QString::fromStdString(*where),
      Icon::None, QString());
  // Thrown after the box is answered; the caller has to let it through for the program to end.
  throw EndProgram{1};
}

// 105 gives "Ver 1.05" and 1230 gives "Ver 12.30"; the last two digits are padded with a zero.
QString version_text(int version) {
  return QStringLiteral("Ver %1.%2").arg(version / 100).arg(version % 100, 2, 10, QLatin1Char('0'));
}

MainWindow::MainWindow(Dialogs& dialogs, Shell& shell, std::filesystem::path folder,
                       common::DeploySettings deploy, const QString& built_in_title,
                       QSize outer_size, QWidget* parent)
    : QWidget(parent),
      dialogs_(dialogs),
      shell_(shell),
      folder_(std::move(folder)),
      deploy_(std::move(deploy)),
      outer_size_(outer_size) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(built_in_title);
  setFont(ui_font(kUiFontPixels));
  // Sets the size without the window frame; showEvent() hands the same numbers to place_outer() at
  // the first show.
  resize(outer_size_);
}

MainWindow::~MainWindow() = default;

MainWindow::Busy::Busy(MainWindow& window) : window_(window) {
  ++window_.busy_;
}

// Busy objects may nest, and only the last one to end acts. The close is queued so that it runs
// from the event loop, after the code holding this object has unwound.
MainWindow::Busy::~Busy() {
  // The close the user asked for, now that nothing runs any more.
  if (--window_.busy_ == 0 && window_.closing_)
    QMetaObject::invokeMethod(&window_, &QWidget::close, Qt::QueuedConnection);
}

void MainWindow::step(const std::function<void()>& fn) {
  run_guarded(dialogs_, this, fn);
}

bool MainWindow::create(std::initializer_list<std::function<void()>> steps,
                        const std::function<bool()>& gate) {
  // Comes first because the steps may use paths relative to this folder. A failure is shown, and
  // the steps still run.
  step([this] {
    std::error_code ec;
    std::filesystem::current_path(folder_, ec);
    if (ec) throw common::FileError(folder_.string() + ": " + ec.message());
  });
  for (const std::function<void()>& fn : steps) step(fn);
  // Stays false when the gate throws, so the user then sees the error box first and the profile
  // message after it.
  bool passed = false;
  step([&] { passed = gate(); });
  if (!passed) {
    dialogs_.message(this, QString::fromUtf8(kProfileMessage), Icon::None, QString());
    quit_requested_ = true;
  }
  return passed;
}

common::Profile MainWindow::read_profile_file(common::ProfileLayout layout) const {
  const std::filesystem::path file = profile_file_.empty() ? folder_ / "init.tbx" : profile_file_;
  return common::read_profile(file, layout, deploy_.secret_text_key, deploy_.secret_text_iv);
}

common::Profile MainWindow::read_gate_profile(common::ProfileLayout layout,
                                              std::optional<common::Profile> read) {
  common::Profile p = read ? std::move(*read) : read_profile_file(layout);
  // Taken before the gate is decided, so a failure box already carries it.
  const common::Text title = common::profile_window_title(p, layout);
  if (!title.empty()) set_title(to_q(title));
  // The profile carries its read error as text; thrown inside create()'s gate, it becomes an error
  // box and a failed gate.
  if (!p.read_error.empty()) throw common::FileError(p.read_error);
  return p;
}

void MainWindow::set_title(const QString& title) {
  set_main_title(this, title);
}

void MainWindow::show_version(ClickLabel* label, int version) {
  const QString text = version_text(version);
  label->setText(text);
  label->setAccessibleName(text);
  label->setCursor(Qt::PointingHandCursor);
  label->setToolTip(QStringLiteral("新しいバージョンを確認します"));
}

void MainWindow::message(const QString& text) {
  dialogs_.message(this, text, Icon::None, QString());
}

// The timer is returned unstarted and belongs to the window; the caller connects and starts it.
QTimer* MainWindow::make_start_up_timer(const char* name) {
  auto* timer = new QTimer(this);
  timer->setObjectName(QString::fromLatin1(name));
  timer->setInterval(1);
  timer->setSingleShot(true);
  return timer;
}

// Never runs fn inside this call: it is posted to the event loop, or kept until the first paint.
void MainWindow::when_painted(std::function<void()> fn) {
  if (painted_)
    QTimer::singleShot(0, this, guarded(dialogs_, this, std::move(fn)));
  else
    after_paint_.push_back(std::move(fn));
}

bool MainWindow::event(QEvent* event) {
  // The base class handles the paint first, so the kept functions are posted only after it.
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::Paint && !painted_) {
    painted_ = true;
    // After what the paint itself set going, in the order asked for.
    for (auto& fn : after_paint_)
      QTimer::singleShot(0, this, guarded(dialogs_, this, std::move(fn)));
    after_paint_.clear();
  }
  return handled;
}

std::unique_ptr<MakerServices> MainWindow::make_maker_services(
    MakerSettings settings, MakerServices::ClientSource ping_client,
    MakerServices::ClientSource update_client, common::HandOverTimings timings) {
  MakerServices::Hooks hooks;
  hooks.ping_client = std::move(ping_client);
  hooks.update_client = std::move(update_client);
  // The hook captures this window, so the services must not outlive it. It closes for good, past
  // the choice to hide.
  hooks.close_main = [this] { close_for_good(); };
  hooks.stop = stop_token();
  return std::make_unique<MakerServices>(std::move(settings), dialogs_, shell_, this,
                                         std::move(hooks), timings);
}

void MainWindow::close_for_good() {
  // Set before close(), because closeEvent() reads it during that call.
  for_good_ = true;
  close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Asked before the busy check, so a window that only hides does not stop running work.
  if (!for_good_ && hide_instead_of_closing()) {
    event->ignore();
    return;
  }
  if (busy_ > 0) {
    // The close carried out afterwards is this one.
    for_good_ = true;
    // What runs sees the request at its next step and ends; the window closes after it.
    closing_ = true;
    close_stop_.request_stop();
    stop_for_close();
    event->ignore();
    return;
  }
  // Only this way out reaches closed(); a hidden or postponed close does not.
  event->accept();
  closed();
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Placed at the first show only, so a window hidden and shown again stays where the user moved
  // it.
  if (placed_) return;
  placed_ = true;
  place_outer(this, outer_size_.width(), outer_size_.height());
}

}  // namespace gui
