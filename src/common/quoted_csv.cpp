/*
 * Writes and strictly reads lines in which each field is quoted. An empty list gives an empty
 * line, which the reader rejects, so that one list does not round-trip.
 */
#include "common/quoted_csv.h"

namespace common {

Text quote_fields(const std::vector<Text>& fields) {
  Text out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.push_back('"');
    for (char c : fields[i]) {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
  }
  return out;
}

std::optional<std::vector<Text>> parse_quoted_fields(const Text& line) {
  std::vector<Text> fields;
  size_t i = 0;
  const size_t n = line.size();
  for (;;) {
    if (i >= n || line[i] != '"') return std::nullopt;
    ++i;
    Text field;
    for (;;) {
      if (i >= n) return std::nullopt;  // no closing quote
      if (line[i] == '"') {
        // Tested before the field is closed: "a""b" reads as the one field a"b.
        if (i + 1 < n && line[i + 1] == '"') {
          field.push_back('"');
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      field.push_back(line[i++]);
    }
    fields.push_back(std::move(field));
    if (i == n) return fields;
    if (line[i] != ',') return std::nullopt;
    // A comma promises another field, so "a", ends in nullopt at the next opening-quote test.
    ++i;
  }
}

}  // namespace common
