// KeywordCollator: ICU collation of code page 932 text, case-folded first.
//
// A sort key from ICU costs several times more than sorting the texts, so the keys of text
// whose characters take part in no contraction are put together here from what each character
// contributes (for a character whose weights depend on the one before it, such as the long
// vowel mark after kana: from what the pair contributes). That is learnt from ICU once per
// character or pair and checked against ICU's own key of it. The result is byte for byte the
// key ICU writes for the whole text; any other text goes to ICU itself.
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/unistr.h>
#include <unicode/uset.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ripplecast/keywords/tally.h"

namespace ripplecast {

namespace {

// ICU's sort key format: levels separated by 01, common weights run-length compressed.
constexpr std::uint8_t kLevelSeparator = 0x01;
constexpr std::uint8_t kMergeSeparatorByte = 0x02;
constexpr std::uint8_t kPrimaryCompressionLow = 0x03;
constexpr std::uint8_t kPrimaryCompressionHigh = 0xff;
constexpr std::uint32_t kCommonWeight16 = 0x0500;
constexpr std::uint32_t kNoCeWeight16 = 0x0100;
// Common secondary, tertiary and quaternary weights: most characters.
constexpr std::uint32_t kCommonLower = 0x05000500;

struct Compression {
  std::uint8_t low, middle, high;
  int max_count;
};
constexpr Compression kSecondaryRuns{0x05, 0x25, 0x45, 0x21};
constexpr Compression kTertiaryRuns{0x05, 0x65, 0xc5, 0x61};
constexpr Compression kQuaternaryRuns{0x1c, 0x8c, 0xfc, 0x71};

// One collation element as the key writer reads it.
struct Element {
  std::uint32_t primary = 0;  // after script reordering; 0: none
  std::uint32_t lower = 0;    // secondary << 16 | case, tertiary and quaternary bits
  bool compressible = false;  // the primary's lead byte is left out before one of the same lead
  bool operator==(const Element&) const = default;
};

// Writes a run of `commons` common weights, compressed, before a weight below or above them.
inline std::uint8_t* flush_commons(std::uint8_t* at, int& commons, bool below,
                                   const Compression& c) {
  --commons;
  while (commons >= c.max_count) {
    *at++ = c.middle;
    commons -= c.max_count;
  }
  *at++ = static_cast<std::uint8_t>(below ? c.low + commons : c.high - commons);
  commons = 0;
  return at;
}

inline std::uint8_t* append_weight16(std::uint8_t* at, std::uint32_t w) {
  *at++ = static_cast<std::uint8_t>(w >> 8);
  if (w & 0xff) *at++ = static_cast<std::uint8_t>(w);
  return at;
}

// Writes the key of an element sequence up to the fourth level, for a collator without
// shifted variables, backward secondaries, case level or case-first.
class KeyWriter {
 public:
  void begin() {
    if (levels_[0].empty())
      for (auto& level : levels_) level.resize(1024);
    for (int l = 0; l < 4; ++l) at_[l] = levels_[l].data();
    room_ = (levels_[0].size() - 8) / 5;
    previous_primary_ = 0;
    commons_[1] = commons_[2] = commons_[3] = 0;
    pending_commons_ = 0;
  }

  // Room for `elements` more elements: at most a terminator and four primary bytes, and on
  // each other level one byte of compressed commons and two of weight, per element; the end
  // needs a few more.
  void reserve(std::size_t elements) {
    if (elements <= room_) {
      room_ -= elements;
      return;
    }
    const auto used = static_cast<std::size_t>(at_[0] - levels_[0].data());
    const std::size_t size = 2 * (levels_[0].size() + elements * 5);
    for (int l = 0; l < 4; ++l) {
      const auto at = static_cast<std::size_t>(at_[l] - levels_[l].data());
      levels_[l].resize(size);
      at_[l] = levels_[l].data() + at;
    }
    room_ = (size - used - 8) / 5 - elements;
  }

  void add(const Element& e) {
    if (e.primary != 0) add_primary(e.primary, e.compressible);
    if (e.lower == kCommonLower) {
      ++pending_commons_;
    } else if (e.lower != 0) {
      add_lower(e.lower);
    }
  }

  // Appends the key to out.
  void finish(std::string& out) {
    take_pending();
    // The end's weights on the later levels are below the common ones; they themselves are
    // not written. A fourth level of only common weights is left empty.
    if (commons_[1]) at_[1] = flush_commons(at_[1], commons_[1], true, kSecondaryRuns);
    if (commons_[2]) at_[2] = flush_commons(at_[2], commons_[2], true, kTertiaryRuns);
    if (commons_[3] && at_[3] != levels_[3].data())
      at_[3] = flush_commons(at_[3], commons_[3], true, kQuaternaryRuns);
    std::size_t n[4];
    std::size_t total = 3;
    for (int l = 0; l < 4; ++l)
      total += n[l] = static_cast<std::size_t>(at_[l] - levels_[l].data());
    const std::size_t start = out.size();
    out.resize(start + total);
    char* to = out.data() + start;
    for (int l = 0; l < 4; ++l) {
      if (l > 0) *to++ = static_cast<char>(kLevelSeparator);
      std::memcpy(to, levels_[l].data(), n[l]);
      to += n[l];
    }
  }

 private:
  void take_pending() {
    commons_[1] += pending_commons_;
    commons_[2] += pending_commons_;
    commons_[3] += pending_commons_;
    pending_commons_ = 0;
  }

  void add_primary(std::uint32_t p, bool compressible) {
    std::uint8_t* at = at_[0];
    const std::uint32_t lead = p >> 24;
    if (!compressible || lead != (previous_primary_ >> 24)) {
      if (previous_primary_ != 0) {
        if (p < previous_primary_) {
          if (lead > kMergeSeparatorByte) *at++ = kPrimaryCompressionLow;
        } else {
          *at++ = kPrimaryCompressionHigh;
        }
      }
      *at++ = static_cast<std::uint8_t>(lead);
      previous_primary_ = compressible ? p : 0;
    }
    // Weights are left-aligned: a zero byte is followed by zero bytes only. The buffers have
    // room for the three bytes written whatever the length.
    const auto b2 = static_cast<std::uint8_t>(p >> 16);
    const auto b3 = static_cast<std::uint8_t>(p >> 8);
    const auto b4 = static_cast<std::uint8_t>(p);
    at[0] = b2;
    at[1] = b3;
    at[2] = b4;
    at_[0] = at + (b2 != 0) + (b3 != 0) + (b4 != 0);
  }

  void add_lower(std::uint32_t lower) {
    if (pending_commons_) take_pending();
    if (const std::uint32_t s = lower >> 16; s == kCommonWeight16) {
      ++commons_[1];
    } else if (s != 0) {
      if (commons_[1])
        at_[1] = flush_commons(at_[1], commons_[1], s < kCommonWeight16, kSecondaryRuns);
      at_[1] = append_weight16(at_[1], s);
    }

    std::uint32_t t = lower & 0x3f3f;
    if (t == kCommonWeight16) {
      ++commons_[2];
    } else {
      if (commons_[2])
        at_[2] = flush_commons(at_[2], commons_[2], t < kCommonWeight16, kTertiaryRuns);
      if (t > kCommonWeight16) t += 0xc000;
      at_[2] = append_weight16(at_[2], t);
    }

    const std::uint32_t q = lower & 0xffff;
    if ((q & 0xc0) == 0 && q > kNoCeWeight16) {
      ++commons_[3];
    } else if (q == kNoCeWeight16 && at_[3] == levels_[3].data()) {
      *at_[3]++ = kLevelSeparator;
    } else {
      const std::uint8_t b =
          q == kNoCeWeight16 ? kLevelSeparator : static_cast<std::uint8_t>(0xfc + ((q >> 6) & 3));
      if (commons_[3])
        at_[3] = flush_commons(at_[3], commons_[3], b < kQuaternaryRuns.low, kQuaternaryRuns);
      *at_[3]++ = b;
    }
  }

  std::array<std::vector<std::uint8_t>, 4> levels_;  // primary, secondary, tertiary, quaternary
  std::array<std::uint8_t*, 4> at_{};
  std::uint32_t previous_primary_ = 0;
  std::array<int, 4> commons_{};
  std::size_t room_ = 0;     // elements that fit before the buffers grow
  int pending_commons_ = 0;  // elements common on every later level, not yet counted in
};

// Code page 932: lead bytes of double-byte characters.
inline bool is_lead(unsigned char b) {
  return static_cast<unsigned char>(b - 0x81) <= 0x9f - 0x81 ||
         static_cast<unsigned char>(b - 0xe0) <= 0xfc - 0xe0;
}

// Splits a key at its level separators.
std::vector<std::string_view> levels_of(std::string_view key) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t sep = key.find(static_cast<char>(kLevelSeparator), at);
    out.push_back(
        key.substr(at, sep == std::string_view::npos ? std::string_view::npos : sep - at));
    if (sep == std::string_view::npos) return out;
    at = sep + 1;
  }
}

// The quaternary weights of a level as ICU wrote them, one per element that has one:
// 0 for common, else the two quaternary bits. False when the bytes do not read as such.
bool read_quaternaries(std::string_view level, std::vector<int>& out) {
  for (const char ch : level) {
    const auto b = static_cast<std::uint8_t>(ch);
    if (b > kQuaternaryRuns.high) {
      out.push_back(b - kQuaternaryRuns.high);
    } else if (b >= kQuaternaryRuns.low && b <= kQuaternaryRuns.middle) {
      out.insert(out.end(), static_cast<std::size_t>(b - kQuaternaryRuns.low + 1), 0);
    } else if (b > kQuaternaryRuns.middle) {
      out.insert(out.end(), static_cast<std::size_t>(kQuaternaryRuns.high - b + 1), 0);
    } else {
      return false;
    }
  }
  return true;
}

// What a code page 932 character (its byte, or lead << 8 | trail) contributes to a key:
// 0 not learnt yet, kSlowChar when its text goes to ICU, kContextChar when it depends on the
// character before it (see pairs), else (offset + 1) << 8 | count into the element pool.
constexpr std::uint32_t kSlowChar = 0xffffffff;
constexpr std::uint32_t kContextChar = 0xfffffffe;
constexpr std::uint32_t kLineStart = 0xffff;  // no character before

}  // namespace

struct KeywordCollator::Impl {
  std::unique_ptr<icu::Collator> collator;
  UConverter* converter = nullptr;  // undecodable bytes substituted
  UConverter* strict = nullptr;     // undecodable bytes an error
  UCollationElements* iterator = nullptr;
  mutable std::vector<UChar> units;
  mutable std::vector<uint8_t> key;

  bool fast = false;                             // keys may be put together from characters
  std::bitset<0x10000> starters;                 // characters that start a contraction
  std::bitset<0x10000> after_one;                // weights depend on the character before
  std::unordered_set<std::uint32_t> long_pairs;  // before << 16 | character: more than one decides
  mutable std::vector<std::uint32_t> entries;
  mutable std::unordered_map<std::uint32_t, std::uint32_t> pairs;  // previous << 16 | character
  mutable std::vector<Element> pool;
  mutable std::array<std::int8_t, 256> compressible_lead{};  // by raw lead: 0 unknown, 1, -1
  mutable std::vector<std::uint8_t> reordered_lead;          // by raw top 16 bits; 0 unknown
  mutable KeyWriter writer;
  mutable KeyWriter check_writer;  // learning runs in the middle of a key

  ~Impl() {
    if (iterator) ucol_closeElements(iterator);
    if (strict) ucnv_close(strict);
    if (converter) ucnv_close(converter);
  }

  icu::UnicodeString folded(std::string_view cp932) const {
    if (units.size() < cp932.size() + 1) units.resize(cp932.size() + 1);
    int32_t n = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
      UErrorCode status = U_ZERO_ERROR;
      ucnv_resetToUnicode(converter);
      n = ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()), cp932.data(),
                        static_cast<int32_t>(cp932.size()), &status);
      if (status == U_BUFFER_OVERFLOW_ERROR) {
        units.resize(static_cast<std::size_t>(n) + 1);
        continue;
      }
      // Undecodable input is substituted, so a failure here leaves nothing to compare.
      if (U_FAILURE(status)) n = 0;
      break;
    }
    n = std::min(n, static_cast<int32_t>(units.size()));
    icu::UnicodeString s(units.data(), n);
    s.foldCase();
    return s;
  }

  void icu_key(const icu::UnicodeString& s, std::string& out) const {
    if (key.size() < 64) key.resize(256);
    int32_t n = collator->getSortKey(s, key.data(), static_cast<int32_t>(key.size()));
    if (n > static_cast<int32_t>(key.size())) {
      key.resize(static_cast<std::size_t>(n));
      n = collator->getSortKey(s, key.data(), n);
    }
    // The length counts the terminating NUL.
    if (n > 0)
      out.append(reinterpret_cast<const char*>(key.data()), static_cast<std::size_t>(n - 1));
  }

  std::string icu_key(const icu::UnicodeString& s) const {
    std::string out;
    icu_key(s, out);
    return out;
  }

  std::string written(const std::vector<Element>& elements) const {
    std::string out;
    check_writer.begin();
    check_writer.reserve(elements.size());
    for (const Element& e : elements) check_writer.add(e);
    check_writer.finish(out);
    return out;
  }

  // The settings the key writer knows, and the characters that depend on their neighbours.
  void prepare_fast_keys() {
    const UCollator* c = collator->toUCollator();
    const auto is = [&](UColAttribute a, UColAttributeValue want) {
      UErrorCode st = U_ZERO_ERROR;
      return ucol_getAttribute(c, a, &st) == want && U_SUCCESS(st);
    };
    if (!is(UCOL_FRENCH_COLLATION, UCOL_OFF) || !is(UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE) ||
        !is(UCOL_CASE_FIRST, UCOL_OFF) || !is(UCOL_CASE_LEVEL, UCOL_OFF) ||
        !is(UCOL_NORMALIZATION_MODE, UCOL_OFF) || !is(UCOL_NUMERIC_COLLATION, UCOL_OFF) ||
        !is(UCOL_STRENGTH, UCOL_QUATERNARY))
      return;
    UErrorCode status = U_ZERO_ERROR;
    USet* plain = uset_openEmpty();
    USet* with_context = uset_openEmpty();
    ucol_getContractionsAndExpansions(c, plain, nullptr, false, &status);
    ucol_getContractionsAndExpansions(c, with_context, nullptr, true, &status);
    iterator = ucol_openElements(c, nullptr, 0, &status);
    if (U_SUCCESS(status)) {
      const auto strings_of = [](const USet* set) {
        std::vector<std::u16string> out;
        std::vector<UChar> buffer(64);
        const int32_t items = uset_getItemCount(set);
        for (int32_t i = 0; i < items; ++i) {
          UChar32 start = 0, end = 0;
          UErrorCode st = U_ZERO_ERROR;
          int32_t len = uset_getItem(set, i, &start, &end, buffer.data(),
                                     static_cast<int32_t>(buffer.size()), &st);
          if (st == U_BUFFER_OVERFLOW_ERROR) {
            buffer.resize(static_cast<std::size_t>(len));
            st = U_ZERO_ERROR;
            len = uset_getItem(set, i, &start, &end, buffer.data(), len, &st);
          }
          if (U_SUCCESS(st) && len > 0)
            out.emplace_back(buffer.data(), static_cast<std::size_t>(len));
        }
        return out;
      };
      const std::vector<std::u16string> contractions = strings_of(plain);
      // A contraction only starts at its first character.
      for (const std::u16string& s : contractions) starters.set(s[0]);
      // Strings that only the contexts add end in the character they apply to; those before it
      // only select it. A longer context makes its last two characters a pair that one
      // character before cannot decide.
      const std::set<std::u16string> known(contractions.begin(), contractions.end());
      for (const std::u16string& s : strings_of(with_context)) {
        if (known.count(s) || s.size() < 2) continue;
        const UChar last = s.back();
        after_one.set(last);
        if (s.size() > 2) long_pairs.insert((std::uint32_t{s[s.size() - 2]} << 16) | last);
      }
      entries.assign(0x10000, 0);
      reordered_lead.assign(0x10000, 0);
      fast = true;
    }
    uset_close(plain);
    uset_close(with_context);
    // Any doubt about the writer sends every key to ICU.
    if (fast && !self_check()) fast = false;
  }

  // Keys of a few texts of every kind, both ways.
  bool self_check() const {
    static const char* const kSamples[] = {"apple",
                                           "Apple Pie 2024",
                                           "#!#!#!",
                                           "a-b_c.d",
                                           "\x82\xa0\x82\xa2\x82\xa4",
                                           "\x83\x41\x83\x43\x83\x45",
                                           "\x93\x8c\x8b\x9e\x91\xe5\x8d\xe3",
                                           "\xb1\xb2\xb3",
                                           "\x82\x60\x82\x61\x82\x81",
                                           "\x81\x40\x82\xa0 \x83\x41\t\x93\x8c",
                                           "M-1\x83\x4f\x83\x89\x83\x93\x83\x76\x83\x8a",
                                           "\x83\x6a\x83\x85\x81\x5b\x83\x58"};
    std::string mine;
    for (const char* sample : kSamples) {
      mine.clear();
      if (fast_sort_key(sample, mine) && mine != icu_key(folded(sample))) return false;
    }
    return true;
  }

  // The elements of text (already folded), from ICU's element iterator and its key of the
  // text: reordered lead bytes and quaternary bits filled in, compressibility from what is
  // known. False when that cannot be made to give exactly ICU's key.
  bool checked_elements(const icu::UnicodeString& text, std::vector<Element>& out) const {
    out.clear();
    UErrorCode status = U_ZERO_ERROR;
    ucol_setText(iterator, text.getBuffer(), text.length(), &status);
    if (U_FAILURE(status)) return false;
    // Old-style elements: a first half, then a continuation holding the lower bits.
    std::vector<std::uint32_t> halves;
    for (;;) {
      const int32_t order = ucol_next(iterator, &status);
      if (U_FAILURE(status)) return false;
      if (order == UCOL_NULLORDER) break;
      halves.push_back(static_cast<std::uint32_t>(order));
    }
    std::vector<std::uint8_t> raw_leads;
    for (std::size_t i = 0; i < halves.size(); ++i) {
      const std::uint32_t first = halves[i];
      std::uint32_t second = 0;
      if (i + 1 < halves.size() && (halves[i + 1] & 0xc0) == 0xc0) second = halves[++i];
      Element e;
      e.primary = (first & 0xffff0000) | (second >> 16);
      const std::uint32_t s = (first & 0xff00) | ((second >> 8) & 0xff);
      e.lower = (s << 16) | ((first & 0xff) << 8) | (second & 0x3f);
      out.push_back(e);
      raw_leads.push_back(static_cast<std::uint8_t>(e.primary >> 24));
    }
    if (out.size() > 255) return false;

    const std::string icu = icu_key(text);
    const std::vector<std::string_view> levels = levels_of(icu);
    if (levels.size() != 4) return false;
    std::vector<int> quaternaries;
    if (!read_quaternaries(levels[3], quaternaries)) return false;
    std::size_t with_lower = 0;
    for (const Element& e : out) with_lower += e.lower != 0;
    if (quaternaries.empty()) quaternaries.assign(with_lower, 0);
    if (quaternaries.size() != with_lower) return false;
    std::size_t q = 0;
    for (Element& e : out)
      if (e.lower != 0) e.lower |= static_cast<std::uint32_t>(quaternaries[q++]) << 6;

    // Reordered leads: known by the raw primary's top bits, or found as the one that gives
    // ICU's key when a single one is unknown.
    Element* unknown_lead = nullptr;
    std::uint32_t unknown_top = 0;
    bool first_primary = true;
    for (std::size_t i = 0; i < out.size(); ++i) {
      Element& e = out[i];
      if (e.primary == 0) continue;
      // The first primary's lead byte stands first in the key as it is.
      if (first_primary && !levels[0].empty() && !reordered_lead[e.primary >> 16])
        reordered_lead[e.primary >> 16] = static_cast<std::uint8_t>(levels[0][0]);
      first_primary = false;
      const std::uint32_t top = e.primary >> 16;
      if (const std::uint8_t lead = reordered_lead[top]) {
        e.primary = (e.primary & 0xffffff) | (std::uint32_t{lead} << 24);
      } else if (!unknown_lead) {
        unknown_lead = &e;
        unknown_top = top;
      } else if (top != unknown_top) {
        return false;
      }
    }
    // Compressibility by raw lead; unknown ones are tried both ways.
    std::vector<std::uint8_t> unknown_compressible;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (out[i].primary == 0) continue;
      const std::int8_t known = compressible_lead[raw_leads[i]];
      out[i].compressible = known > 0;
      if (known == 0 && std::find(unknown_compressible.begin(), unknown_compressible.end(),
                                  raw_leads[i]) == unknown_compressible.end())
        unknown_compressible.push_back(raw_leads[i]);
    }
    if (unknown_compressible.size() > 2) return false;

    struct Match {
      std::uint8_t lead;
      unsigned compressible;
    };
    std::vector<Match> matches;
    const unsigned combos = 1u << unknown_compressible.size();
    const unsigned first_lead = unknown_lead ? 2 : 0, last_lead = unknown_lead ? 0xfe : 0;
    std::vector<Element> trial = out;
    for (unsigned lead = first_lead; lead <= last_lead; ++lead) {
      for (unsigned bits = 0; bits < combos; ++bits) {
        for (std::size_t i = 0; i < out.size(); ++i) {
          trial[i] = out[i];
          if (out[i].primary == 0) continue;
          if (unknown_lead && (out[i].primary >> 16) == unknown_top)
            trial[i].primary = (out[i].primary & 0xffffff) | (lead << 24);
          for (std::size_t k = 0; k < unknown_compressible.size(); ++k)
            if (raw_leads[i] == unknown_compressible[k]) trial[i].compressible = (bits >> k) & 1;
        }
        if (written(trial) == icu) matches.push_back({static_cast<std::uint8_t>(lead), bits});
      }
    }
    if (matches.empty()) return false;
    for (const Match& m : matches)
      if (m.lead != matches[0].lead) return false;
    if (unknown_lead) {
      reordered_lead[unknown_top] = matches[0].lead;
      for (Element& e : out)
        if (e.primary != 0 && (e.primary >> 16) == unknown_top)
          e.primary = (e.primary & 0xffffff) | (std::uint32_t{matches[0].lead} << 24);
    }
    // A compressibility that this text does not show is found from the text twice, where two
    // primaries of one lead meet.
    for (std::size_t k = 0; k < unknown_compressible.size(); ++k) {
      bool seen[2] = {false, false};
      for (const Match& m : matches) seen[(m.compressible >> k) & 1] = true;
      std::int8_t& known = compressible_lead[unknown_compressible[k]];
      if (seen[0] != seen[1]) {
        known = seen[1] ? 1 : -1;
        continue;
      }
      const std::string twice = icu_key(text + text);
      std::vector<Element> doubled = out;
      doubled.insert(doubled.end(), out.begin(), out.end());
      for (const bool guess : {false, true}) {
        std::vector<Element> d = doubled;
        for (std::size_t i = 0; i < d.size(); ++i)
          if (d[i].primary != 0 && raw_leads[i % out.size()] == unknown_compressible[k])
            d[i].compressible = guess;
        if (written(d) == twice) known = known == 0 ? (guess ? 1 : -1) : 2;
      }
      if (known != 1 && known != -1) {
        known = 0;
        return false;
      }
    }
    for (std::size_t i = 0; i < out.size(); ++i)
      if (out[i].primary != 0) out[i].compressible = compressible_lead[raw_leads[i]] > 0;
    return written(out) == icu;
  }

  // One character by its code page 932 bytes, strictly decoded; nullopt when undecodable.
  std::optional<UChar> decoded(std::string_view bytes) const {
    UChar unit[4];
    UErrorCode status = U_ZERO_ERROR;
    ucnv_resetToUnicode(strict);
    const int32_t n =
        ucnv_toUChars(strict, unit, 4, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status) || n != 1 || U16_IS_SURROGATE(unit[0])) return std::nullopt;
    return unit[0];
  }

  std::uint32_t stored(const std::vector<Element>& elements) const {
    const std::size_t offset = pool.size();
    pool.insert(pool.end(), elements.begin(), elements.end());
    return static_cast<std::uint32_t>(((offset + 1) << 8) | elements.size());
  }

  std::uint32_t learn(std::string_view bytes) const {
    const std::optional<UChar> unit = decoded(bytes);
    if (!unit || starters.test(*unit)) return kSlowChar;
    icu::UnicodeString text(*unit);
    text.foldCase();
    if (after_one.test(*unit)) return text == icu::UnicodeString(*unit) ? kContextChar : kSlowChar;
    for (int32_t i = 0; i < text.length(); ++i) {
      const UChar u = text[i];
      if (U16_IS_SURROGATE(u) || starters.test(u) || after_one.test(u)) return kSlowChar;
    }
    std::vector<Element> elements;
    if (!checked_elements(text, elements)) return kSlowChar;
    return stored(elements);
  }

  // A character whose weights depend on the one before: what it contributes after that one.
  std::uint32_t learn_pair(std::uint32_t previous, std::uint32_t code) const {
    const auto bytes_of = [](std::uint32_t c) {
      return c > 0xff ? std::string{static_cast<char>(c >> 8), static_cast<char>(c)}
                      : std::string(1, static_cast<char>(c));
    };
    const std::optional<UChar> unit = decoded(bytes_of(code));
    if (!unit) return kSlowChar;
    std::vector<Element> elements;
    if (previous == kLineStart) {
      if (!checked_elements(icu::UnicodeString(*unit), elements)) return kSlowChar;
      return stored(elements);
    }
    const std::optional<UChar> before = decoded(bytes_of(previous));
    if (!before) return kSlowChar;
    icu::UnicodeString first(*before);
    first.foldCase();
    if (first.isEmpty() ||
        long_pairs.count((std::uint32_t{first[first.length() - 1]} << 16) | *unit))
      return kSlowChar;
    std::vector<Element> alone;
    if (!checked_elements(first, alone) || !checked_elements(first + *unit, elements) ||
        elements.size() < alone.size() || !std::equal(alone.begin(), alone.end(), elements.begin()))
      return kSlowChar;
    elements.erase(elements.begin(), elements.begin() + static_cast<std::ptrdiff_t>(alone.size()));
    return stored(elements);
  }

  // The key of text whose every character could be learnt; false otherwise.
  bool fast_sort_key(std::string_view cp932, std::string& out) const {
    writer.begin();
    std::uint32_t previous = kLineStart;
    const std::size_t size = cp932.size();
    for (std::size_t i = 0; i < size;) {
      const auto b = static_cast<unsigned char>(cp932[i]);
      std::uint32_t code = b;
      std::size_t length = 1;
      if (is_lead(b)) {
        if (i + 1 >= size) return false;
        code = (code << 8) | static_cast<unsigned char>(cp932[i + 1]);
        length = 2;
      }
      std::uint32_t entry = entries[code];
      if (entry == 0) entry = entries[code] = learn(cp932.substr(i, length));
      if (entry >= kContextChar) {
        if (entry == kSlowChar) return false;
        const std::uint32_t pair_code = (previous << 16) | code;
        const auto it = pairs.find(pair_code);
        entry = it != pairs.end() ? it->second : (pairs[pair_code] = learn_pair(previous, code));
        if (entry == kSlowChar) return false;
      }
      const std::uint32_t count = entry & 0xff;
      writer.reserve(count);
      const Element* e = pool.data() + ((entry >> 8) - 1);
      for (std::uint32_t k = 0; k < count; ++k) writer.add(e[k]);
      previous = code;
      i += length;
    }
    writer.finish(out);
    return true;
  }
};

KeywordCollator::KeywordCollator(const std::string& locale) : impl_(std::make_unique<Impl>()) {
  UErrorCode status = U_ZERO_ERROR;
  impl_->collator.reset(icu::Collator::createInstance(icu::Locale(locale.c_str()), status));
  if (U_FAILURE(status) || !impl_->collator) throw std::runtime_error("no collator for locale");
  // Japanese collation tells kana type and width apart only at the fourth level; they are
  // different keywords.
  impl_->collator->setStrength(icu::Collator::QUATERNARY);
  status = U_ZERO_ERROR;
  impl_->converter = ucnv_open("windows-31j", &status);
  if (U_FAILURE(status)) throw std::runtime_error("no code page 932 converter");
  // Undecodable bytes become U+FFFD; they must not stop the sort.
  status = U_ZERO_ERROR;
  ucnv_setToUCallBack(impl_->converter, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr,
                      &status);
  status = U_ZERO_ERROR;
  impl_->strict = ucnv_open("windows-31j", &status);
  if (U_SUCCESS(status)) {
    ucnv_setToUCallBack(impl_->strict, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_SUCCESS(status)) impl_->prepare_fast_keys();
  }
}

KeywordCollator::~KeywordCollator() = default;

void KeywordCollator::append_sort_key(std::string_view cp932, std::string& out) const {
  if (impl_->fast && impl_->fast_sort_key(cp932, out)) return;
  impl_->icu_key(impl_->folded(cp932), out);
}

std::string KeywordCollator::sort_key(std::string_view cp932) const {
  std::string key;
  append_sort_key(cp932, key);
  return key;
}

std::string KeywordCollator::icu_sort_key(std::string_view cp932) const {
  std::string key;
  impl_->icu_key(impl_->folded(cp932), key);
  return key;
}

bool KeywordCollator::composes_keys() const {
  return impl_->fast;
}

int KeywordCollator::compare(std::string_view a, std::string_view b) const {
  const int c = sort_key(a).compare(sort_key(b));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace ripplecast
