/*
 * Reads and writes the list of keyword sources as strict INI text. Parsing goes line by line
 * through a small state machine: a section header moves it forward, a key fills an optional slot
 * of the current section, and the end of the text checks that the slots were filled before a list
 * is returned. The first error ends the parse with a sentence for the user. Writing produces the
 * sections in the order the parser demands, so the two have to change together.
 */
#include "ripplecast/keywords/sources_file.h"

#include <unicode/utf8.h>

#include <array>
#include <charconv>
#include <optional>

#include "common/ascii.h"
#include "common/files.h"
#include "common/text.h"

namespace ripplecast {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kUserPrefix = "user.";
constexpr int kVersion = 1;

// U8_NEXT moves i past one character itself and sets c negative on an ill-formed sequence, so the
// loop has no step of its own. Empty text is valid.
bool valid_utf8(std::string_view s) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto length = static_cast<std::int32_t>(s.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

// The whole text must be a number: "2x" stops before the end, "-1" is no unsigned value, and an
// overflow sets ec; these and empty text give nullopt. Leading zeros pass, so "01" is 1.
std::optional<std::size_t> parse_count(std::string_view text) {
  std::size_t value = 0;
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || at != end) return std::nullopt;
  return value;
}

std::optional<bool> parse_switch(std::string_view text) {
  if (text == "1") return true;
  if (text == "0") return false;
  return std::nullopt;
}

std::optional<SourceKind> parse_kind(std::string_view text) {
  if (common::ascii_iequal(text, "feed")) return SourceKind::Feed;
  if (common::ascii_iequal(text, "mastodon")) return SourceKind::Mastodon;
  return std::nullopt;
}

// The optionals tell a key not yet seen from one that was given, which is how duplicate and
// missing keys are found.
struct UserEntry {
  std::optional<std::string> name, address;
  std::optional<SourceKind> kind;
  std::optional<bool> enabled;
};

// Holds the state of one parse and is not reset, so each text needs a new Reader. The step methods
// return an error sentence, or nullopt to go on.
class Reader {
 public:
  std::variant<SourceList, std::string> read(std::string_view bytes) {
    if (bytes.substr(0, kBom.size()) == kBom) bytes.remove_prefix(kBom.size());
    if (!valid_utf8(bytes)) return std::string("UTF-8 の文字ではないバイトがあります");
    std::size_t number = 0;
    for (const common::Text& raw : common::split_lines(bytes)) {
      // Blank and comment lines count too, so the number in an error matches the line in an
      // editor.
      ++number;
      const std::string line = common::trim_blanks(raw);
      if (line.empty() || line[0] == ';') continue;
      if (std::optional<std::string> why = take(line))
        return std::to_string(number) + " 行目: " + *why;
    }
    return finish();
  }

 private:
  enum class Section { None, Sources, Builtin, User };

  std::optional<std::string> take(const std::string& line) {
    if (line.front() == '[') {
      // A lone "[" ends here as well, since its last character is not "]". Past this check the
      // line has at least two characters, so size() - 2 cannot wrap.
      if (line.back() != ']') return "節の名前が ] で閉じていません";
      return open(common::trim_blanks(std::string_view(line).substr(1, line.size() - 2)));
    }
    // The first "=" splits the line, so a value may hold more of them: "address=x?a=b" gives the
    // key "address" and the value "x?a=b".
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return "「名前=値」の行ではありません";
    const std::string key = common::trim_blanks(std::string_view(line).substr(0, eq));
    const std::string value = common::trim_blanks(std::string_view(line).substr(eq + 1));
    switch (section_) {
      case Section::None:
        return "最初の節 [sources] より前に値があります";
      case Section::Sources:
        return sources_key(key, value);
      case Section::Builtin:
        return builtin_key(key, value);
      case Section::User:
        return user_key(key, value);
    }
    return std::nullopt;
  }

  std::optional<std::string> open(const std::string& name) {
    if (common::ascii_iequal(name, "sources")) {
      if (section_ != Section::None) return "[sources] は最初に一度だけ置きます";
      section_ = Section::Sources;
      return std::nullopt;
    }
    if (common::ascii_iequal(name, "builtin")) {
      if (section_ != Section::Sources) return "[builtin] は [sources] の次に一度だけ置きます";
      // Checked here so that count_ is set in the later sections; the [user.N] branch dereferences
      // it.
      if (!version_ || !count_) return "[sources] に version と user_sources がありません";
      section_ = Section::Builtin;
      return std::nullopt;
    }
    if (common::ascii_istarts_with(name, kUserPrefix)) {
      const std::optional<std::size_t> n = parse_count(std::string_view(name).substr(5));
      if (section_ != Section::Builtin && section_ != Section::User)
        return "[" + name + "] は [builtin] の後に置きます";
      // Sections are numbered from 1 without gaps: with two entries read, only number 3 is
      // accepted next.
      if (!n || *n != users_.size() + 1)
        return "[" + name + "] の番号が順番どおりではありません (次は " +
               std::to_string(users_.size() + 1) + ")";
      if (*n > *count_) return "user_sources の数より多くの取得元があります";
      section_ = Section::User;
      // user_key() writes to users_.back(), so the entry has to exist before its first key
      // arrives.
      users_.emplace_back();
      return std::nullopt;
    }
    return "知らない節 [" + name + "] があります";
  }

  std::optional<std::string> sources_key(const std::string& key, const std::string& value) {
    if (common::ascii_iequal(key, "version")) {
      if (version_) return "version が二つあります";
      const std::optional<std::size_t> v = parse_count(value);
      if (!v) return "version が数ではありません";
      if (*v != kVersion) return "このプログラムの知らない版 (version=" + value + ") です";
      version_ = *v;
      return std::nullopt;
    }
    if (common::ascii_iequal(key, "user_sources")) {
      if (count_) return "user_sources が二つあります";
      count_ = parse_count(value);
      if (!count_) return "user_sources が数ではありません";
      if (*count_ > kMaxUserSources)
        return "取得元が多すぎます (" + value + " 件; " + std::to_string(kMaxUserSources) +
               " 件まで)";
      return std::nullopt;
    }
    return "[sources] に知らない名前 " + key + " があります";
  }

  std::optional<std::string> builtin_key(const std::string& key, const std::string& value) {
    const auto& table = feed_table();
    for (std::size_t i = 0; i < table.size(); ++i) {
      if (!common::ascii_iequal(key, table[i].operation)) continue;
      if (builtin_[i]) return key + " が二つあります";
      builtin_[i] = parse_switch(value);
      if (!builtin_[i]) return key + " の値が 0 か 1 ではありません";
      return std::nullopt;
    }
    return "[builtin] に知らない名前 " + key + " があります";
  }

  std::optional<std::string> user_key(const std::string& key, const std::string& value) {
    UserEntry& u = users_.back();
    auto once = [&](auto& slot, auto parsed) -> std::optional<std::string> {
      // The slot must still be empty, so a repeated key is an error even when it repeats the same
      // value.
      if (slot) return key + " が二つあります";
      if (!parsed) return key + " の値が正しくありません";
      slot = std::move(parsed);
      return std::nullopt;
    };
    if (common::ascii_iequal(key, "name")) {
      const std::string name = clean_name(value);
      return once(u.name, name.empty() ? std::nullopt : std::optional<std::string>(name));
    }
    if (common::ascii_iequal(key, "address")) {
      if (std::optional<std::string> why = address_problem(value)) return *why;
      return once(u.address, std::optional<std::string>(value));
    }
    if (common::ascii_iequal(key, "kind")) return once(u.kind, parse_kind(value));
    if (common::ascii_iequal(key, "enabled")) return once(u.enabled, parse_switch(value));
    return "取得元に知らない名前 " + key + " があります";
  }

  std::variant<SourceList, std::string> finish() {
    // An empty file ends up here and is an error, not a default list.
    if (!version_ || !count_)
      return std::string("[sources] の version と user_sources がありません");
    SourceList list = default_sources();
    for (std::size_t i = 0; i < builtin_.size(); ++i) {
      if (!builtin_[i])
        return std::string("[builtin] に ") + feed_table()[i].operation + " がありません";
      // Relies on default_sources() starting with the built-in sources in feed_table() order, the
      // order in which builtin_ is indexed.
      list[i].enabled = *builtin_[i];
    }
    // open() refuses surplus sections, so a mismatch here means too few: user_sources=2 with only
    // [user.1] is taken as a file cut short.
    if (users_.size() != *count_)
      return "取得元が " + std::to_string(*count_) + " 件のはずが " +
             std::to_string(users_.size()) + " 件しかありません (途中で切れています)";
    for (std::size_t i = 0; i < users_.size(); ++i) {
      const UserEntry& u = users_[i];
      if (!u.name || !u.address || !u.kind || !u.enabled)
        return "[user." + std::to_string(i + 1) +
               "] に name, address, kind, enabled のどれかがありません";
      list.push_back({nullptr, *u.name, *u.address, *u.kind, *u.enabled});
    }
    return list;
  }

  Section section_ = Section::None;
  std::optional<std::size_t> version_;
  std::optional<std::size_t> count_;
  std::array<std::optional<bool>, kFeedCount> builtin_{};
  std::vector<UserEntry> users_;
};

}  // namespace

std::variant<SourceList, std::string> parse_sources(std::string_view bytes) {
  return Reader().read(bytes);
}

std::string serialize_sources(const SourceList& list) {
  std::string out = "; Ripplecast の取得元 (UTF-8). 「取得元の設定」で変更できます.\r\n";
  // Pointers into list, which is not changed here. They are collected first because their count is
  // written ahead of their sections.
  std::vector<const KeywordSource*> users;
  for (const KeywordSource& s : list)
    if (!s.builtin) users.push_back(&s);
  out += "[sources]\r\nversion=" + std::to_string(kVersion) +
         "\r\nuser_sources=" + std::to_string(users.size()) + "\r\n\r\n[builtin]\r\n";
  for (const FeedEntry& entry : feed_table()) {
    // Each table entry gets a line, even one the list lacks, since the parser demands them all; a
    // lacking one is written as on. Entries are matched by pointer, so s.builtin has to point into
    // feed_table().
    bool enabled = true;
    for (const KeywordSource& s : list)
      if (s.builtin == &entry) enabled = s.enabled;
    out += std::string(entry.operation) + "=" + (enabled ? "1" : "0") + "\r\n";
  }
  for (std::size_t i = 0; i < users.size(); ++i) {
    const KeywordSource& s = *users[i];
    out += "\r\n[user." + std::to_string(i + 1) + "]\r\nname=" + clean_name(s.name) +
           "\r\naddress=" + s.address +
           "\r\nkind=" + (s.kind == SourceKind::Mastodon ? "mastodon" : "feed") +
           "\r\nenabled=" + (s.enabled ? "1" : "0") + "\r\n";
  }
  return out;
}

SourcesFile read_sources_file(const std::filesystem::path& file) {
  SourcesFile out;
  common::DataFile data = common::read_data_file(file);
  out.status = data.status;
  if (data.status == common::FileStatus::Missing) return out;
  if (data.status == common::FileStatus::Unreadable) {
    out.error = data.error;
    return out;
  }
  std::variant<SourceList, std::string> parsed = parse_sources(data.bytes);
  // Bytes that were loaded but do not parse turn the status into Unreadable. out.list keeps its
  // defaults, because it is replaced only after a full parse.
  if (std::string* why = std::get_if<std::string>(&parsed)) {
    out.status = common::FileStatus::Unreadable;
    out.error = common::cannot_read_message(file) + " (" + *why + ")";
    return out;
  }
  out.list = std::move(std::get<SourceList>(parsed));
  return out;
}

// Replaces the file without looking at what it holds now; sparing an Unreadable one is up to the
// caller.
void write_sources_file(const std::filesystem::path& file, const SourceList& list) {
  common::write_file_atomic(file, serialize_sources(list));
}

}  // namespace ripplecast
