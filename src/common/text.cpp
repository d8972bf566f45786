#include "common/text.h"

namespace common {

namespace {

constexpr char kOpen = '\x02';   // internal marker: opening quote of a field
constexpr char kClose = '\x03';  // internal marker: closing quote of a field

// Takes an unsigned byte: as a signed char, bytes from 0x80 up would be negative and count as
// blanks.
bool is_blank(unsigned char c) {
  return c <= 32;
}

Text finish_field(const Text& raw) {
  // Outer quotes are markers by now, so this halves only the inner ones: a""b becomes a"b.
  Text field = replace_all(raw, "\"\"", "\"");
  Text out;
  out.reserve(field.size());
  for (char c : field)
    if (c != kOpen && c != kClose) out.push_back(c);
  return out;
}

}  // namespace

std::string_view trim_blanks_view(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && is_blank(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && is_blank(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

Text trim_blanks(std::string_view s) {
  return Text(trim_blanks_view(s));
}

Text csv_field(const Text& line, int n) {
  if (n < 1) return {};
  // Trimming comes before marking because both markers are below 32 and would be trimmed as
  // blanks.
  Text s = trim_blanks(line);
  if (!s.empty() && s.front() == '"') s.front() = kOpen;
  if (!s.empty() && s.back() == '"') s.back() = kClose;
  // Only a quote next to a comma or at a line end delimits a field. In "a,b",c the first comma
  // lies between markers and is kept, so field 1 is a,b and field 2 is c.
  s = replace_all(s, ",\"", std::string(",") + kOpen);
  s = replace_all(s, "\",", std::string(1, kClose) + ",");

  bool inside = false;
  int index = 0;
  Text current;
  for (char c : s) {
    if (c == kOpen) {
      inside = true;
    } else if (c == kClose) {
      inside = false;
    } else if (c == ',' && !inside) {
      if (++index == n) return finish_field(current);
      current.clear();
      continue;
    }
    current.push_back(c);
  }
  // The last field has no comma after it and is counted here.
  if (++index == n) return finish_field(current);
  return {};
}

Text tab_field(const Text& line, int n) {
  int tabs = 0;
  Text current;
  for (char c : line) {
    if (c == '\t') {
      if (++tabs == n) return current;
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  // Without a tab the whole line is field 1; n below 1 matches nothing.
  return n == tabs + 1 ? current : Text();
}

Text unescape(const Text& source, std::initializer_list<Escape> escapes) {
  Text out;
  out.reserve(source.size());
  const std::string_view text(source);
  for (size_t i = 0; i < text.size();) {
    if (is_lead_byte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) {
      out.append(text.substr(i, 2));
      i += 2;
      continue;
    }
    const Escape* found = nullptr;
    for (const Escape& e : escapes)
      if (text.substr(i, e.escape.size()) == e.escape) found = &e;
    if (found) {
      out.push_back(found->character);
      i += found->escape.size();
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

Text replace_all(const Text& source, const Text& old_text, const Text& new_text) {
  // An empty search text would be found at the same place forever.
  if (old_text.empty()) return source;
  Text out;
  out.reserve(source.size());
  size_t from = 0;
  for (;;) {
    size_t at = source.find(old_text, from);
    if (at == Text::npos) break;
    out.append(source, from, at - from);
    out.append(new_text);
    // Continues in the source behind the match, so inserted text is not searched again.
    from = at + old_text.size();
  }
  out.append(source, from, Text::npos);
  return out;
}

Text extract_after(const Text& source, const Text& marker, const Text& stop1, const Text& stop2,
                   const Text& stop3) {
  if (marker.empty()) return {};
  size_t at = source.find(marker);
  if (at == Text::npos) return {};
  // A stop that is not exactly one byte never matches.
  auto stops = [&](char c) {
    for (const Text* s : {&stop1, &stop2, &stop3})
      if (s->size() == 1 && (*s)[0] == c) return true;
    return false;
  };
  Text out;
  for (size_t i = at + marker.size(); i < source.size() && !stops(source[i]); ++i)
    out.push_back(source[i]);
  return out;
}

Text zero_to_space(const Text& number, bool whole) {
  Text out = number;
  size_t limit = whole ? number.size() : (number.empty() ? 0 : number.size() - 1);
  for (size_t i = 0; i < limit; ++i) {
    if (number[i] == '0') {
      out[i] = ' ';
      continue;
    }
    // Gives back the zero before a decimal point: 00.5 becomes a space and 0.5.
    if (number[i] == '.' && i > 0) out[i - 1] = '0';
    break;
  }
  return out;
}

bool is_lead_byte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

bool is_trail_byte(const Text& source, int index) {
  if (index < 2 || static_cast<size_t>(index) > source.size()) return false;
  // Count the run of lead bytes directly before the byte at index (1-based).
  int count = 0;
  for (int i = index - 2; i >= 0 && is_lead_byte(static_cast<unsigned char>(source[i])); --i)
    ++count;
  // Lead bytes pair up from the start of their run, so an odd count leaves the last one open. In
  // 0x83 0x81 0x40 two precede 0x40, which therefore stands alone.
  return count % 2 == 1;
}

Text trim_spaces(const Text& source) {
  if (source.empty()) return {};
  size_t b = 0;
  size_t e = source.size();
  for (;;) {
    if (b < e && source[b] == ' ') {
      b += 1;
    } else if (e - b >= 2 && source[b] == '\x81' && source[b + 1] == '\x40') {
      b += 2;
    } else {
      break;
    }
  }
  Text s = source.substr(b, e - b);
  while (!s.empty()) {
    // Asked first, since 0x40 after 0x81 is half of a full-width space only when it is a trail
    // byte.
    if (is_trail_byte(s, static_cast<int>(s.size()))) {
      if (s[s.size() - 2] == '\x81' && s.back() == '\x40') {
        s.resize(s.size() - 2);
      } else {
        break;
      }
    } else if (s.back() == ' ') {
      s.pop_back();
    } else {
      break;
    }
  }
  return s;
}

Text mb_copy(const Text& source, int start, int count) {
  Text out;
  if (count <= 0) return out;
  size_t pos = 0;
  int number = 1;
  int copied = 0;
  while (pos < source.size() && copied < count) {
    size_t width = 1;
    // A lead byte at the very end has no partner and counts as one character.
    if (is_lead_byte(static_cast<unsigned char>(source[pos])) && pos + 1 < source.size()) width = 2;
    if (number >= start) {
      out.append(source, pos, width);
      ++copied;
    }
    pos += width;
    ++number;
  }
  return out;
}

std::vector<Text> split_lines(std::string_view s) {
  std::vector<Text> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(s.substr(start, i - start));
      // CR LF is stepped over as one break; LF CR counts as two and gives an empty line between.
      i += (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < s.size()) lines.emplace_back(s.substr(start));
  return lines;
}

Text join_lines(const std::vector<Text>& lines) {
  Text out;
  size_t total = 0;
  for (const auto& l : lines) total += l.size() + 2;
  out.reserve(total);
  for (const auto& l : lines) {
    out.append(l);
    out.append("\r\n");
  }
  return out;
}

Text ie_version() {
  return {};
}

}  // namespace common
