#pragma once
// Tweet search and mentions: input checks, request addresses, reading the statuses of the
// answer, and the profile pictures' temporary files.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "net/http_client.h"
#include "ripplecast/twitter/api_access.h"
#include "ripplecast/twitter/hosts.h"
#include "ripplecast/twitter/signer.h"

namespace ripplecast {

inline constexpr size_t kMaxStatuses = 100;

// The account boxes as typed.
struct AccountInputs {
  common::Text id;
  common::Text password;
  common::Text access_token;
  common::Text access_secret;
};

struct InputCheck {
  bool go = false;       // all checks passed
  common::Text message;  // code page 932; empty with go == false: stop without a message
};

// The checks of "ツイート検索": keyword (trim_spaces; empty stops silently), user name,
// password (trimmed), access token and its secret (at least 20 characters each).
InputCheck check_search_inputs(const common::Text& keyword, const AccountInputs& account);
// The checks of "メンション検索": the account checks only.
InputCheck check_mentions_inputs(const AccountInputs& account);

// Search address: "q=" + keyword (932 -> UTF-8, form-encoded), "result_type=popular" when
// popular, "count=100".
std::string search_url(const TwitterHosts& hosts, const common::Text& keyword, bool popular);
std::string mentions_url(const TwitterHosts& hosts);

// One status as shown, code page 932.
struct Status {
  common::Text created_at;
  common::Text text;
  common::Text name;
  common::Text screen_name;
  common::Text profile_image_url;
};

// The mentions answer is a bare array: {"statuses": <body>}.
std::string wrap_mentions(const std::string& body);
// Root object with a "statuses" array; at most kMaxStatuses, in array order. A missing member
// reads as empty text; the text's "&amp;", "&lt;" and "&gt;" (Twitter's escapes) read as the
// characters. Anything malformed gives no statuses; never throws.
std::vector<Status> read_statuses(const std::string& json);

struct Retrieval {
  bool failed = false;  // the request failed and the API client was re-created
  std::string error;    // the failure's message
  // For a request that got no answer at all (time-out, refused, certificate...): the Japanese
  // sentence to tell the user. Empty for an error status, which goes by without a message.
  std::string unanswered;
  std::vector<Status> statuses;
};

// A search or mentions run up to the panels: sign and send the GET, re-create the API client
// when it fails, read the statuses. Token and secret as in the boxes; they are trimmed here.
Retrieval fetch_search(Signer& signer, ApiClientAccess& api, const TwitterHosts& hosts,
                       const common::Text& keyword, bool popular, const common::Text& token,
                       const common::Text& token_secret);
Retrieval fetch_mentions(Signer& signer, ApiClientAccess& api, const TwitterHosts& hosts,
                         const common::Text& token, const common::Text& token_secret);

// Name of a profile picture's temporary file: the last segment of the URL's path (query and
// fragment dropped), reduced to a plain file name that stays inside the folder. The extension
// is kept so the picture decoder can pick the format.
std::string picture_file_name(const std::string& image_url);
// Downloads the picture with the API client into tmp_dir. Gives the file, or nothing when the
// URL is not http(s), the file cannot be made or the download fails (no file is left then).
std::optional<std::filesystem::path> download_picture(net::HttpClient& client,
                                                      const std::string& image_url,
                                                      const std::filesystem::path& tmp_dir);
// Whether pictures can be stored in tmp_dir at all; none is fetched otherwise.
bool can_store_pictures(const std::filesystem::path& tmp_dir);
// The two halves of download_picture, for a download that goes on while the last picture is
// stored and read: the picture's bytes, or nothing when the URL is not http(s) or the download
// fails; and those bytes in tmp_dir under the picture's file name, or nothing when the file
// cannot be written (no file is left then).
std::optional<std::string> fetch_picture(net::HttpClient& client, const std::string& image_url);
// Whether fetch_picture would ask for it: an http or https address.
bool is_picture_address(const std::string& image_url);
std::optional<std::filesystem::path> store_picture(const std::string& image_url,
                                                   const std::string& bytes,
                                                   const std::filesystem::path& tmp_dir);

}  // namespace ripplecast
