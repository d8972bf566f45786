// The readers of the user's sources on arbitrary bytes: the three feed formats, a Mastodon
// answer, sources.ini and OPML. No crash, no hang; every keyword trimmed and non-empty; a list
// that reads is written and read back as the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "ripplecast/keywords/feed_formats.h"
#include "ripplecast/keywords/mastodon_tags.h"
#include "ripplecast/keywords/opml.h"
#include "ripplecast/keywords/sources_file.h"
#include "xml/xml_document.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Bytes 0 to 32 count as blank. Without the cast, bytes from 0x80 up would be negative where char
// is signed and would count too.
bool blank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

void check_keywords(const std::vector<common::Text>& keywords, std::size_t max) {
  check(keywords.size() <= max);
  for (const auto& k : keywords) check(!k.empty() && !blank(k.front()) && !blank(k.back()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);

  xml::XmlDocument doc;
  try {
    doc.load(body);
  } catch (const xml::XmlError&) {
  }
  // A body that is not XML skips only this part; the readers below get the same bytes in any case.
  if (doc.active()) {
    const ripplecast::FeedFormat format = ripplecast::feed_format(doc);
    ripplecast::feed_title(doc, format);
    const ripplecast::FeedWalk walk = ripplecast::walk_user_feed(doc, format, {}, {}, {}, 50, 2000);
    check_keywords(walk.keywords, 50);
  }

  const ripplecast::TagsRead tags = ripplecast::read_trending_tags(body, {}, 50);
  check_keywords(tags.keywords, 50);

  const auto parsed = ripplecast::parse_sources(body);
  // Bytes that do not parse as a list are a valid outcome, so only a list is put through the round
  // trip.
  if (const auto* list = std::get_if<ripplecast::SourceList>(&parsed)) {
    const auto again = ripplecast::parse_sources(ripplecast::serialize_sources(*list));
    check(std::holds_alternative<ripplecast::SourceList>(again) &&
          std::get<ripplecast::SourceList>(again) == *list);
  }

  const ripplecast::OpmlRead opml = ripplecast::read_opml(body);
  // Exactly one of the two is set: sources without an error text, or an error text without
  // sources.
  check(opml.sources.has_value() == opml.error.empty());
  if (opml.sources) {
    // The import goes into a list that already holds the default sources, so the check below
    // exempts the built-in entries.
    ripplecast::SourceList list = ripplecast::default_sources();
    ripplecast::import_sources(list, *opml.sources, {});
    for (const auto& s : list)
      check(s.builtin || (!ripplecast::address_problem(s.address) && !s.name.empty()));
    const ripplecast::OpmlRead back = ripplecast::read_opml(ripplecast::write_opml(list, {}));
    check(back.sources.has_value());
    // The second import starts from the same defaults as the first, so the two lists are equal
    // only if writing and reading back kept the imported entries and their order.
    ripplecast::SourceList again = ripplecast::default_sources();
    ripplecast::import_sources(again, *back.sources, {});
    check(again == list);
  }
  return 0;
}
