#pragma once
// The fully quoted line form of the list files: "a","b" (every field in double quotes, inner
// quotes doubled, comma-separated). Reads back exactly what was written, which csv_field alone
// cannot do for values ending in a comma or holding `",`.
#include <optional>
#include <vector>

#include "common/text.h"

namespace common {

// Fields as one line, without a line end.
Text quote_fields(const std::vector<Text>& fields);
// The fields when the whole line is exactly that form, else nullopt (callers then fall back to
// csv_field). The empty line is not that form.
std::optional<std::vector<Text>> parse_quoted_fields(const Text& line);

}  // namespace common
