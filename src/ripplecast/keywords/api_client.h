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
  // The current client, after a warm-up still pending (warm_up_later).
  net::HttpClient& http();
  // `Init_IdTTTP1`: a fresh client (kRecreatedUserAgent, empty cookies), then the warm-up. A
  // warm-up still pending is made first, on the old client.
  void Init_IdTTTP1();
  // https GET of the login service's "/config/login"; body discarded, every failure ignored.
  void warm_up();
  // The same warm-up on any client.
  static void warm_up(net::HttpClient& client, const common::DeploySettings& deploy);
  // Takes `client` as the current client, as Init_IdTTTP1 would have made it (its warm-up
  // done): the extraction's sources make theirs side by side and the last one stays.
  void adopt(std::unique_ptr<net::HttpClient> client);
  // The same warm-up, made later: before this client's first request (http()), or when
  // run_pending_warm_up() is called, whichever comes first; after the pending warm-up of
  // `before`, if given, so that warm-ups asked for in one order are made in it.
  void warm_up_later(ApiClient* before = nullptr);
  void run_pending_warm_up();
  bool warm_up_pending() const { return pending_; }
  // The settings of the current client (no pending warm-up is made).
  const net::HttpSettings& settings() const { return client_->settings(); }
  // Counts the clients made: a client set up after this one has to follow when it changes.
  unsigned generation() const { return generation_; }
  // Settings of a client as the deployment gives them (CA file, time-out) with a user agent.
  net::HttpSettings settings_for(const std::string& user_agent) const;

 private:
  const common::DeploySettings& deploy_;
  long read_timeout_ms_;
  std::unique_ptr<net::HttpClient> client_;
  bool pending_ = false;
  ApiClient* before_ = nullptr;
  unsigned generation_ = 0;
};

}  // namespace ripplecast
