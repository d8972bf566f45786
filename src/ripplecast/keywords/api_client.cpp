#include "ripplecast/keywords/api_client.h"

#include <exception>

namespace ripplecast {

ApiClient::ApiClient(const common::DeploySettings& deploy, long read_timeout_ms)
    : deploy_(deploy),
      read_timeout_ms_(read_timeout_ms),
      client_(std::make_unique<net::HttpClient>(settings_for(kFirstUserAgent))) {}

net::HttpClient& ApiClient::http() {
  if (pending_) run_pending_warm_up();
  return *client_;
}

void ApiClient::warm_up_later(ApiClient* before) {
  pending_ = true;
  before_ = before;
}

void ApiClient::run_pending_warm_up() {
  if (!pending_) return;
  pending_ = false;
  if (before_) before_->run_pending_warm_up();
  before_ = nullptr;
  warm_up();
}

void ApiClient::Init_IdTTTP1() {
  run_pending_warm_up();
  // The old client goes first, cookies and connection with it.
  client_.reset();
  client_ = std::make_unique<net::HttpClient>(settings_for(kRecreatedUserAgent));
  ++generation_;
  warm_up();
}

void ApiClient::warm_up() {
  warm_up(*client_, deploy_);
}

void ApiClient::warm_up(net::HttpClient& client, const common::DeploySettings& deploy) {
  const std::string host = deploy.host("login");
  if (host.empty()) return;
  try {
    client.get("https://" + host + "/config/login");
  } catch (const std::exception&) {
    // The warm-up only collects the login service's cookies; without them the callers go on.
  }
}

void ApiClient::adopt(std::unique_ptr<net::HttpClient> client) {
  run_pending_warm_up();
  client_ = std::move(client);
  ++generation_;
}

net::HttpSettings ApiClient::settings_for(const std::string& user_agent) const {
  net::HttpSettings s;
  s.read_timeout_ms = read_timeout_ms_;
  s.connect_timeout_ms = read_timeout_ms_;
  // A dripping server is ended by the client's rate floor and ceiling; a large answer that
  // keeps arriving on a slow link may take longer than the read time-out in all.
  s.follow_redirects = true;
  s.allow_https = true;
  s.user_agent = user_agent;
  s.ca_file = deploy_.ca_file;
  return s;
}

}  // namespace ripplecast
