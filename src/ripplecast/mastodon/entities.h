#pragma once
// What the program reads of the server's JSON answers (Status, Account, Notification, Instance,
// Application, Token, the OAuth server metadata), with nlohmann/json. Every reader takes the
// body as received and never throws: a member that is missing or of another type reads as empty
// (or 0), an answer that is not what the method returns reads as nothing. Texts stay UTF-8.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ripplecast::mastodon {

struct AccountEntity {
  std::string id;
  std::string username;
  std::string acct;          // "user" on this server, "user@host" elsewhere
  std::string display_name;  // as given; may be empty
  std::string url;           // the profile page
  std::string avatar_static;
  // The display name, else the user name, else acct.
  std::string shown_name() const;
};

struct MediaEntity {
  std::string type;  // image, gifv, video, audio, unknown
  std::string url;
  std::string description;
};

struct StatusEntity {
  std::string id;          // as the server gave it (a string, not necessarily a number)
  std::string created_at;  // ISO 8601
  std::string content;     // HTML
  std::string spoiler_text;
  std::string url;  // the status's page
  AccountEntity account;
  std::vector<MediaEntity> media;
  std::int64_t reblogs_count = 0;
  std::int64_t favourites_count = 0;
  // quote_approval.current_user: automatic, manual, denied, unknown (empty: not given).
  std::string quote_for_me;
  // The status this one quotes, when the server shows it (quote.state "accepted").
  bool quotes_shown_status = false;
  std::string quoted_acct;
  std::string quoted_content;
};

// One page of a list answer: the statuses in the server's order (a boost shows the boosted
// status), the id of the page's last item (what max_id pages on from), and how many items the
// page had. `readable` is false for a body that is not the method's answer.
struct StatusPage {
  bool readable = false;
  std::vector<StatusEntity> statuses;
  std::string last_id;
  size_t items = 0;
};

// GET /api/v1/timelines/tag/:hashtag: an array of Status.
StatusPage read_timeline_page(std::string_view body);
// GET /api/v2/search: an object whose "statuses" is an array of Status.
StatusPage read_search_page(std::string_view body);
// GET /api/v1/notifications: an array of Notification; the statuses of those of type "mention".
StatusPage read_notifications_page(std::string_view body);

struct InstanceEntity {
  std::string version;
  int max_characters = 500;
  int characters_reserved_per_url = 23;
  int api_version = 0;  // api_versions.mastodon; 0 when not given
};
// GET /api/v2/instance or /api/v1/instance: an object naming the server ("domain" or "uri")
// and its "version"; nothing for anything else.
std::optional<InstanceEntity> read_instance(std::string_view body);

struct ApplicationEntity {
  std::string client_id;
  std::string client_secret;
};
// POST /api/v1/apps; nothing without a plain client id and secret.
std::optional<ApplicationEntity> read_application(std::string_view body);
// POST /oauth/token: the access token; nothing without a plain one.
std::optional<std::string> read_token(std::string_view body);
// GET /api/v1/accounts/verify_credentials; nothing without an id and a user name.
std::optional<AccountEntity> read_account(std::string_view body);
// GET /.well-known/oauth-authorization-server: whether code_challenge_methods_supported names
// S256.
bool metadata_offers_s256(std::string_view body);

}  // namespace ripplecast::mastodon
