#pragma once
// The maker services of both main windows: the start-up tick (usage ping, silent update check),
// the update check with the hand-over to the external updater, and the affiliate banner's link.
// Each window passes its own clients, dialogs, shell and closing hooks.
#include <QString>
#include <functional>
#include <stop_token>
#include <string>

#include "common/deploy.h"
#include "common/maker.h"
#include "common/pump.h"
#include "common/text.h"
#include "net/http_client.h"

class QTimer;
class QWidget;

namespace gui {

class Dialogs;
class Shell;

inline constexpr long kMakerReadTimeoutMs = 15000;

// Ripplecast's ping client `IdHTTP2`: plain HTTP only, no redirects, User-Agent "Glintview".
net::HttpSettings ripplecast_ping_settings(const common::DeploySettings& deploy,
                                           long read_timeout_ms = kMakerReadTimeoutMs);

struct MakerSettings {
  std::string maker_base_url;  // "http://host[:port]"
  int own_version = 0;         // common::kRipplecastVersion / kHeatlistVersion
  bool companion_hand_over = false;
  common::AffiliateSettings affiliate;
  QString program_folder;  // where "patchrun" and the companion's marker files live

  static MakerSettings ripplecast(const common::DeploySettings& deploy,
                                  const QString& program_folder);
  static MakerSettings heatlist(const common::DeploySettings& deploy,
                                const QString& program_folder);
};

class MakerServices {
 public:
  using ClientSource = std::function<net::HttpClient&()>;
  struct Hooks {
    ClientSource ping_client;          // the client as it is at the moment of the ping
    ClientSource update_client;        // the client as it is at the moment of the check
    std::function<void()> close_main;  // closes the main window (ends the program)
    std::stop_token stop;              // requested once the main window is closing
  };
  enum class UpdateOutcome { NoUpdate, Declined, UpdaterStarted, Abandoned };

  MakerServices(MakerSettings settings, Dialogs& dialogs, Shell& shell, QWidget* owner, Hooks hooks,
                common::HandOverTimings timings = {});

  // `timerSupTimer` / `timStartUpTimer`: stops the timer, pings, then the silent update check
  // with silent_check set for its duration.
  void start_up_tick(QTimer* timer, bool& silent_check);
  // GET of the usage log address; every failure is ignored.
  void usage_ping();
  // `lblVerClick` / `Label7Click` (and the silent check): asks before updating; on Yes hands
  // over to the companion (Heatlist), starts the updater and closes the main window.
  UpdateOutcome update_check(bool silent_check);
  // `Label8Click` / `ImgAd2Click`: opens the affiliate link (nothing for an unknown aff_type).
  void open_affiliate(int aff_type, const common::Text& aff_id);
  QString affiliate_link(int aff_type, const common::Text& aff_id) const;

  const MakerSettings& settings() const { return settings_; }

 private:
  void no_new_version(bool silent_check);

  MakerSettings settings_;
  Dialogs& dialogs_;
  Shell& shell_;
  QWidget* owner_;
  Hooks hooks_;
  common::HandOverTimings timings_;
};

}  // namespace gui
