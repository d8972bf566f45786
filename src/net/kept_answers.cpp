/*
 * Asks for a feed with the validators of its last answer and keeps new answers on disk.
 * conditional_get loads the kept answer and sends its validators, then saves the new answer, gives
 * the kept body for a 304, or records a wait for a 429 or 503. A kept file is a head of prefixed
 * lines, a blank line and the body unchanged; save writes this form and load reads it, so the two
 * must change together.
 */
#include "net/kept_answers.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <cctype>
#include <string_view>
#include <system_error>

#include "common/files.h"

namespace net {
namespace {

constexpr std::string_view kUrl = "url: ";
constexpr std::string_view kEtag = "etag: ";
constexpr std::string_view kLastModified = "last-modified: ";
constexpr std::string_view kRetryAfter = "retry-after: ";

// A header value written on one line of the file: no line breaks.
std::string one_line(std::string value) {
  // A line break left in a value would start a head line of its own, and two in a row would end
  // the head early for load.
  for (char& c : value)
    if (c == '\r' || c == '\n') c = ' ';
  return value;
}

std::string lower(std::string s) {
  // The cast matters: tolower is undefined for the negative values a plain char above 127 may
  // have.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

KeptAnswers::KeptAnswers(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path KeptAnswers::file_for(const std::string& url) const {
  // Hashing gives a name of fixed length without slashes, whatever the address holds: SHA-1's 20
  // bytes become 40 hex digits, high half first, so byte 0xA7 adds "a7".
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(url.data(), url.size(), digest, &length, EVP_sha1(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string name;
  for (unsigned int i = 0; i < length; ++i) {
    name += kHex[digest[i] >> 4];
    name += kHex[digest[i] & 15];
  }
  return folder_ / name;
}

std::optional<KeptAnswer> KeptAnswers::load(const std::string& url) const {
  std::string text;
  try {
    text = common::read_file(file_for(url));
  } catch (const common::FileError&) {
    return std::nullopt;
  }
  // The first blank line ends the head, so blank lines within the body do no harm. A file without
  // one counts as not kept.
  const std::size_t head_end = text.find("\n\n");
  if (head_end == std::string::npos) return std::nullopt;
  KeptAnswer answer;
  // A view into text, which must stay unchanged until the loop is done.
  std::string_view head(text.data(), head_end);
  while (!head.empty()) {
    // The last head line has no line break after it, as head_end cut it off: find then gives npos,
    // and the two min calls keep both the line and the step past it within head.
    const std::size_t end = std::min(head.find('\n'), head.size());
    const std::string_view line = head.substr(0, end);
    head.remove_prefix(std::min(end + 1, head.size()));
    if (line.starts_with(kUrl)) answer.url = line.substr(kUrl.size());
    if (line.starts_with(kEtag)) answer.etag = line.substr(kEtag.size());
    if (line.starts_with(kLastModified)) answer.last_modified = line.substr(kLastModified.size());
    // Text that is no number reads as 0, which means no wait.
    if (line.starts_with(kRetryAfter))
      answer.retry_after =
          std::strtoll(std::string(line.substr(kRetryAfter.size())).c_str(), nullptr, 10);
  }
  // Another address with the same digest, or a damaged file: nothing kept for this one.
  if (answer.url != url) return std::nullopt;
  answer.body = text.substr(head_end + 2);
  return answer;
}

void KeptAnswers::save(const KeptAnswer& answer) const {
  std::string text = std::string(kUrl) + one_line(answer.url) + "\n";
  text += std::string(kEtag) + one_line(answer.etag) + "\n";
  text += std::string(kLastModified) + one_line(answer.last_modified) + "\n";
  // The second line break makes the blank line that load looks for.
  text += std::string(kRetryAfter) + std::to_string(answer.retry_after) + "\n\n";
  text += answer.body;
  std::error_code ec;
  // The error code form does not throw, and a folder that is already there is no error.
  std::filesystem::create_directories(folder_, ec);
  try {
    common::write_file_atomic(file_for(answer.url), text);
  } catch (const common::FileError&) {
    // A feed that cannot be kept is asked for whole next time.
  }
}

std::string header_value(const std::vector<std::string>& headers, const std::string& name) {
  // The colon is part of the match, so "ETag" does not find a longer name that begins with it. The
  // first matching line wins.
  const std::string wanted = lower(name) + ":";
  for (const std::string& line : headers)
    if (lower(line.substr(0, wanted.size())) == wanted) return trim(line.substr(wanted.size()));
  return {};
}

std::optional<std::int64_t> retry_after_time(const std::vector<std::string>& headers,
                                             std::int64_t now_unix) {
  const std::string value = header_value(headers, "Retry-After");
  if (value.empty()) return std::nullopt;
  // Digits alone are delta seconds: "120" at 1000 gives 1120. The cap of 12 digits keeps stoll
  // from throwing out of range.
  if (value.find_first_not_of("0123456789") == std::string::npos) {
    if (value.size() > 12) return std::nullopt;
    return now_unix + std::stoll(value);
  }
  const time_t at = curl_getdate(value.c_str(), nullptr);
  // curl_getdate gives -1 for a date it cannot read.
  if (at < 0) return std::nullopt;
  return static_cast<std::int64_t>(at);
}

FeedAnswer conditional_get(HttpClient& client, const std::string& url, const KeptAnswers* kept,
                           std::int64_t now_unix) {
  // Without kept there is no old answer, hence no conditions; the 304 branch below relies on this
  // chain.
  std::optional<KeptAnswer> old = kept ? kept->load(url) : std::nullopt;
  std::vector<std::string> conditions;
  if (old) {
    if (!old->etag.empty()) conditions.push_back("If-None-Match: " + old->etag);
    if (!old->last_modified.empty())
      conditions.push_back("If-Modified-Since: " + old->last_modified);
  }
  // Asked as feed readers ask; the client's other requests stay as they were.
  const std::string encodings = client.settings().accept_encoding;
  client.set_request_headers(conditions);
  client.set_accept_encoding(kFeedEncodings);
  // Puts the client back on return and on a throw alike. It refers to encodings, which is a copy
  // declared before it and so outlives it.
  struct Reset {
    HttpClient& client;
    const std::string& encodings;
    ~Reset() {
      client.set_request_headers({});
      client.set_accept_encoding(encodings);
    }
  } reset{client, encodings};
  try {
    FeedAnswer answer{client.get(url), false};
    // The wait of 0 in a fresh answer clears one remembered earlier. When the new answer has no
    // validator but an old one is kept, an empty record replaces it, so that the next request does
    // not send outdated validators.
    if (kept) {
      KeptAnswer fresh{url, header_value(client.response_headers(), "ETag"),
                       header_value(client.response_headers(), "Last-Modified"), 0, answer.body};
      // Without a validator there is nothing to ask with next time.
      if (!fresh.etag.empty() || !fresh.last_modified.empty())
        kept->save(fresh);
      else if (old)
        kept->save(KeptAnswer{url, {}, {}, 0, {}});
    }
    return answer;
  } catch (const HttpError& e) {
    // Conditions exist only if an old answer was loaded, so old and kept are both there. A 304 to
    // a request without conditions has no body to stand for and is thrown on.
    if (e.status == 304 && !conditions.empty()) {
      // The server has answered again, so a remembered wait is dropped; without one the file needs
      // no rewriting.
      if (old->retry_after != 0)
        kept->save(KeptAnswer{url, old->etag, old->last_modified, 0, old->body});
      return FeedAnswer{old->body, true};
    }
    if ((e.status == 429 || e.status == 503) && kept) {
      if (const auto until = retry_after_time(client.response_headers(), now_unix)) {
        // The old validators and body are carried along with the wait, so that a later 304 still
        // has a body to give.
        KeptAnswer waiting = old ? *old : KeptAnswer{url, {}, {}, 0, {}};
        waiting.retry_after = *until;
        kept->save(waiting);
      }
    }
    throw;
  }
}

}  // namespace net
