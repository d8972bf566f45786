#include "ripplecast/twitter/statuses.h"

#include <unistd.h>

#include <system_error>

#include <nlohmann/json.hpp>

#include "common/ascii.h"
#include "common/codepage.h"
#include "common/files.h"
#include "common/percent.h"
#include "net/failure_text.h"

namespace ripplecast {

using common::Text;

namespace {

// Characters, a double-byte character counting as one.
size_t char_count(const Text& s) {
  size_t n = 0;
  // A lead byte takes the following byte with it: 0x82 0xA0 0x41 counts as two. A lead byte at the
  // very end has no partner and counts as one.
  for (size_t i = 0; i < s.size(); ++i, ++n)
    if (common::is_lead_byte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ++i;
  return n;
}

InputCheck stop_with(const char* utf8) {
  return {false, common::utf8_to_cp932(utf8)};
}

InputCheck check_account(const AccountInputs& a) {
  // The first entry that fails decides the message, so the order here is the order in which the
  // user is asked to fill them in.
  if (common::trim_blanks(a.id).empty()) return stop_with("ユーザー名が未入力です.");
  if (common::trim_blanks(a.password).empty()) return stop_with("パスワードが未入力です.");
  // Anything shorter than 20 characters counts as not entered: 19 stops, 20 passes.
  if (char_count(a.access_token) < 20) return stop_with("アクセストークンが未入力です.");
  if (char_count(a.access_secret) < 20)
    return stop_with("アクセストークンシークレットが未入力です.");
  return {true, {}};
}

Text member_text(const nlohmann::json& object, const char* name) {
  // Lets the caller pass any JSON value, such as a null "user", and get empty text.
  if (!object.is_object()) return {};
  auto it = object.find(name);
  if (it == object.end()) return {};
  if (it->is_string()) return common::utf8_to_cp932(it->get_ref<const std::string&>());
  // dump() gives the literal as text, 42 as "42" and true as "true". Null, arrays and nested
  // objects end up empty.
  if (it->is_number() || it->is_boolean()) return it->dump();
  return {};
}

// Twitter sends a status text with "&", "<" and ">" escaped as "&amp;", "&lt;" and "&gt;" (and
// nothing else); the panels, the quote and the count take the characters.
Text unescape_status_text(const Text& text) {
  return common::unescape(text, {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}});
}

Retrieval fetch(Signer& signer, ApiClientAccess& api, const std::string& url, bool mentions,
                const Text& token, const Text& token_secret) {
  Retrieval r;
  std::string body;
  try {
    body = signer.HttpRequest(url, common::trim_blanks(token), kMethodGet, api.current(),
                              common::trim_blanks(token_secret));
  } catch (const std::exception& e) {
    r.failed = true;
    r.error = e.what();
    const auto* http = dynamic_cast<const net::HttpError*>(&e);
    // Filled only when the request failed without a status from the service; for a status failure
    // or another exception only the error text is set.
    if (http && http->kind != net::HttpFailure::Status) r.unanswered = net::failure_text(*http);
    api.recreate();
    body.clear();
  }
  // Also runs after a failure: an empty body, wrapped or not, is invalid JSON and gives an empty
  // list.
  r.statuses = read_statuses(mentions ? wrap_mentions(body) : body);
  return r;
}

}  // namespace

InputCheck check_search_inputs(const Text& keyword, const AccountInputs& account) {
  // An empty keyword stops the search with no message, unlike the account checks, which each
  // supply one.
  if (common::trim_spaces(keyword).empty()) return {false, {}};
  return check_account(account);
}

InputCheck check_mentions_inputs(const AccountInputs& account) {
  return check_account(account);
}

std::string search_url(const TwitterHosts& hosts, const Text& keyword, bool popular) {
  std::string url = hosts.api + "/1.1/search/tweets.json?q=" +
                    common::percent_encode(common::cp932_to_utf8(keyword));
  if (popular) url += "&result_type=popular";
  return url + "&count=100";
}

std::string mentions_url(const TwitterHosts& hosts) {
  return hosts.api + "/1.1/statuses/mentions_timeline.json?count=100";
}

std::string wrap_mentions(const std::string& body) {
  // The mentions body is expected to be a bare array, so [..] becomes {"statuses":[..]}, the shape
  // read_statuses() looks for.
  return "{\"statuses\":" + body + "}";
}

std::vector<Status> read_statuses(const std::string& json) {
  std::vector<Status> out;
  try {
    nlohmann::json root = nlohmann::json::parse(json, nullptr, false);
    if (root.is_discarded() || !root.is_object()) return out;
    auto statuses = root.find("statuses");
    if (statuses == root.end() || !statuses->is_array()) return out;
    for (const auto& item : *statuses) {
      if (out.size() >= kMaxStatuses) break;
      Status s;
      s.created_at = member_text(item, "created_at");
      s.text = unescape_status_text(member_text(item, "text"));
      if (item.is_object()) {
        auto user = item.find("user");
        if (user != item.end()) {
          s.name = member_text(*user, "name");
          s.screen_name = member_text(*user, "screen_name");
          s.profile_image_url = member_text(*user, "profile_image_url");
        }
      }
      out.push_back(std::move(s));
    }
  } catch (const std::exception&) {
    out.clear();
  }
  return out;
}

Retrieval fetch_search(Signer& signer, ApiClientAccess& api, const TwitterHosts& hosts,
                       const Text& keyword, bool popular, const Text& token,
                       const Text& token_secret) {
  return fetch(signer, api, search_url(hosts, keyword, popular), false, token, token_secret);
}

Retrieval fetch_mentions(Signer& signer, ApiClientAccess& api, const TwitterHosts& hosts,
                         const Text& token, const Text& token_secret) {
  return fetch(signer, api, mentions_url(hosts), true, token, token_secret);
}

std::string picture_file_name(const std::string& image_url) {
  static constexpr size_t kMaxName = 100;
  static constexpr size_t kMaxExtension = 10;
  std::string path = image_url.substr(0, image_url.find_first_of("?#"));
  size_t slash = path.find_last_of("/\\");
  std::string segment = slash == std::string::npos ? path : path.substr(slash + 1);

  std::string name;
  for (char c : segment) {
    const bool keep = common::is_ascii_alnum(c) || c == '.' || c == '_' || c == '-';
    // Works byte by byte, so a multi-byte character becomes several underscores.
    name += keep ? c : '_';
  }
  // Covers an empty segment as well as "." and "..", which would name a folder. It must come
  // before front(), which needs a non-empty name.
  if (name.find_first_not_of('.') == std::string::npos) return "picture";
  // Avoids a hidden file: ".png" becomes "picture.png".
  if (name.front() == '.') name = "picture" + name;
  if (name.size() > kMaxName) {
    size_t dot = name.rfind('.');
    // The ending is kept only if it has at most 10 characters after the dot. A 120-character name
    // ending in ".jpeg" keeps its first 95 characters plus those 5, 100 in all.
    std::string ext = dot != std::string::npos && name.size() - dot <= kMaxExtension + 1
                          ? name.substr(dot)
                          : std::string();
    name = name.substr(0, kMaxName - ext.size()) + ext;
  }
  return name;
}

std::optional<std::filesystem::path> download_picture(net::HttpClient& client,
                                                      const std::string& image_url,
                                                      const std::filesystem::path& tmp_dir) {
  // Asked before the fetch, so no request is made when the folder cannot take the file.
  if (!can_store_pictures(tmp_dir)) return std::nullopt;
  const std::optional<std::string> bytes = fetch_picture(client, image_url);
  if (!bytes) return std::nullopt;
  return store_picture(image_url, *bytes, tmp_dir);
}

bool can_store_pictures(const std::filesystem::path& tmp_dir) {
  // Creating a file in a folder needs both write and search permission on it.
  return ::access(tmp_dir.c_str(), W_OK | X_OK) == 0;
}

bool is_picture_address(const std::string& image_url) {
  return common::ascii_istarts_with(image_url, "http://") ||
         common::ascii_istarts_with(image_url, "https://");
}

std::optional<std::string> fetch_picture(net::HttpClient& client, const std::string& image_url) {
  if (!is_picture_address(image_url)) return std::nullopt;
  try {
    return client.get(image_url);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::filesystem::path> store_picture(const std::string& image_url,
                                                   const std::string& bytes,
                                                   const std::filesystem::path& tmp_dir) {
  // The name depends only on the last path segment, so two addresses that end alike share one
  // file.
  std::filesystem::path file = tmp_dir / picture_file_name(image_url);
  if (common::write_file_in_place(file, bytes)) return file;
  std::error_code ec;
  // Removes what a failed write may have left behind; the error code form keeps a failed removal
  // from throwing.
  std::filesystem::remove(file, ec);
  return std::nullopt;
}

}  // namespace ripplecast
