#pragma once
// `IdHTTP1`: the one client that the keyword feeds, the Twitter calls and the update check share.
// It is thrown away and made anew (`Init_IdTTTP1`) before every feed and after every failed
// Twitter call, so a holder owns it and hands out the current one.
#include <memory>
#include <string>

#include "common/deploy.h"
#include "common/user_agents.h"
#include "net/http_client.h"

namespace ripplecast {

inline constexpr const char* kFirstUserAgent = common::kBrowserAgent;
inline constexpr const char* kRecreatedUserAgent = common::kRenewedBrowserAgent;
inline constexpr long kApiReadTimeoutMs = 15000;

class ApiClient {
 public:
  // The first client, as the window creates it: kFirstUserAgent, no warm-up yet.
  ApiClient(const common::DeploySettings& deploy, long read_timeout_ms = kApiReadTimeoutMs);
  net::HttpClient& http() { return *client_; }
  // `Init_IdTTTP1`: a fresh client (kRecreatedUserAgent, empty cookies), then the warm-up.
  void Init_IdTTTP1();
  // https GET of the login service's "/config/login"; body discarded, every failure ignored.
  void warm_up();
  // Settings of a client as the deployment gives them (CA file, time-out) with a user agent.
  net::HttpSettings settings_for(const std::string& user_agent) const;

 private:
  const common::DeploySettings& deploy_;
  long read_timeout_ms_;
  std::unique_ptr<net::HttpClient> client_;
};

}  // namespace ripplecast
