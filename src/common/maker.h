#pragma once
// Maker services without Qt: the maker server's addresses, reading the update list, the
// affiliate links and the hand-over to a companion program before the updater starts.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/deploy.h"
#include "common/pump.h"
#include "common/text.h"

namespace common {

// Own version numbers: the version times 100.
inline constexpr int kRipplecastVersion = 407;
inline constexpr int kHeatlistVersion = 100;

// The external updater, a program file in the program folder.
inline constexpr const char* kUpdaterProgram = "patchrun";
// Marker files of the companion hand-over, in the program folder.
inline constexpr const char* kCompanionRunFile = "friend.run";
inline constexpr const char* kCompanionKillFile = "friend.kill";

std::string usage_log_url(std::string_view maker_base_url);      // + "/hozon/uselog.php"
std::string update_list_url(std::string_view maker_base_url);    // + "/up/uplist.html"
std::string update_folder_url(std::string_view maker_base_url);  // + "/up/"

// The first line of an update list read as a decimal integer (optional sign, digits, blanks
// around it); no line, or a line that is not such a number ("4.08", "abc"), gives 0.
long published_version(std::string_view update_list);
// Whether the list names a version newer than own_version.
bool offers_update(std::string_view update_list, int own_version);

// Where the affiliate networks live and what this product is called there.
struct AffiliateSettings {
  std::string infotop_host;  // "host[:port]"
  std::string infocart_host;
  std::string infotop_item_id;
  std::string infocart_item_id;
};
// From deploy.ini: [hosts] infotop, infocart; [maker] infotop_item_id, infocart_item_id.
AffiliateSettings affiliate_settings(const DeploySettings& deploy);
// aff_type 1: infotop click address, 2: infocart path; anything else (or a network without a
// configured host) gives the empty text. aff_id goes in unchanged.
Text affiliate_link(int aff_type, const Text& aff_id, const AffiliateSettings& settings);

struct HandOverTimings {
  std::chrono::milliseconds settle{1000};  // pause after asking the companion to end
  std::chrono::milliseconds bound{30000};  // longest wait for its answer
};

enum class HandOverResult {
  NoCompanion,     // no friend.run: nothing to do
  CompanionEnded,  // friend.kill was removed by the companion
  BoundExpired,    // the companion did not answer in time; the update goes on
  Aborted,         // a stop was requested (the window is closing): the update is abandoned
};

// Asks a companion program running from `folder` to end: writes friend.kill ("kill" CR LF),
// waits the settle time, then waits while friend.kill exists, at most `bound`; finally deletes
// friend.run if it is still there (not when stopped). A stop request (the window closing)
// ends either wait. Throws FileError when friend.kill cannot be written.
HandOverResult companion_hand_over(const std::filesystem::path& folder, const Wait& wait,
                                   std::stop_token stop, HandOverTimings timings = {});

}  // namespace common
