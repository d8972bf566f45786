#pragma once
// The distribution profile ".\init.tbx": one encrypted CSV line naming the distributor of a copy.
// A copy whose profile does not pass the gate does not start.
//
// Check rule: `check_char` must be exactly the first character of the distributor's field
// (`dist_account` in Ripplecast, `aff_id` in Heatlist), a double-byte character counting as
// one, compared byte for byte.
#include <filesystem>
#include <string>

#include "common/text.h"

namespace common {

enum class ProfileLayout { Ripplecast, Heatlist };

struct Profile {
  bool passed = false;
  int aff_type = 0;
  Text aff_id;
  Text dist_account;  // Ripplecast
  Text check_char;
  Text profile_title;
  Text ad_img_url;   // Heatlist
  Text ad_link_url;  // Heatlist
  // Set (UTF-8, naming the file) when the file exists but cannot be read; passed is then false.
  std::string read_error;
};

// Field 1 as a signed decimal: an optional sign and digits, nothing else ("12abc", "0x1" and
// the empty text are not numbers); a text that is not a number, or lies outside 32 bits, gives 0.
int profile_int(const Text& field);

// The check character the rule asks for: the first character of `distributor_field`.
Text profile_check_char(const Text& distributor_field);

// Fields of a decrypted profile line (each trimmed of bytes 0..32), with the gate decided.
Profile parse_profile(const Text& line, ProfileLayout layout);
bool profile_gate(const Profile& p, ProfileLayout layout);

// Reads, decrypts and checks the profile at `path`. A missing file, a length that is not a
// multiple of 8, another key or another layout, an empty key or a vector that is not 8 bytes all
// give passed == false without read_error.
Profile read_profile(const std::filesystem::path& path, ProfileLayout layout,
                     const std::string& key, const std::string& iv);

// The title the window must take, or empty for none: Heatlist takes a non-empty profile_title
// whatever the gate says; Ripplecast only when the gate passed.
Text profile_window_title(const Profile& p, ProfileLayout layout);

// The profile line for `p` in the layout's field order; fields holding a comma or a double quote
// are quoted. Throws std::invalid_argument when a field would not read back as written (for
// example a value holding a double quote directly before a comma).
Text format_profile(const Profile& p, ProfileLayout layout);

}  // namespace common
