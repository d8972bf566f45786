/*
 * Builds https addresses from the configured host names; an empty host gives an empty base rather
 * than a bare scheme, and page paths are appended to it.
 */
#include "ripplecast/twitter/hosts.h"

namespace ripplecast {

std::string TwitterHosts::https_base(const std::string& host) {
  if (host.empty()) return {};
  return "https://" + host;
}

TwitterHosts TwitterHosts::from(const common::DeploySettings& deploy) {
  return {https_base(deploy.host("twitter_api")), https_base(deploy.host("twitter_web"))};
}

std::string TwitterHosts::profile_url(const common::Text& screen_name) const {
  return web + "/" + screen_name;
}

}  // namespace ripplecast
