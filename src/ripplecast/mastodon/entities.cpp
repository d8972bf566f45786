/*
 * Turns the JSON bodies of a Mastodon server into plain entity structs, taking missing or mistyped
 * fields as empty, zero or a default. Each public reader parses the body, picks fields through the
 * small helpers and runs inside guarded(), so a bad body ends in an empty result and not in an
 * exception. The three page readers share read_items(), whose count and last id drive the paging
 * in api.cpp. Credentials are checked here before they are handed on.
 */
#include "ripplecast/mastodon/entities.h"

#include <algorithm>
#include <exception>
#include <limits>

#include <nlohmann/json.hpp>

#include "ripplecast/mastodon/oauth.h"

namespace ripplecast::mastodon {

namespace {

using nlohmann::json;

// With exceptions off, broken JSON gives a discarded value that is neither object nor array, so
// member() finds nothing in it and read_items() reports it as unreadable.
json parse(std::string_view body) {
  return json::parse(body.begin(), body.end(), nullptr, false);
}

// The pointer leads into o and is valid only while o lives, which is why the readers keep the
// parsed root in a local variable. A field holding JSON null is still found, so callers check the
// type as well.
const json* member(const json& o, const char* name) {
  if (!o.is_object()) return nullptr;
  const auto it = o.find(name);
  return it == o.end() ? nullptr : &*it;
}

std::string text(const json& o, const char* name) {
  const json* m = member(o, name);
  if (m && m->is_string()) return m->get_ref<const std::string&>();
  return {};
}

// An id: a text, or a whole number as its digits (some servers send numbers).
std::string id_text(const json& o) {
  const json* m = member(o, "id");
  // dump() writes the number 42 as "42". A string must not go this way, since dump() would put
  // quotes around it.
  if (m && (m->is_number_integer() || m->is_number_unsigned())) return m->dump();
  return text(o, "id");
}

std::int64_t count(const json& o, const char* name) {
  const json* m = member(o, name);
  if (!m) return 0;
  // This test comes first because is_number_integer() is true for unsigned numbers too, and a
  // value above the int64 maximum would not survive the signed read below. Here it is cut to that
  // maximum.
  if (m->is_number_unsigned()) {
    const auto v = m->get<std::uint64_t>();
    return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(v);
  }
  // A negative count becomes 0, as does anything that is no whole number, such as 3.5 or "3".
  if (m->is_number_integer()) return std::max<std::int64_t>(0, m->get<std::int64_t>());
  return 0;
}

// A whole number in a range, else the default.
int bounded(const json& o, const char* name, int low, int high, int fallback) {
  const json* m = member(o, name);
  if (!m || !(m->is_number_integer() || m->is_number_unsigned())) return fallback;
  const auto v = m->get<std::int64_t>();
  // Out of range means the default, not the nearest limit: a max_characters of 0 or 2000000 both
  // give 500.
  return v < low || v > high ? fallback : static_cast<int>(v);
}

AccountEntity read_account_object(const json& a) {
  AccountEntity out;
  out.id = id_text(a);
  out.username = text(a, "username");
  out.acct = text(a, "acct");
  out.display_name = text(a, "display_name");
  out.url = text(a, "url");
  out.avatar_static = text(a, "avatar_static");
  return out;
}

StatusEntity read_status_object(const json& item) {
  // A boost shows the status it boosts.
  const json* reblog = member(item, "reblog");
  // An ordinary status may carry "reblog": null, which member() finds, so only an object counts as
  // a boost. From here on all fields, the id and the author included, come from the boosted
  // status.
  const json& s = reblog && reblog->is_object() ? *reblog : item;
  StatusEntity out;
  out.id = id_text(s);
  out.created_at = text(s, "created_at");
  out.content = text(s, "content");
  out.spoiler_text = text(s, "spoiler_text");
  out.url = text(s, "url");
  if (const json* a = member(s, "account")) out.account = read_account_object(*a);
  if (const json* media = member(s, "media_attachments"); media && media->is_array()) {
    for (const json& m : *media) {
      if (!m.is_object()) continue;
      MediaEntity e{text(m, "type"), text(m, "url"), text(m, "description")};
      // An attachment without a url of its own is shown from remote_url; with neither it is left
      // out, so each media entry has an address.
      if (e.url.empty()) e.url = text(m, "remote_url");
      if (!e.url.empty()) out.media.push_back(std::move(e));
    }
  }
  out.reblogs_count = count(s, "reblogs_count");
  out.favourites_count = count(s, "favourites_count");
  if (const json* approval = member(s, "quote_approval"))
    out.quote_for_me = text(*approval, "current_user");
  // A quote in any other state leaves the quoted fields untouched. The quoted status is looked for
  // under "quoted_status" first, then under "status".
  if (const json* quote = member(s, "quote"); quote && text(*quote, "state") == "accepted") {
    const json* quoted = member(*quote, "quoted_status");
    if (!quoted || !quoted->is_object()) quoted = member(*quote, "status");
    if (quoted && quoted->is_object()) {
      out.quotes_shown_status = true;
      if (const json* a = member(*quoted, "account")) out.quoted_acct = text(*a, "acct");
      out.quoted_content = text(*quoted, "content");
    }
  }
  return out;
}

// readable tells an empty list, the normal end of paging, from a body that is no list. items
// counts the whole array, skipped entries too: 40 notifications with 3 mentions give items 40 and
// 3 statuses, so fetch_pages() does not take the page for a short one.
StatusPage read_items(const json& items, bool notifications) {
  StatusPage page;
  if (!items.is_array()) return page;
  page.readable = true;
  page.items = items.size();
  for (const json& item : items) {
    if (!item.is_object()) continue;
    // Set before the filter below, so that paging goes on from the last item of the page even if
    // that one is no mention. For a boost it is the id of the boost itself.
    page.last_id = id_text(item);
    if (notifications) {
      const json* status = member(item, "status");
      if (text(item, "type") != "mention" || !status || !status->is_object()) continue;
      page.statuses.push_back(read_status_object(*status));
    } else {
      page.statuses.push_back(read_status_object(item));
    }
  }
  return page;
}

// An exception from the JSON library or from memory running out becomes the default value of fn's
// return type: no value for an optional, false for a bool. Lambdas that return both nullopt and a
// value therefore name their return type.
template <typename Fn>
auto guarded(Fn fn) -> decltype(fn()) {
  try {
    return fn();
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

std::string AccountEntity::shown_name() const {
  if (!display_name.empty()) return display_name;
  if (!username.empty()) return username;
  return acct;
}

StatusPage read_timeline_page(std::string_view body) {
  return guarded([&] { return read_items(parse(body), false); });
}

// A search answer is an object with the list under "statuses", unlike a timeline, which is the
// bare list.
StatusPage read_search_page(std::string_view body) {
  return guarded([&] {
    const json root = parse(body);
    const json* statuses = member(root, "statuses");
    return statuses ? read_items(*statuses, false) : StatusPage{};
  });
}

StatusPage read_notifications_page(std::string_view body) {
  return guarded([&] { return read_items(parse(body), true); });
}

std::optional<InstanceEntity> read_instance(std::string_view body) {
  return guarded([&]() -> std::optional<InstanceEntity> {
    const json root = parse(body);
    if (!root.is_object()) return std::nullopt;
    // The newer instance document names its host in "domain", the older one in "uri". One of them
    // and a version are required, so that some other JSON object is not taken for a Mastodon
    // server.
    if (text(root, "domain").empty() && text(root, "uri").empty()) return std::nullopt;
    InstanceEntity out;
    out.version = text(root, "version");
    if (out.version.empty()) return std::nullopt;
    if (const json* configuration = member(root, "configuration"))
      if (const json* statuses = member(*configuration, "statuses")) {
        // Inside a "statuses" object, a missing or unusable limit gives 500 characters and 23 per
        // link. Without that object the defaults of InstanceEntity stay.
        out.max_characters = bounded(*statuses, "max_characters", 1, 1000000, 500);
        out.characters_reserved_per_url =
            bounded(*statuses, "characters_reserved_per_url", 0, 10000, 23);
      }
    if (const json* versions = member(root, "api_versions"))
      out.api_version = bounded(*versions, "mastodon", 0, 1000000, 0);
    return out;
  });
}

std::optional<ApplicationEntity> read_application(std::string_view body) {
  return guarded([&]() -> std::optional<ApplicationEntity> {
    const json root = parse(body);
    ApplicationEntity out{text(root, "client_id"), text(root, "client_secret")};
    // Both values must pass, since the token request needs the pair; register_app() reports an
    // empty result as BadAnswer.
    if (!plain_credential(out.client_id) || !plain_credential(out.client_secret))
      return std::nullopt;
    return out;
  });
}

std::optional<std::string> read_token(std::string_view body) {
  return guarded([&]() -> std::optional<std::string> {
    std::string token = text(parse(body), "access_token");
    // The token later becomes part of a header line, so an unfit one is turned away here, before
    // it can be stored.
    if (!plain_credential(token)) return std::nullopt;
    return token;
  });
}

std::optional<AccountEntity> read_account(std::string_view body) {
  return guarded([&]() -> std::optional<AccountEntity> {
    const json root = parse(body);
    if (!root.is_object()) return std::nullopt;
    AccountEntity a = read_account_object(root);
    // Id and username are the least an account needs; a missing acct is filled from the username.
    if (a.id.empty() || a.username.empty()) return std::nullopt;
    if (a.acct.empty()) a.acct = a.username;
    return a;
  });
}

// One exact "S256" in the list is enough: ["plain", "S256"] gives true, while a missing list or
// "s256" gives false. Entries that are no strings are passed over.
bool metadata_offers_s256(std::string_view body) {
  return guarded([&] {
    const json root = parse(body);
    const json* methods = member(root, "code_challenge_methods_supported");
    if (!methods || !methods->is_array()) return false;
    for (const json& m : *methods)
      if (m.is_string() && m.get_ref<const std::string&>() == "S256") return true;
    return false;
  });
}

}  // namespace ripplecast::mastodon
