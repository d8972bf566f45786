/*
 * Prepares a tweet's text, sends it as a signed POST and sorts the result into posted, refused
 * login or failed. The text travels in the query of the update address until the signer moves that
 * query into the form body. Each caught failure recreates the client, so the client is asked for
 * again at the start of every post.
 */
#include "ripplecast/twitter/post.h"

#include "common/codepage.h"
#include "common/percent.h"

namespace ripplecast {

using common::Text;

bool has_tweet(const Text& memo) {
  return !common::trim_spaces(memo).empty();
}

Text tweet_text(const Text& memo) {
  // The cut comes before the trim, so leading spaces use up the limit: 10 spaces and 140 letters
  // leave 130 letters.
  return common::trim_spaces(common::mb_copy(memo, 1, kMaxTweetChars));
}

Text retweet_text(const Text& screen_name, const Text& text) {
  return " RT @" + screen_name + " " + text;
}

std::string post_url(const TwitterHosts& hosts, const Text& text) {
  return hosts.api +
         "/1.1/statuses/update.json?status=" + common::percent_encode(common::cp932_to_utf8(text));
}

PostOutcome classify_post_failure(const std::string& message) {
  return message.find("401") != std::string::npos ? PostOutcome::LoginFailed : PostOutcome::Failed;
}

PostOutcome classify_post_failure(const net::HttpError& error) {
  return error.kind == net::HttpFailure::Status ? classify_post_failure(error.what())
                                                : PostOutcome::Failed;
}

Text post_message(PostOutcome outcome) {
  switch (outcome) {
    case PostOutcome::Posted:
      return common::utf8_to_cp932("ツイート完了");
    case PostOutcome::LoginFailed:
      return common::utf8_to_cp932(
          "ログイン失敗（ユーザー名）（パスワード）（アクセストークン）（アクセストークン"
          "シークレット）の確認をしてください.");
    case PostOutcome::Failed:
      break;
  }
  return common::utf8_to_cp932("ツイート失敗");
}

PostResult post_tweet(Signer& signer, ApiClientAccess& api, const TwitterHosts& hosts,
                      const Text& memo, const Text& token, const Text& token_secret) {
  PostResult result;
  try {
    net::HttpClient& client = api.current();
    client.set_content_type(kFormContentType);
    signer.HttpRequest(post_url(hosts, tweet_text(memo)), common::trim_blanks(token), kMethodPost,
                       client, common::trim_blanks(token_secret));
    result.outcome = PostOutcome::Posted;
  } catch (const net::HttpError& e) {
    // HttpError is itself a std::exception, so its handler has to come first; the general one
    // would search a connection failure's text for "401" too.
    result.error = e.what();
    result.outcome = classify_post_failure(e);
    api.recreate();
  } catch (const std::exception& e) {
    result.error = e.what();
    result.outcome = classify_post_failure(result.error);
    api.recreate();
  }
  return result;
}

}  // namespace ripplecast
