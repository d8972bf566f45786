#pragma once
// Posting a tweet and composing a quote-style retweet.
#include <string>

#include "common/text.h"
#include "net/http_client.h"
#include "ripplecast/twitter/api_access.h"
#include "ripplecast/twitter/hosts.h"
#include "ripplecast/twitter/signer.h"

namespace ripplecast {

inline constexpr int kMaxTweetChars = 140;

// Whether the tweet box holds anything to post (trim_spaces of it is not empty).
bool has_tweet(const common::Text& memo);
// The text that is posted: the first 140 characters (a double-byte character counts one),
// then trim_spaces.
common::Text tweet_text(const common::Text& memo);
// " RT @" + screen name + " " + text.
common::Text retweet_text(const common::Text& screen_name, const common::Text& text);
// The update address with "status=" + the text (932 -> UTF-8, form-encoded).
std::string post_url(const TwitterHosts& hosts, const common::Text& text);

enum class PostOutcome { Posted, LoginFailed, Failed };

// A failure whose message contains "401" is a refused login; anything else a failed post.
PostOutcome classify_post_failure(const std::string& message);
// The same for a failed request: only the service's own answer (its status line) can be a
// refused login; a connection that failed is a failed post whatever its text holds (a port
// such as 60401).
PostOutcome classify_post_failure(const net::HttpError& error);
// What the user is told, code page 932.
common::Text post_message(PostOutcome outcome);

struct PostResult {
  PostOutcome outcome = PostOutcome::Failed;
  std::string error;  // the failure's message
};

// Posts tweet_text(memo) through the signer with the API client; a failure re-creates the
// client. Token and secret as in the boxes; they are trimmed here. The caller checks
// has_tweet() first.
PostResult post_tweet(Signer& signer, ApiClientAccess& api, const TwitterHosts& hosts,
                      const common::Text& memo, const common::Text& token,
                      const common::Text& token_secret);

}  // namespace ripplecast
