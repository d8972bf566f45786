// The Twitter calls over the window's real API client holder: a failed call makes it anew.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <string>

#include "common/deploy.h"
#include "ripplecast/twitter/api_access_holder.h"
#include "ripplecast/twitter/post.h"
#include "ripplecast/twitter/statuses.h"
#include "support/services.h"

namespace ripplecast {
namespace {

namespace fs = std::filesystem;
using testsupport::Services;

const common::Text kToken = "1000000001-TestAccessToken00000000000000001";
const common::Text kSecret = "TestAccessSecret00000000000000000000000001";

TEST(TwitterOverApiClient, FailedCallRecreatesTheHolderClient) {
  // The process id in the name keeps test processes running side by side out of each other's
  // folder.
  fs::path dir = fs::temp_directory_path() / ("rc_twitter_api_" + std::to_string(getpid()));
  fs::create_directories(dir);
  Services::get().write_deploy(dir, "ripplecast");
  common::DeploySettings deploy = common::load_deploy(dir / "deploy.ini");
  // A port of its own, so requests of tests running alongside do not enter the count.
  deploy.hosts["twitter_api"] = Services::get().host("twitter_api_probe");
  ApiClient holder(deploy, 5000);
  ApiClientAccess api = access_of(holder);
  Signer signer(consumer_from(deploy));
  // Must come after the host entry is replaced, because the addresses are built from the entry as
  // it stands at this call.
  TwitterHosts hosts = TwitterHosts::from(deploy);

  // Taken before the first call, so the list read back below holds these three requests and
  // nothing earlier.
  size_t mark = Services::get().mark();
  Retrieval ok = fetch_mentions(signer, api, hosts, kToken, kSecret);
  EXPECT_EQ(ok.statuses.size(), 2u) << ok.error;
  // The wrong secret spoils the signature, so the service refuses the call. This request still
  // leaves through the first client; the new one is made once the failure is known.
  Retrieval refused = fetch_mentions(signer, api, hosts, kToken, "wrong");
  EXPECT_TRUE(refused.failed);
  PostResult posted = post_tweet(signer, api, hosts, "after the failure", kToken, kSecret);
  EXPECT_EQ(posted.outcome, PostOutcome::Posted) << posted.error;

  auto requests = Services::get().requests_since(mark, "twitter_api_probe");
  // Fatal on a mismatch, because the lines below index three entries.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0]["headers"].value("user-agent", ""), kFirstUserAgent);
  EXPECT_EQ(requests[1]["headers"].value("user-agent", ""), kFirstUserAgent);
  // The User-Agent shows which client sent a request. The refused call and the one before it carry
  // the first value, and the post after it carries the value of the recreated client.
  EXPECT_EQ(requests[2]["headers"].value("user-agent", ""), kRecreatedUserAgent);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ripplecast
