#pragma once
// Where the Twitter client talks to: the REST API host and the web site, always over https.
#include <string>

#include "common/deploy.h"
#include "common/text.h"

namespace ripplecast {

struct TwitterHosts {
  std::string api;  // "https://host[:port]", no trailing slash; empty when not configured
  std::string web;

  // [hosts] twitter_api and twitter_web of deploy.ini.
  static TwitterHosts from(const common::DeploySettings& deploy);
  // "https://" + host[:port], or empty for an empty host.
  static std::string https_base(const std::string& host);

  // The web site's page of a user: site root followed by the screen name.
  std::string profile_url(const common::Text& screen_name) const;
  std::string home_url() const { return web + "/"; }
};

}  // namespace ripplecast
