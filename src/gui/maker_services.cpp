/*
 * Talks to the maker's server on behalf of a main window and starts the external updater when the
 * user agrees. The start-up tick sends the ping and then runs the same update_check as a click,
 * only without the "no new version" box. That check goes in a fixed order: version list, question,
 * companion hand-over where the settings ask for it, updater process, window close. Each earlier
 * way out returns before the updater is started.
 */
#include "gui/maker_services.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <exception>
#include <filesystem>
#include <utility>

#include "common/user_agents.h"
#include "gui/dialogs.h"
#include "gui/qtext.h"
#include "gui/shell.h"
#include "gui/wait_pump.h"

namespace gui {

net::HttpSettings ripplecast_ping_settings(const common::DeploySettings& deploy,
                                           long read_timeout_ms) {
  net::HttpSettings s;
  s.read_timeout_ms = read_timeout_ms;
  s.follow_redirects = false;
  s.allow_https = false;
  s.user_agent = common::kPingAgent;
  s.ca_file = deploy.ca_file;
  return s;
}

// The values follow the member order of MakerSettings. The false turns the companion hand-over
// off, so a Yes leads straight to the updater.
MakerSettings MakerSettings::ripplecast(const common::DeploySettings& deploy,
                                        const QString& program_folder) {
  return {deploy.maker_base_url, common::kRipplecastVersion, false,
          common::affiliate_settings(deploy), program_folder};
}

MakerSettings MakerSettings::heatlist(const common::DeploySettings& deploy,
                                      const QString& program_folder) {
  return {deploy.maker_base_url, common::kHeatlistVersion, true, common::affiliate_settings(deploy),
          program_folder};
}

MakerServices::MakerServices(MakerSettings settings, Dialogs& dialogs, Shell& shell, QWidget* owner,
                             Hooks hooks, common::HandOverTimings timings)
    : settings_(std::move(settings)),
      dialogs_(dialogs),
      shell_(shell),
      owner_(owner),
      hooks_(std::move(hooks)),
      timings_(timings) {}

void MakerServices::start_up_tick(QTimer* timer, bool& silent_check) {
  // Stopped first, because the question box below runs an event loop in which a repeating timer
  // could tick again.
  if (timer) timer->stop();
  usage_ping();
  silent_check = true;
  // Cleared again however the check ends.
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{silent_check};
  // The call gets a copy of the flag; the reference is for code that reads it while the check
  // runs.
  update_check(silent_check);
}

void MakerServices::usage_ping() {
  if (!hooks_.ping_client) return;
  try {
    hooks_.ping_client().get(common::usage_log_url(settings_.maker_base_url));
  } catch (const std::exception&) {
    // The ping is a courtesy to the maker; nothing depends on its outcome.
  }
}

void MakerServices::no_new_version(bool silent_check) {
  if (!silent_check)
    dialogs_.message(owner_, QStringLiteral("新しいバージョンはありません."), Icon::None,
                     QString());
}

MakerServices::UpdateOutcome MakerServices::update_check(bool silent_check) {
  std::string list;
  try {
    // A missing client takes the same path as a failed request. Only HttpError ends as NoUpdate
    // here; other exceptions go on to the caller.
    if (!hooks_.update_client) throw net::HttpError("no update client", 0);
    list = hooks_.update_client().get(common::update_list_url(settings_.maker_base_url));
  } catch (const net::HttpError&) {
    no_new_version(silent_check);
    return UpdateOutcome::NoUpdate;
  }
  if (!common::offers_update(list, settings_.own_version)) {
    no_new_version(silent_check);
    return UpdateOutcome::NoUpdate;
  }
  // Asked in the silent check too: a newer version is always offered.
  if (!dialogs_.question(owner_, QStringLiteral("更新"),
                         QStringLiteral("新しいバージョンがあります. 更新しますか？")))
    return UpdateOutcome::Declined;

  if (settings_.companion_hand_over) {
    // Only Aborted gives up the update; with every other result the updater is started. The stop
    // token lets a closing window end the wait.
    const auto result = common::companion_hand_over(
        std::filesystem::path(QFile::encodeName(settings_.program_folder).toStdString()),
        pumped_wait(), hooks_.stop, timings_);
    // The window is closing under the wait: it ends the program, and no updater is started
    // behind the user's back.
    if (result == common::HandOverResult::Aborted) return UpdateOutcome::Abandoned;
  }

  const QDir folder(settings_.program_folder);
  shell_.start_process(
      folder.filePath(QString::fromUtf8(common::kUpdaterProgram)),
      {QString::fromStdString(common::update_folder_url(settings_.maker_base_url))},
      settings_.program_folder);
  // Comes after the updater's start, since closing the main window may end the program. If an
  // operation still holds Busy the close is merely put off, and the outcome is UpdaterStarted all
  // the same.
  if (hooks_.close_main) hooks_.close_main();
  return UpdateOutcome::UpdaterStarted;
}

QString MakerServices::affiliate_link(int aff_type, const common::Text& aff_id) const {
  return to_q(common::affiliate_link(aff_type, aff_id, settings_.affiliate));
}

// An empty link means there is nothing to open, so the shell is not called.
void MakerServices::open_affiliate(int aff_type, const common::Text& aff_id) {
  const QString link = affiliate_link(aff_type, aff_id);
  if (!link.isEmpty()) shell_.open_url(link);
}

}  // namespace gui
