// libFuzzer target for what the Mastodon client reads from a server: the three page readers,
// the instance, application, token and account readers, the HTML of a status as a panel's text,
// the length count and the time stamps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ripplecast/mastodon/entities.h"
#include "ripplecast/mastodon/html_text.h"
#include "ripplecast/mastodon/oauth.h"
#include "ripplecast/mastodon/panel_text.h"
#include "ripplecast/mastodon/status_length.h"
#include "ripplecast/mastodon/time_text.h"

using namespace ripplecast::mastodon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (const StatusPage& page :
       {read_timeline_page(input), read_search_page(input), read_notifications_page(input)}) {
    if (!page.readable && !page.statuses.empty()) std::abort();
    for (const StatusEntity& s : page.statuses) {
      const PanelText t = panel_text(s);
      // The text is cut, and at most 20 media lines of bounded length follow it.
      if (t.body.size() > 4 * kMaxShownCharacters + 100 + 21 * (2048 + 4 * 200 + 40)) std::abort();
      (void)full_text(t);
      (void)local_time_of(s.created_at);
    }
  }
  if (auto a = read_application(input))
    if (!plain_credential(a->client_id) || !plain_credential(a->client_secret)) std::abort();
  if (auto t = read_token(input))
    if (!plain_credential(*t)) std::abort();
  (void)read_instance(input);
  (void)read_account(input);
  (void)metadata_offers_s256(input);
  const std::string text = html_to_text(input);
  if (text.find("\n\n\n") != std::string::npos) std::abort();
  if (status_length(input) < 0) std::abort();
  for (auto [at, length] : find_web_addresses(input))
    if (at + length > input.size() || length < 10) std::abort();
  std::string why;
  if (auto base = server_base(input, why))
    if (base->rfind("https://", 0) != 0 || base->find_first_of("/?#@", 8) != std::string::npos)
      std::abort();
  (void)parse_iso8601(input);
  return 0;
}
