#pragma once
// Byte-wise text helpers shared by both programs. `Text` holds code page 932 bytes; positions
// count from 1 where the functions say so. None of these touch Qt.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace common {

using Text = std::string;

// Field n (from 1) of a comma-separated line with optional double quotes; empty when missing.
Text csv_field(const Text& line, int n);
// Field n (from 1) of a tab-separated line; nothing is trimmed or unquoted.
Text tab_field(const Text& line, int n);
// Every non-overlapping occurrence of `old_text` replaced, left to right; empty old: unchanged.
Text replace_all(const Text& source, const Text& old_text, const Text& new_text);
// The bytes after the first `marker` up to the first byte equal to a one-byte stop.
Text extract_after(const Text& source, const Text& marker, const Text& stop1, const Text& stop2,
                   const Text& stop3);
// Leading "0" bytes become spaces (all bytes when whole, else all but the last).
Text zero_to_space(const Text& number, bool whole);
// Removes half-width (0x20) and full-width (0x81 0x40) spaces at both ends.
Text trim_spaces(const Text& source);
// Characters start..start+count-1 (from 1), a double-byte character counting as one.
Text mb_copy(const Text& source, int start, int count);
// Whether the byte at index (from 1) is the second byte of a double-byte character.
bool is_trail_byte(const Text& source, int index);
// True for the code page 932 lead bytes 0x81-0x9F and 0xE0-0xFC.
bool is_lead_byte(unsigned char b);
// Removes bytes 0..32 at both ends (the default trim; the full-width space stays).
Text trim_blanks(std::string_view s);
// The same trim as a view into `s`.
std::string_view trim_blanks_view(std::string_view s);

// A character escape of markup and the byte it stands for ("&amp;" and '&').
struct Escape {
  std::string_view escape;
  char character;
};
// The escapes replaced by their characters in one pass, left to right, so an escaped escape
// ("&amp;lt;") becomes the escape itself ("&lt;"); a double-byte character is never split.
Text unescape(const Text& source, std::initializer_list<Escape> escapes);

// Splits at CR LF, lone CR or lone LF. A break at the very end adds no empty line;
// an empty text gives no lines.
std::vector<Text> split_lines(std::string_view s);
// Every line followed by CR LF, the last one included.
Text join_lines(const std::vector<Text>& lines);

// Installed browser version; there is no registry here, so always empty.
Text ie_version();

}  // namespace common
