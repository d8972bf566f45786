// libFuzzer target for the secret-text cipher and the profile text reader: Decode of any bytes,
// the fields of any decrypted line, and the Encode/Decode round trip.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "common/cipher.h"
#include "common/profile.h"

namespace {

const std::string kKey = "TestKey12345";
const std::string kIv("\x01\x02\x03\x04\x05\x06\x07\x08", 8);

void read_fields(const common::Text& line) {
  for (auto layout : {common::ProfileLayout::Ripplecast, common::ProfileLayout::Heatlist}) {
    common::Profile p = common::parse_profile(line, layout);
    if (p.passed != common::profile_gate(p, layout)) __builtin_trap();
    if (p.passed && (p.aff_type == 0 || p.aff_type >= 3 || p.aff_id.empty())) __builtin_trap();
    (void)common::profile_window_title(p, layout);
    try {
      // Whatever it writes must read back with the same gate outcome.
      if (common::parse_profile(common::format_profile(p, layout), layout).passed != p.passed)
        __builtin_trap();
    } catch (const std::invalid_argument&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    const common::Text plain = common::Decode(bytes, kKey, kIv);
    if (size % 8 != 0 || plain.size() > size) __builtin_trap();
    read_fields(plain);
  } catch (const common::AssertionFailure&) {
    if (size % 8 == 0) __builtin_trap();
  }
  read_fields(bytes);
  const common::Text cipher = common::Encode(bytes, kKey, kIv);
  if (cipher.size() != (size / 8 + 1) * 8 || common::Decode(cipher, kKey, kIv) != bytes)
    __builtin_trap();
  return 0;
}
