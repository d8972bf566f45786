/*
 * Converts the server's time stamps to Unix seconds and those to local time for display.
 * local_time_of chains the two steps and falls back to the received text when either fails. The
 * parser demands a zone, because without one the instant would be unknown.
 */
#include "ripplecast/mastodon/time_text.h"

#include <ctime>

namespace ripplecast::mastodon {

namespace {

// Checks the length itself, so callers may ask beyond the end; signs and blanks are refused.
bool digits(std::string_view s, size_t at, size_t n, int& out) {
  if (s.size() < at + n) return false;
  out = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

std::optional<std::int64_t> parse_iso8601(std::string_view s) {
  int year, month, day, hour, minute, second;
  // The order matters: the size test stands before the first direct index, and 19 characters cover
  // everything up to the seconds.
  if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) ||
      s[7] != '-' || !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') ||
      !digits(s, 11, 2, hour) || s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' ||
      !digits(s, 17, 2, second))
    return std::nullopt;
  // Second 60 is allowed for leap seconds; timegm carries it into the next minute.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  size_t i = 19;
  if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
    ++i;
    const size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == start) return std::nullopt;
  }
  int offset = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int oh, om;
    // Accepts both "+09:00" and "+0900"; the colon moves the minutes by one place.
    const bool colon = s.size() > i + 3 && s[i + 3] == ':';
    if (!digits(s, i + 1, 2, oh) || !digits(s, i + (colon ? 4 : 3), 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    offset = (oh * 60 + om) * 60 * (s[i] == '-' ? -1 : 1);
    i += colon ? 6 : 5;
  } else {
    return std::nullopt;
  }
  // Anything after the zone makes the whole stamp unreadable.
  if (i != s.size()) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm takes the fields as UTC whatever the local zone is, and the offset is then subtracted:
  // 12:00 at +09:00 less 32400 seconds is 03:00 UTC.
  return static_cast<std::int64_t>(timegm(&tm)) - offset;
}

std::string local_time_text(std::int64_t unix_seconds) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return {};
  char out[32];
  if (std::strftime(out, sizeof out, "%Y/%m/%d %H:%M:%S", &tm) == 0) return {};
  return out;
}

std::string local_time_of(std::string_view iso8601) {
  // What cannot be read is shown as received, as much as a time stamp's label holds.
  static constexpr size_t kMaxShown = 40;
  const std::string raw(iso8601.substr(0, kMaxShown));
  const std::optional<std::int64_t> t = parse_iso8601(iso8601);
  if (!t) return raw;
  std::string shown = local_time_text(*t);
  return shown.empty() ? raw : shown;
}

}  // namespace ripplecast::mastodon
