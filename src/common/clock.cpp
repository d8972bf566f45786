#include "common/clock.h"

#include <chrono>

namespace common {

std::tm local_to_utc(const std::tm& local) {
  // Re-read TZ on every call: the zone rules in force now decide.
  tzset();
  std::tm t = local;
  t.tm_isdst = -1;
  std::time_t seconds = std::mktime(&t);
  std::tm utc{};
  if (!gmtime_r(&seconds, &utc)) return local;
  return utc;
}

int64_t unix_time_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace common
