// The feed walk on arbitrary bodies: no crash, no hang, and every keyword is a trimmed,
// non-empty text; the tally of the keywords and of the raw lines completes and counts them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/text.h"
#include "ripplecast/keywords/feed_source.h"
#include "ripplecast/keywords/tally.h"
#include "xml/xml_document.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool blank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

// Sum of the counts of a tally text.
std::size_t counted(const common::Text& tally) {
  std::size_t sum = 0;
  for (const common::Text& line : common::split_lines(tally)) {
    const std::size_t tab = line.find('\t');
    check(tab != std::string::npos && tab >= 5);
    sum += std::stoul(line.substr(0, tab));
  }
  return sum;
}

std::size_t non_blank(const std::vector<common::Text>& lines) {
  std::size_t n = 0;
  for (const auto& l : lines) n += !common::trim_blanks(l).empty();
  return n;
}

bool has_sentinel(const std::vector<common::Text>& lines) {
  for (const auto& l : lines)
    if (common::trim_blanks(l) == "#!#!#!") return true;
  return false;
}

// Every non-blank line is counted once, except a run of the sentinel text before the last.
void check_tally(const std::vector<common::Text>& lines, const ripplecast::KeywordCollator& c) {
  const std::size_t in_tally = counted(ripplecast::tally(
      lines, [] {}, c));
  const std::size_t expected = non_blank(lines);
  check(has_sentinel(lines) ? in_tally <= expected : in_tally == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ripplecast::KeywordCollator collator("ja");
  const std::string body(reinterpret_cast<const char*>(data), size);

  xml::XmlDocument doc;
  std::vector<common::Text> keywords;
  try {
    doc.load(body);
  } catch (const xml::XmlError&) {
    check(!doc.active());
  }
  if (doc.active()) {
    for (auto shape : {ripplecast::FeedShape::Rss, ripplecast::FeedShape::Rdf}) {
      std::size_t shown = 0;
      auto found = ripplecast::walk_feed(
          doc, shape, [] {}, [&](const common::Text&) { ++shown; });
      check(shown == found.size());
      for (const auto& k : found) {
        check(!k.empty() && !blank(k.front()) && !blank(k.back()));
        keywords.push_back(k);
      }
    }
  }

  // A keyword may hold line breaks; the tally sees its lines, as GetAll merges them.
  check_tally(common::split_lines(common::join_lines(keywords)), collator);
  // Raw lines too: bytes that are not valid code page 932 must sort as well.
  check_tally(common::split_lines(body), collator);
  return 0;
}
