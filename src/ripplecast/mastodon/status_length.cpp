#include "ripplecast/mastodon/status_length.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>
#include <string>

#include "common/ascii.h"

namespace ripplecast::mastodon {

namespace {

bool ascii_alnum(char c) {
  return common::is_ascii_alnum(c);
}

bool starts_with_ci(std::string_view s, size_t at, std::string_view prefix) {
  if (s.size() - at < prefix.size()) return false;
  for (size_t k = 0; k < prefix.size(); ++k) {
    char c = s[at + k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[k]) return false;
  }
  return true;
}

bool host_char(char c) {
  return ascii_alnum(c) || c == '.' || c == '-';
}

bool address_char(char c) {
  static constexpr std::string_view kMore = "-._~:/?#[]@!$&'()*+,;=%";
  return ascii_alnum(c) || kMore.find(c) != std::string_view::npos;
}

// End of the address that starts at `at` (its scheme), or `at` when there is none there.
size_t address_end(std::string_view s, size_t at) {
  size_t i = at;
  if (starts_with_ci(s, at, "https://"))
    i += 8;
  else if (starts_with_ci(s, at, "http://"))
    i += 7;
  else
    return at;
  const size_t host = i;
  while (i < s.size() && host_char(s[i])) ++i;
  const std::string_view name = s.substr(host, i - host);
  if (name.empty() || name.find('.') == std::string_view::npos || name.front() == '.' ||
      name.front() == '-' || name.back() == '.' || name.back() == '-')
    return at;
  while (i < s.size() && address_char(s[i])) ++i;
  // Punctuation that ends a sentence is not part of the address, nor is a closing parenthesis
  // that was not opened inside it.
  while (i > host) {
    const char last = s[i - 1];
    const std::string_view so_far = s.substr(at, i - at);
    const auto count = [&](char c) {
      size_t n = 0;
      for (char k : so_far) n += k == c ? 1 : 0;
      return n;
    };
    if (std::string_view(".,:;!?'\"").find(last) != std::string_view::npos ||
        (last == ')' && count(')') > count('(')))
      --i;
    else
      break;
  }
  return i;
}

bool blocks_address(char before) {
  return ascii_alnum(before) || before == '@' || before == '$' || before == '#';
}

bool user_char(char c) {
  return ascii_alnum(c) || c == '_';
}

// "@user@host" at `at`: the end of the user part and of the whole mention; 0, 0 for none.
std::pair<size_t, size_t> remote_mention(std::string_view s, size_t at) {
  if (s[at] != '@') return {0, 0};
  if (at > 0 && (user_char(s[at - 1]) || s[at - 1] == '@' || s[at - 1] == '/' || s[at - 1] == '='))
    return {0, 0};
  size_t i = at + 1;
  while (i < s.size() && (user_char(s[i]) || s[i] == '.' || s[i] == '-')) ++i;
  while (i > at + 1 && !user_char(s[i - 1])) --i;
  if (i == at + 1) return {0, 0};
  const size_t user_end = i;
  if (i >= s.size() || s[i] != '@') return {0, 0};
  size_t j = i + 1;
  while (j < s.size() && (user_char(s[j]) || s[j] == '.' || s[j] == '-')) ++j;
  while (j > i + 1 && !user_char(s[j - 1])) --j;
  if (j == i + 1) return {0, 0};
  return {user_end, j};
}

// The text with every address as that many "x" and every remote mention as "@user".
std::string countable_text(std::string_view s, int url_characters) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (i == 0 || !blocks_address(s[i - 1])) {
      const size_t end = address_end(s, i);
      if (end > i) {
        out.append(static_cast<size_t>(std::max(0, url_characters)), 'x');
        i = end;
        continue;
      }
    }
    const auto [user_end, end] = remote_mention(s, i);
    if (end > 0) {
      out.append(s.substr(i, user_end - i));
      i = end;
      continue;
    }
    out += s[i++];
  }
  return out;
}

int code_points(std::string_view s) {
  int n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

}  // namespace

std::vector<std::pair<size_t, size_t>> find_web_addresses(std::string_view s) {
  std::vector<std::pair<size_t, size_t>> out;
  size_t i = 0;
  while (i < s.size()) {
    if (i == 0 || !blocks_address(s[i - 1])) {
      const size_t end = address_end(s, i);
      if (end > i) {
        out.emplace_back(i, end - i);
        i = end;
        continue;
      }
    }
    ++i;
  }
  return out;
}

int status_length(std::string_view utf8, const PostLimits& limits) {
  const std::string text = countable_text(utf8, limits.characters_reserved_per_url);
  if (text.empty()) return 0;
  UErrorCode status = U_ZERO_ERROR;
  // One break iterator per thread, made once: making one loads ICU's rules.
  thread_local std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (!characters || U_FAILURE(status)) return code_points(text);
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) {
    utext_close(ut);
    return code_points(text);
  }
  characters->setText(ut, status);
  int count = 0;
  if (U_SUCCESS(status)) {
    characters->first();
    while (characters->next() != icu::BreakIterator::DONE) ++count;
  } else {
    count = code_points(text);
  }
  // The iterator no longer looks at the text once it is given another; an empty one here.
  characters->setText(icu::UnicodeString());
  utext_close(ut);
  return count;
}

}  // namespace ripplecast::mastodon
