// libFuzzer target for what the Twitter client reads from the service: the status reader (both
// answer shapes), the token answers, the PIN page, and the picture file names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ripplecast/twitter/statuses.h"
#include "ripplecast/twitter/token.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  auto statuses = ripplecast::read_statuses(input);
  auto mentions = ripplecast::read_statuses(ripplecast::wrap_mentions(input));
  if (statuses.size() > ripplecast::kMaxStatuses || mentions.size() > ripplecast::kMaxStatuses)
    std::abort();

  for (const auto& s : statuses) {
    std::string name = ripplecast::picture_file_name(s.profile_image_url);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
      std::abort();
  }
  std::string name = ripplecast::picture_file_name(input);
  if (name.empty() || name.size() > 100 || name.front() == '.' ||
      name.find_first_of("/\\") != std::string::npos)
    std::abort();
  for (unsigned char c : name)
    if (c < 0x20 || c >= 0x7F) std::abort();

  ripplecast::TokenPair pair = ripplecast::read_token_response(input);
  if (pair.token.find('&') != std::string::npos || pair.secret.find('&') != std::string::npos)
    std::abort();
  auto pin = ripplecast::pin_from_page(input);
  if (pin && (pin->empty() || pin->find('<') != std::string::npos)) std::abort();
  return 0;
}
