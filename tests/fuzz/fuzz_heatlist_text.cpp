// Hot-trends cuts and list files on arbitrary bytes: no crash, no tag left by rmtag2, and what
// the list files read back survives a save and a second read unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "heatlist/core/hot_trends.h"
#include "heatlist/core/list_files.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  const common::Text plain = heatlist::rmtag2(input);
  check(plain.find('<') == std::string::npos && plain.find('>') == std::string::npos);
  check(heatlist::between(input, "<b>", "</b>").size() <= input.size());

  // The first byte picks which anchor parts are present.
  const unsigned flags = size ? data[0] : 0;
  const auto onclick = (flags & 1) ? std::optional<std::string>(input) : std::nullopt;
  const auto href = (flags & 2) ? std::optional<std::string>("http://n/") : std::nullopt;
  if (const auto row = heatlist::anchor_row(onclick, href, input)) {
    check(!common::trim_blanks(row->keyword).empty());
    check(row->headline.find('<') == std::string::npos);
  }

  const auto rows = heatlist::parse_hot_trends(input);
  check(heatlist::parse_hot_trends(heatlist::format_hot_trends(rows)) == rows);
  const auto lines = heatlist::parse_ranking(input);
  check(heatlist::parse_ranking(heatlist::format_ranking(lines)) == lines);
  return 0;
}
