/*
 * Encodes bytes for a form-style query one at a time, without regard to character set, so a
 * double-byte character is handled as two separate bytes.
 */
#include "common/percent.h"

#include "common/ascii.h"

namespace common {

namespace {

bool kept(unsigned char c) {
  if (is_ascii_alnum(static_cast<char>(c))) return true;
  switch (c) {
    case '!':
    case '$':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '-':
    case '.':
    case '@':
    case '_':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string percent_encode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char ch : bytes) {
    // Unsigned, so that bytes from 0x80 up shift to a digit from 0 to 15: 0x83 gives 8 and 3,
    // written "%83".
    auto c = static_cast<unsigned char>(ch);
    if (kept(c)) {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(hex_digit(c >> 4));
      out.push_back(hex_digit(c & 0x0F));
    }
  }
  return out;
}

}  // namespace common
