/*
 * Turns INI text into an ordered list of sections, each an ordered list of key and value pairs,
 * and back into text. Reading goes from load through parse into sections_; the getters and set
 * then work on that list through find, and save writes what serialize makes of it. Comment lines,
 * blank lines and keys before the first section are dropped while parsing, so a load followed by a
 * save loses them. Values are stored at full length and cut only when get or entries hands them
 * out, so saving does not shorten them.
 */
#include "common/ini.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>

#include "common/ascii.h"
#include "common/files.h"
#include "common/text.h"

namespace common {

namespace {

constexpr size_t kMaxValue = 2047;

bool same_name(const std::string& a, const std::string& b) {
  return ascii_iequal(a, b);
}

// The byte tested is the first one cut off: if it is a trail byte, its lead byte is the last one
// kept and goes too, which leaves 2046 bytes.
std::string cut_value(const std::string& v) {
  if (v.size() <= kMaxValue) return v;
  std::string out = v.substr(0, kMaxValue);
  // Never end on the first half of a double-byte character.
  if (is_trail_byte(v, static_cast<int>(kMaxValue) + 1)) out.pop_back();
  return out;
}

// The sign comes before the base prefix, so "-0x10" gives -16 and "$1F" gives 31. A sign or prefix
// with no digits after it, a stray character or a number outside long gives nullopt.
std::optional<long> parse_long(const std::string& text) {
  std::string s = trim_blanks(text);
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == s.size()) return std::nullopt;
  unsigned long value = 0;
  // The magnitude is gathered unsigned; a negative number may reach one more than LONG_MAX, so
  // that LONG_MIN itself can be read.
  const unsigned long limit = negative ? static_cast<unsigned long>(LONG_MAX) + 1 : LONG_MAX;
  for (; i < s.size(); ++i) {
    int d = base == 16 ? hex_value(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
    if (d < 0) return std::nullopt;
    // Tested before multiplying, because unsigned arithmetic would wrap unnoticed. With a limit of
    // 9223372036854775807 and 922337203685477580 read so far, a next digit 7 still fits and 8 is
    // refused.
    if (value > (limit - static_cast<unsigned long>(d)) / static_cast<unsigned long>(base))
      return std::nullopt;
    value = value * static_cast<unsigned long>(base) + static_cast<unsigned long>(d);
  }
  // The magnitude of LONG_MIN does not fit in a long, so it cannot be converted first and negated
  // afterwards.
  if (negative) return value == limit ? LONG_MIN : -static_cast<long>(value);
  return static_cast<long>(value);
}

}  // namespace

IniFile IniFile::load(const std::filesystem::path& path) {
  struct stat st {};
  // Only ENOENT counts as missing. Other stat failures go on to read_file, which throws, so an
  // unreachable file is not taken for an empty one that a later save would replace.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return IniFile();
  return parse(read_file(path));
}

IniFile IniFile::parse(const std::string& bytes) {
  IniFile ini;
  // Points into ini.sections_, whose elements may move on push_back; it is therefore set again
  // right after each addition.
  Section* current = nullptr;
  for (const Text& raw : split_lines(bytes)) {
    Text line = trim_blanks(raw);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      // Without a closing bracket the rest of the line is the name. For "[ab]" close is 3, so two
      // characters are taken.
      std::string name = trim_blanks(line.substr(1, close == Text::npos ? Text::npos : close - 1));
      // A repeated section name continues the first section of that name instead of opening a
      // second one.
      current = ini.find(name);
      if (!current) {
        ini.sections_.push_back({name, {}});
        current = &ini.sections_.back();
      }
      continue;
    }
    // Only the first '=' separates: "a=b=c" gives key "a" and value "b=c".
    size_t eq = line.find('=');
    if (!current || eq == Text::npos) continue;  // keys outside a section are not reachable
    std::string key = trim_blanks(line.substr(0, eq));
    if (key.empty()) continue;
    current->entries.emplace_back(key, trim_blanks(line.substr(eq + 1)));
  }
  return ini;
}

IniFile::Section* IniFile::find(const std::string& name) {
  for (auto& s : sections_)
    if (same_name(s.name, name)) return &s;
  return nullptr;
}

const IniFile::Section* IniFile::find(const std::string& name) const {
  for (const auto& s : sections_)
    if (same_name(s.name, name)) return &s;
  return nullptr;
}

std::optional<std::string> IniFile::get(const std::string& section, const std::string& key) const {
  const Section* s = find(section);
  if (!s) return std::nullopt;
  // Repeated keys are all stored; the first one in file order wins.
  for (const auto& [k, v] : s->entries)
    if (same_name(k, key)) return cut_value(v);
  return std::nullopt;
}

std::string IniFile::get_string(const std::string& section, const std::string& key,
                                const std::string& fallback) const {
  return get(section, key).value_or(fallback);
}

long IniFile::get_int(const std::string& section, const std::string& key, long fallback) const {
  auto v = get(section, key);
  if (!v) return fallback;
  return parse_long(*v).value_or(fallback);
}

std::vector<std::pair<std::string, std::string>> IniFile::entries(
    const std::string& section) const {
  std::vector<std::pair<std::string, std::string>> out;
  if (const Section* s = find(section))
    for (const auto& [k, v] : s->entries) out.emplace_back(k, cut_value(v));
  return out;
}

void IniFile::set(const std::string& section, const std::string& key, const std::string& raw) {
  // A value is one line: a line break in it would start a key of its own in the file.
  std::string value;
  for (char c : raw)
    if (c != '\r' && c != '\n') value.push_back(c);
  Section* s = find(section);
  if (!s) {
    sections_.push_back({section, {}});
    s = &sections_.back();
  }
  // Changes the first match only, the same one get reads.
  for (auto& [k, v] : s->entries) {
    if (same_name(k, key)) {
      v = value;
      return;
    }
  }
  s->entries.emplace_back(key, value);
}

void IniFile::remove(const std::string& section, const std::string& key) {
  Section* s = find(section);
  if (!s) return;
  // Removes every match, since a repeated key left behind would become the one get finds.
  std::erase_if(s->entries, [&](const auto& e) { return same_name(e.first, key); });
}

std::string IniFile::serialize() const {
  std::string out;
  for (size_t i = 0; i < sections_.size(); ++i) {
    if (i > 0) out += "\r\n";
    out += "[" + sections_[i].name + "]\r\n";
    for (const auto& [k, v] : sections_[i].entries) out += k + "=" + v + "\r\n";
  }
  return out;
}

void IniFile::save(const std::filesystem::path& path) const {
  write_file_atomic(path, serialize());
}

}  // namespace common
