/*
 * Builds the maker's web addresses and affiliate links, decides from an update list whether a
 * newer version is out, and asks a companion program to end by way of two marker files. The
 * address functions append fixed paths to the base as it stands, so it should come without a
 * trailing slash. The hand-over blocks in the caller's wait function, which also reports stop
 * requests.
 */
#include "common/maker.h"

#include <charconv>
#include <system_error>

#include "common/files.h"

namespace common {

namespace {

std::string joined(std::string_view base, std::string_view path) {
  std::string out(base);
  out += path;
  return out;
}

bool file_exists(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}

}  // namespace

std::string usage_log_url(std::string_view base) {
  return joined(base, "/hozon/uselog.php");
}
std::string update_list_url(std::string_view base) {
  return joined(base, "/up/uplist.html");
}
std::string update_folder_url(std::string_view base) {
  return joined(base, "/up/");
}

long published_version(std::string_view update_list) {
  const std::vector<Text> lines = split_lines(update_list);
  if (lines.empty()) return 0;
  std::string number = trim_blanks(lines.front());
  // from_chars takes a minus but no plus, so "+408" loses its sign here. "+-5" keeps the plus and
  // fails, instead of being read as -5.
  if (number.size() > 1 && number[0] == '+' && number[1] != '-') number.erase(0, 1);
  long value = 0;
  const char* end = number.data() + number.size();
  const auto [ptr, ec] = std::from_chars(number.data(), end, value);
  // The ptr test refuses trailing text: for "4.08" from_chars stops after the 4 without an error.
  if (number.empty() || ec != std::errc() || ptr != end) return 0;
  return value;
}

bool offers_update(std::string_view update_list, int own_version) {
  // An equal version is no update, and an unreadable list counts as 0, which is below both version
  // constants.
  return published_version(update_list) > own_version;
}

AffiliateSettings affiliate_settings(const DeploySettings& deploy) {
  // Filled by position, so the order must follow the fields of AffiliateSettings.
  return {deploy.host("infotop"), deploy.host("infocart"), deploy.infotop_item_id,
          deploy.infocart_item_id};
}

Text affiliate_link(int aff_type, const Text& aff_id, const AffiliateSettings& s) {
  // A network without a host would give "http:///..."; nothing is opened then.
  if (aff_type == 1 && !s.infotop_host.empty())
    return "http://" + s.infotop_host + "/click.php?aid=" + aff_id + "&iid=" + s.infotop_item_id;
  if (aff_type == 2 && !s.infocart_host.empty())
    return "http://" + s.infocart_host + "/t/" + s.infocart_item_id + "/" + aff_id + "/";
  return {};
}

HandOverResult companion_hand_over(const std::filesystem::path& folder, const Wait& wait,
                                   std::stop_token stop, HandOverTimings timings) {
  const auto run_file = folder / kCompanionRunFile;
  const auto kill_file = folder / kCompanionKillFile;
  if (!file_exists(run_file)) return HandOverResult::NoCompanion;
  write_file_atomic(kill_file, "kill\r\n");

  // No condition is passed, so this is a plain pause that only a stop cuts short.
  if (wait({}, timings.settle, stop) == WaitEnd::Stopped) return HandOverResult::Aborted;
  // The companion answers by removing friend.kill. It may never do so; then the update goes on.
  const WaitEnd answer = wait([&] { return !file_exists(kill_file); }, timings.bound, stop);
  // Returns before the removal below, so an abandoned update leaves friend.run in place.
  if (answer == WaitEnd::Stopped) return HandOverResult::Aborted;
  std::error_code ec;
  // The companion may have deleted its run file already; a failed removal does not change the
  // result.
  std::filesystem::remove(run_file, ec);
  return answer == WaitEnd::Condition ? HandOverResult::CompanionEnded
                                      : HandOverResult::BoundExpired;
}

}  // namespace common
