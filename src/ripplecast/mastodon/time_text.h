#pragma once
// Times as the server writes them (ISO 8601, "2019-11-26T23:27:31.000Z") and as the panels and
// messages show them: in the local time zone, "2019/11/27 08:27:31".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ripplecast::mastodon {

// Seconds since 1970 (UTC) of "YYYY-MM-DDTHH:MM:SS", optionally with a fraction, then "Z" or an
// offset "+HH:MM"/"-HH:MM" (a space may stand for the "T"). Nothing for anything else.
std::optional<std::int64_t> parse_iso8601(std::string_view text);
// "YYYY/MM/DD HH:MM:SS" in the local time zone.
std::string local_time_text(std::int64_t unix_seconds);
// The server's time stamp in local time; the text as received (its first 40 bytes) when it
// cannot be read.
std::string local_time_of(std::string_view iso8601);

}  // namespace ripplecast::mastodon
