/*
 * Turns a dotted version text into the emulation values for the embedded browser, while
 * Ripplecast's values are fixed. The Heatlist path parses the major number first and then picks a
 * band, so "9.0" gives 8000/80000 and a text without a dot falls to 7 and the same band.
 */
#include "common/browser_mode.h"

#include <charconv>

namespace common {

namespace {

constexpr int kDefaultMajorVersion = 7;

}  // namespace

int browser_major_version(const Text& version) {
  const auto dot = version.find('.');
  if (dot == Text::npos) return kDefaultMajorVersion;
  Text major = trim_blanks(std::string_view(version).substr(0, dot));
  // std::from_chars takes no leading plus, so one is dropped here; "+-5" keeps its plus and fails
  // to parse instead of becoming -5.
  if (major.size() > 1 && major[0] == '+' && major[1] != '-') major.erase(0, 1);
  if (major.empty()) return kDefaultMajorVersion;
  int v = 0;
  const char* end = major.data() + major.size();
  const auto [ptr, ec] = std::from_chars(major.data(), end, v);
  if (ec != std::errc() || ptr != end) return kDefaultMajorVersion;
  return v;
}

BrowserMode ripplecast_browser_mode() {
  return {8000, std::nullopt};
}

BrowserMode heatlist_browser_mode(const Text& version) {
  const int v = browser_major_version(version);
  if (v >= 0 && v <= 9) return {8000, 80000};
  if (v == 10) return {10000, 100000};
  return {11000, 110000};
}

BrowserMode heatlist_installed_browser_mode() {
  return heatlist_browser_mode(ie_version());
}

void write_browser_mode(const std::string&, const BrowserMode&) {}

}  // namespace common
