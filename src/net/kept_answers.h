#pragma once
// Conditional requests, as feed readers make them: the last answer to each feed address is kept
// in a folder of the program's (its body and validators), the next GET of that address asks
// with If-None-Match / If-Modified-Since, and a 304 stands for the kept body. A server that
// answers 429 or 503 with Retry-After is remembered, so that a scheduled run leaves it alone
// until then.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "net/http_client.h"

namespace net {

struct KeptAnswer {
  std::string url;
  std::string etag;              // the answer's ETag, as sent
  std::string last_modified;     // its Last-Modified, as sent
  std::int64_t retry_after = 0;  // Unix time before which a scheduled run does not ask; 0 none
  std::string body;
};

// One file per address in `folder` (made when the first answer is kept), named by the SHA-1 of
// the address. Keeping is an optimisation: a file that cannot be read or written is as if
// absent, and is never a failure of the request.
class KeptAnswers {
 public:
  explicit KeptAnswers(std::filesystem::path folder);
  std::optional<KeptAnswer> load(const std::string& url) const;
  void save(const KeptAnswer& answer) const;
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path file_for(const std::string& url) const;
  std::filesystem::path folder_;
};

// What a feed request accepts besides the plain body.
inline constexpr const char* kFeedEncodings = "gzip, deflate";

struct FeedAnswer {
  std::string body;
  bool not_modified = false;  // the server answered 304: `body` is the kept one
};

// A GET of `url` with the validators `kept` holds for it (none when `kept` is null),
// accepting kFeedEncodings. A 2xx
// answer with a validator is kept; a 304 gives the kept body; 429 and 503 with Retry-After
// remember the time and throw as any other failure. Throws HttpError as HttpClient::get does.
FeedAnswer conditional_get(HttpClient& client, const std::string& url, const KeptAnswers* kept,
                           std::int64_t now_unix);

// Retry-After as a Unix time: delta seconds or an HTTP date; nothing when absent or unreadable.
std::optional<std::int64_t> retry_after_time(const std::vector<std::string>& headers,
                                             std::int64_t now_unix);

// The value of the response header `name` (any case) among header lines, trimmed; empty if none.
std::string header_value(const std::vector<std::string>& headers, const std::string& name);

}  // namespace net
