/*
 * Reads an encrypted one-line profile, splits it into fields by layout and decides whether it
 * passes the gate; it also writes such a line in plain text. read_profile decrypts and hands the
 * text to parse_profile, which ends with profile_gate. Failures to decrypt take the same path with
 * an empty line, so they end in a closed gate without a special case. Both directions take their
 * field numbers from columns, which keeps reading and writing in step.
 */
#include "common/profile.h"

#include <cstdint>
#include <stdexcept>
#include <system_error>

#include "common/cipher.h"
#include "common/files.h"

namespace common {

namespace {

const char kCannotRead[] =
    "\xE3\x82\x92\xE8\xAA\xAD\xE3\x81\xBF\xE8\xBE\xBC\xE3\x82\x81"
    "\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93";  // を読み込めません (UTF-8)

// Position of each field in one layout; count is the number of fields format_profile writes.
struct Columns {
  int aff_type, aff_id, dist_account, check_char, title, ad_img, ad_link, count;
};

// Field numbers from 1; 0 where the layout has no such field.
Columns columns(ProfileLayout layout) {
  if (layout == ProfileLayout::Ripplecast) return {1, 2, 3, 4, 5, 0, 0, 5};
  return {1, 2, 0, 3, 4, 5, 6, 6};
}

Text field(const Text& line, int n) {
  return n == 0 ? Text() : trim_blanks(csv_field(line, n));
}

// Inner quotes are doubled: a"b becomes "a""b".
Text quote_if_needed(const Text& value) {
  if (value.find_first_of(",\"") == Text::npos) return value;
  return "\"" + replace_all(value, "\"", "\"\"") + "\"";
}

}  // namespace

int profile_int(const Text& s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return 0;
  std::int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
    v = v * 10 + (s[i] - '0');
    // Stops at one past the largest int, which keeps v far from overflow however long the text is.
    // 2147483648 must get through here because it is valid after a minus; the test after the sign
    // refuses it when positive.
    if (v > 2147483648LL) return 0;
  }
  if (negative) v = -v;
  if (v > 2147483647LL) return 0;
  return static_cast<int>(v);
}

Text profile_check_char(const Text& distributor_field) {
  return mb_copy(distributor_field, 1, 1);
}

bool profile_gate(const Profile& p, ProfileLayout layout) {
  // Type 0 is also what profile_int gives for a text that is not a number, so a damaged first
  // field closes the gate.
  if (p.aff_type == 0 || p.aff_type >= 3) return false;
  if (p.aff_id.empty()) return false;
  const Text& distributor = layout == ProfileLayout::Ripplecast ? p.dist_account : p.aff_id;
  // Without this test an empty check character could match the empty first character of an empty
  // field.
  if (distributor.empty()) return false;
  return p.check_char == profile_check_char(distributor);
}

Profile parse_profile(const Text& line, ProfileLayout layout) {
  const Columns c = columns(layout);
  Profile p;
  p.aff_type = profile_int(field(line, c.aff_type));
  p.aff_id = field(line, c.aff_id);
  p.dist_account = field(line, c.dist_account);
  p.check_char = field(line, c.check_char);
  p.profile_title = field(line, c.title);
  p.ad_img_url = field(line, c.ad_img);
  p.ad_link_url = field(line, c.ad_link);
  // Comes last because the gate reads the fields filled in above.
  p.passed = profile_gate(p, layout);
  return p;
}

Profile read_profile(const std::filesystem::path& path, ProfileLayout layout,
                     const std::string& key, const std::string& iv) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // Only a missing file returns without read_error. If the status cannot be determined, the type
  // is neither not_found nor regular, and the file is reported as unreadable below.
  if (status.type() == std::filesystem::file_type::not_found) return {};
  // Fails closed: the window shows the error, then the profile message, and ends.
  Profile unreadable;
  unreadable.read_error = path.string() + kCannotRead;
  // A pipe or device in its place could block or never end; only a plain file is read.
  if (status.type() != std::filesystem::file_type::regular) return unreadable;
  Text bytes;
  // The file can still vanish, change or prove too large after the status check; the message of
  // read_file then replaces the prepared one.
  try {
    bytes = read_file(path);
  } catch (const FileError& e) {
    unreadable.read_error = e.what();
    return unreadable;
  }
  Text line;
  // A vector that is not set would decrypt under zeros; an unset key or vector closes the gate.
  if (key.empty() || iv.size() != 8) return parse_profile(line, layout);
  try {
    line = Decode(bytes, key, iv);
  } catch (const std::exception&) {
    // Bad length or no usable key: the profile text is empty and the gate fails.
  }
  return parse_profile(line, layout);
}

Text profile_window_title(const Profile& p, ProfileLayout layout) {
  // Ripplecast shows no title from a profile that failed; Heatlist passes on whatever was read.
  if (layout == ProfileLayout::Ripplecast && !p.passed) return {};
  return p.profile_title;
}

Text format_profile(const Profile& p, ProfileLayout layout) {
  const Columns c = columns(layout);
  std::vector<Text> fields(static_cast<std::size_t>(c.count));
  // Field numbers start at 1 and the vector at 0; a field the layout lacks has number 0 and is
  // skipped.
  auto put = [&](int n, const Text& value) {
    if (n != 0) fields[static_cast<std::size_t>(n - 1)] = quote_if_needed(value);
  };
  put(c.aff_type, std::to_string(p.aff_type));
  put(c.aff_id, p.aff_id);
  put(c.dist_account, p.dist_account);
  put(c.check_char, p.check_char);
  put(c.title, p.profile_title);
  put(c.ad_img, p.ad_img_url);
  put(c.ad_link, p.ad_link_url);
  Text line;
  // Empty fields still get their comma, otherwise the later ones would move to another number.
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + fields[i];

  // Reading the line back catches what quoting cannot keep, such as blanks at the ends of a value,
  // which parsing trims. The gate plays no part: a profile that would fail it can still be
  // written.
  const Profile back = parse_profile(line, layout);
  // Fields the layout lacks are left out of the comparison, since they come back empty whatever p
  // holds.
  const bool same = back.aff_type == p.aff_type && back.aff_id == p.aff_id &&
                    back.check_char == p.check_char && back.profile_title == p.profile_title &&
                    (layout == ProfileLayout::Heatlist || back.dist_account == p.dist_account) &&
                    (layout == ProfileLayout::Ripplecast ||
                     (back.ad_img_url == p.ad_img_url && back.ad_link_url == p.ad_link_url));
  if (!same) throw std::invalid_argument("a profile field would not read back as written");
  return line;
}

}  // namespace common
