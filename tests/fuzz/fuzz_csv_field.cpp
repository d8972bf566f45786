// Field reader, quoted list lines and code page conversion on arbitrary bytes: no crash, no
// marker byte in a field, and every quoted line reads back as written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "common/quoted_csv.h"
#include "common/text.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  for (int n = 0; n <= 4; ++n) {
    const common::Text field = common::csv_field(input, n);
    check(field.find('\x02') == std::string::npos && field.find('\x03') == std::string::npos);
    check(field.size() <= input.size());
  }
  common::tab_field(input, 2);

  // The input split at 0x1F gives the fields of a quoted line.
  std::vector<common::Text> fields;
  size_t start = 0;
  for (size_t i = 0; i <= input.size(); ++i) {
    if (i == input.size() || input[i] == '\x1F') {
      fields.push_back(input.substr(start, i - start));
      start = i + 1;
    }
  }
  const auto back = common::parse_quoted_fields(common::quote_fields(fields));
  check(back.has_value() && *back == fields);
  common::parse_quoted_fields(input);

  common::cp932_to_utf8(input);
  common::utf8_to_cp932(input);
  return 0;
}
