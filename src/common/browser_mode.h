#pragma once
// Rendering mode of the embedded browser, chosen per program. The systems the programs came
// from kept it in registry values named after the executable; here there is no registry, so the
// choice is computed (and tested) and the write does nothing.
#include <cstdint>
#include <optional>
#include <string>

#include "common/text.h"

namespace common {

struct BrowserMode {
  uint32_t emulation = 0;                            // FEATURE_BROWSER_EMULATION
  std::optional<uint32_t> document_compatible_mode;  // FEATURE_DOCUMENT_COMPATIBLE_MODE
  bool operator==(const BrowserMode&) const = default;
};

// Major version from a dotted version text: the part before the first ".", trimmed, as a
// decimal integer; no ".", an empty part or one that is not a number gives 7.
int browser_major_version(const Text& version);
// Ripplecast: always 8000, no compatible-mode value.
BrowserMode ripplecast_browser_mode();
// Heatlist: 0..9 -> 8000/80000, 10 -> 10000/100000, anything else -> 11000/110000.
BrowserMode heatlist_browser_mode(const Text& version);
// Heatlist's mode for the installed browser (ie_version()).
BrowserMode heatlist_installed_browser_mode();
// No registry on this system: nothing is written. Never fails.
void write_browser_mode(const std::string& value_name, const BrowserMode& mode);

}  // namespace common
