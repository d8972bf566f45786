#pragma once
// Local wall clock to UTC, through the time-zone rules of the system (TZ).
#include <cstdint>
#include <ctime>

namespace common {

// Local broken-down date-time (tm_isdst ignored: the zone rules decide) -> UTC broken-down.
std::tm local_to_utc(const std::tm& local);
// Seconds since 1970-01-01 UTC for the current moment (the OAuth timestamp).
int64_t unix_time_now();

}  // namespace common
