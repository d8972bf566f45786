// Twitter client pieces without the network: input checks, addresses, the status reader,
// picture names, the post text, the token answers and the PIN page.
#include <gtest/gtest.h>

#include <string>

#include "common/codepage.h"
#include "common/percent.h"
#include "ripplecast/twitter/post.h"
#include "ripplecast/twitter/statuses.h"
#include "ripplecast/twitter/token.h"

namespace ripplecast {
namespace {

using common::Text;

// Expected texts are written in UTF-8 and converted here, because the functions under test take
// and return code page 932.
Text sj(const char* utf8) {
  return common::utf8_to_cp932(utf8);
}

// The full-width space in code page 932. Its second byte, 0x40, is "@" when read alone, so blanks
// have to be recognised by character and not by byte.
const Text kFullSpace = "\x81\x40";
// The token and secret checks turn on a length of 20 characters: this is the shortest accepted
// value, and the next constant is one short of it.
const Text kToken20(20, 'a');
const Text kToken19(19, 'a');

// The first check that fails decides the result. A blank keyword stops the search with no message
// at all, even when the account is blank too, so a caller must look at go and not infer success
// from an empty message.
TEST(InputChecks, FirstFailingCheckGivesItsMessage) {
  AccountInputs ok{"user", "pass", kToken20, kToken20};
  struct Case {
    const char* what;
    Text keyword;
    AccountInputs account;
    bool go;
    const char* message;  // UTF-8, empty for none
  } cases[] = {
      {"all present", "kw", ok, true, ""},
      {"keyword of full-width spaces", kFullSpace + " " + kFullSpace, ok, false, ""},
      {"empty keyword outranks the account", "", {"", "", "", ""}, false, ""},
      {"keyword with a leading space is fine", " kw", ok, true, ""},
      {"user name blank",
       "kw",
       {" \t", "pass", kToken20, kToken20},
       false,
       "ユーザー名が未入力です."},
      {"password blank", "kw", {"user", "", kToken20, kToken20}, false, "パスワードが未入力です."},
      {"token of 19",
       "kw",
       {"user", "pass", kToken19, kToken20},
       false,
       "アクセストークンが未入力です."},
      {"secret of 19",
       "kw",
       {"user", "pass", kToken20, kToken19},
       false,
       "アクセストークンシークレットが未入力です."},
      // Double-byte characters count one each: ten of them are ten characters.
      {"token of ten double-byte characters",
       "kw",
       {"user", "pass", std::string(20, '\x82') /* ten 0x82 0x82 */, kToken20},
       false,
       "アクセストークンが未入力です."},
      {"user checked before token", "kw", {"", "pass", "", ""}, false, "ユーザー名が未入力です."},
  };
  for (const auto& c : cases) {
    InputCheck r = check_search_inputs(c.keyword, c.account);
    EXPECT_EQ(r.go, c.go) << c.what;
    EXPECT_EQ(r.message, sj(c.message)) << c.what;
  }
  // Mentions: the same account checks, no keyword.
  EXPECT_TRUE(check_mentions_inputs(ok).go);
  EXPECT_EQ(check_mentions_inputs({"user", "pass", kToken19, kToken20}).message,
            sj("アクセストークンが未入力です."));
}

TEST(Addresses, SearchMentionsPostFollow) {
  TwitterHosts hosts{"https://api.test:8443", "https://web.test"};
  EXPECT_EQ(search_url(hosts, "abc", false),
            "https://api.test:8443/1.1/search/tweets.json?q=abc&count=100");
  // The popular flag puts result_type between q and count; without it the parameter is absent
  // rather than empty.
  EXPECT_EQ(search_url(hosts, "abc", true),
            "https://api.test:8443/1.1/search/tweets.json?q=abc&result_type=popular&count=100");
  // The keyword as typed (leading space kept), 932 -> UTF-8, form-encoded.
  EXPECT_EQ(search_url(hosts, " " + sj("あ") + "~&", false),
            "https://api.test:8443/1.1/search/tweets.json?q=+%E3%81%82%7E%26&count=100");
  EXPECT_EQ(mentions_url(hosts),
            "https://api.test:8443/1.1/statuses/mentions_timeline.json?count=100");
  // The text to post is carried as a query parameter of the address, with a space written as "+".
  // The signer later moves it into the request body and encodes it its own way.
  EXPECT_EQ(post_url(hosts, sj("あ a")),
            "https://api.test:8443/1.1/statuses/update.json?status=%E3%81%82+a");
  EXPECT_EQ(follow_url(hosts, "dist_acc"),
            "https://api.test:8443/1.1/friendships/create.json?screen_name=dist_acc");
  // The name is encoded, so "&" and "=" inside it stay part of the value and cannot start another
  // parameter.
  EXPECT_EQ(follow_url(hosts, "a&b=c"),
            "https://api.test:8443/1.1/friendships/create.json?screen_name=a%26b%3Dc");
  EXPECT_EQ(authorize_url(hosts, "ReqTok1"),
            "https://web.test/oauth/authorize?oauth_token=ReqTok1");
  EXPECT_EQ(hosts.profile_url("taro"), "https://web.test/taro");

  common::DeploySettings deploy;
  deploy.hosts["twitter_api"] = "127.0.0.1:4443";
  deploy.hosts["twitter_web"] = "127.0.0.1:4444";
  // The deploy entries hold only host and port; the scheme is put in front here.
  TwitterHosts from = TwitterHosts::from(deploy);
  EXPECT_EQ(from.api, "https://127.0.0.1:4443");
  EXPECT_EQ(from.web, "https://127.0.0.1:4444");
  EXPECT_EQ(TwitterHosts::from(common::DeploySettings{}).api, "");
}

TEST(ReadStatuses, MembersAsTextInCodePage932) {
  auto s = read_statuses(
      R"({"statuses":[{"created_at":"Thu Apr 25 11:37:34 +0000 2013","text":"\u3042 http:\/\/t.co\/x &amp; \ud83d\ude00","user":{"name":"\u592a\u90ce","screen_name":"taro","profile_image_url":"https:\/\/img\/a.png?x=1"}}]})");
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].created_at, "Thu Apr 25 11:37:34 +0000 2013");
  EXPECT_EQ(s[0].text, sj("あ") + " http://t.co/x & ?");  // no 932 form for the emoji
  EXPECT_EQ(s[0].name, sj("太郎"));
  EXPECT_EQ(s[0].screen_name, "taro");
  EXPECT_EQ(s[0].profile_image_url, "https://img/a.png?x=1");
}

// Twitter escapes "&", "<" and ">" in a status text; the panels, the quote and the count take
// the characters. Only the text: the other members come as they are.
TEST(ReadStatuses, TheTextsEscapesReadAsTheirCharacters) {
  struct Case {
    const char* json_text;  // the "text" member as sent (JSON string content, UTF-8)
    std::string expected;   // code page 932
  };
  const Case cases[] = {
      {"Tom &amp; Jerry", "Tom & Jerry"},
      {"a &lt;b&gt; c", "a <b> c"},
      {"&amp;lt; stays an escape once", "&lt; stays an escape once"},
      {"&amp;amp;", "&amp;"},
      {"&quot;other&quot; &#39;names&#39; &nbsp;", "&quot;other&quot; &#39;names&#39; &nbsp;"},
      {"& alone, &amp at the end &", "& alone, &amp at the end &"},
      {"&lt", "&lt"},
      {"\u8868&amp;\u8868", sj("表") + "&" + sj("表")},  // 0x95 0x5C: a trail byte '\\'
      {"", ""},
  };
  for (const Case& c : cases) {
    auto s = read_statuses(std::string(R"({"statuses":[{"text":")") + c.json_text +
                           R"(","user":{"name":"A &amp; B","screen_name":"s"}}]})");
    ASSERT_EQ(s.size(), 1u) << c.json_text;
    EXPECT_EQ(s[0].text, c.expected) << c.json_text;
    EXPECT_EQ(s[0].name, "A &amp; B");
  }
}

// An entry of the wrong shape still takes its place in the result, so positions match those in the
// answer. The bare 7 becomes an entirely empty status at index 3 instead of being skipped, and the
// complete entry after it is still read.
TEST(ReadStatuses, MissingMembersReadAsEmpty) {
  auto s = read_statuses(
      R"({"statuses":[{"text":"no user"},{"user":{"screen_name":"x"},"created_at":5},)"
      R"({"user":"not an object","text":null},7,{"text":"last","user":{"name":"n","screen_name":"s","profile_image_url":"u"}}]})");
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0].text, "no user");
  EXPECT_EQ(s[0].screen_name, "");
  EXPECT_EQ(s[1].screen_name, "x");
  // The answer holds the number 5 here, not a string; scalars are turned into their text.
  EXPECT_EQ(s[1].created_at, "5");
  EXPECT_EQ(s[1].text, "");
  // A user member that is not an object leaves the user's fields empty and does not make the whole
  // answer unreadable.
  EXPECT_EQ(s[2].name, "");
  EXPECT_EQ(s[2].text, "");
  EXPECT_EQ(s[3].text, "");
  EXPECT_EQ(s[4].profile_image_url, "u");
}

// None of these may throw. An answer cut off in the middle gives nothing at all, not the statuses
// read up to that point, and a root or a statuses member of the wrong type counts as no statuses.
TEST(ReadStatuses, MalformedAnswersGiveNoStatuses) {
  const char* cases[] = {
      "",
      "not json",
      R"({"statuses":[{"text":"cut)",
      R"([{"text":"array root"}])",
      R"("a string")",
      R"({"statuses":{"text":"object"}})",
      R"({"statuses":"text"})",
      R"({"other":[]})",
      R"({"statuses":[]})",
      "{\"statuses\":[{\"text\":\"\xff\xfe\"}]}",  // not UTF-8
  };
  for (const char* c : cases) EXPECT_TRUE(read_statuses(c).empty()) << c;
}

TEST(ReadStatuses, MentionsAreWrappedAndAtMostHundredAreRead) {
  // The mentions answer is a bare array. Wrapping it gives it the shape of a search answer, so one
  // reader serves both; an empty body put through the same path reads as no statuses.
  EXPECT_EQ(wrap_mentions("[]"), R"({"statuses":[]})");
  EXPECT_TRUE(read_statuses(wrap_mentions("")).empty());
  auto two = read_statuses(wrap_mentions(R"([{"text":"a"},{"text":"b"}])"));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1].text, "b");

  // Each text is its own index, from "0" to "129". Finding "99" at index 99 shows that the first
  // hundred are kept in order and the last thirty dropped.
  std::string many = R"({"statuses":[)";
  for (int i = 0; i < 130; ++i)
    many += (i ? ",{\"text\":\"" : "{\"text\":\"") + std::to_string(i) + "\"}";
  many += "]}";
  auto capped = read_statuses(many);
  ASSERT_EQ(capped.size(), 100u);
  EXPECT_EQ(capped[99].text, "99");
}

// Query and fragment are cut off, the part after the last slash or backslash is taken, and
// unsuitable bytes become "_". Percent escapes are not decoded, so "%2F" turns into "_2F" and
// never into a separator. A name that starts with a dot gets "picture" in front: ".png" becomes
// "picture.png". The two characters before ".jpeg" are six UTF-8 bytes and so give six
// underscores. The long name keeps its extension: 96 letters and ".png" make 100 characters.
TEST(PictureFileName, LastSegmentReducedToASafeName) {
  struct Case {
    std::string url, name;
  } cases[] = {
      {"https://pbs.example/profile_images/123/me_normal.jpg", "me_normal.jpg"},
      {"https://img.example/a/avatar.png?v=3&size=normal", "avatar.png"},
      {"https://img.example/a/b.gif#frag", "b.gif"},
      {"https://img.example/a/..", "picture"},
      {"https://img.example/a/.", "picture"},
      {"https://img.example/a/", "picture"},
      {"", "picture"},
      {"https://img.example/a/..%2F..%2Fetc%2Fpasswd", "picture.._2F.._2Fetc_2Fpasswd"},
      {"https://img.example/a/..\\..\\evil.png", "evil.png"},
      {"https://img.example/a/x\ty\r\n.jpg", "x_y__.jpg"},
      {"https://img.example/a/.png", "picture.png"},
      {"https://img.example/a/\xe7\x94\xbb\xe5\x83\x8f.jpeg", "______.jpeg"},
      {"https://img.example/a/" + std::string(300, 'x') + ".png", std::string(96, 'x') + ".png"},
  };
  for (const auto& c : cases) EXPECT_EQ(picture_file_name(c.url), c.name) << c.url;
}

TEST(PostText, FirstHundredFortyCharactersTrimmed) {
  Text a = sj("あ");
  // 150 characters in 300 bytes; the expected text below is 140 characters in 280 bytes, which a
  // cut by bytes would miss.
  Text text150;
  for (int i = 0; i < 150; ++i) text150 += a;
  Text first140;
  for (int i = 0; i < 140; ++i) first140 += a;
  struct Case {
    const char* what;
    Text memo;
    bool has;
    Text posted;
  } cases[] = {
      {"full-width spaces only", kFullSpace + kFullSpace + " ", false, ""},
      {"empty", "", false, ""},
      {"150 double-byte", text150, true, first140},
      {"100 single-byte", std::string(100, 'x'), true, std::string(100, 'x')},
      {"leading spaces", "  " + kFullSpace + "hi ", true, "hi"},
      {"retweet form", retweet_text("taro", "hello"), true, "RT @taro hello"},
  };
  for (const auto& c : cases) {
    // has_tweet tells whether anything is left to send once blanks are trimmed. The posted text is
    // compared only where it says yes.
    EXPECT_EQ(has_tweet(c.memo), c.has) << c.what;
    if (c.has) {
      EXPECT_EQ(tweet_text(c.memo), c.posted) << c.what;
    }
  }
  // The leading space belongs to the retweet form and is gone only after tweet_text has trimmed
  // it. It still takes one of the 140 characters.
  EXPECT_EQ(retweet_text("taro", "hello"), " RT @taro hello");
}

// Two forms are checked: one judges a plain error text, the other an HttpError with its status
// number. Only 401 means refused credentials; a 403 or a timeout is an ordinary failure.
TEST(PostOutcomeMessages, ByFailureText) {
  EXPECT_EQ(classify_post_failure("HTTP/1.1 401 Unauthorized"), PostOutcome::LoginFailed);
  EXPECT_EQ(classify_post_failure("HTTP/1.1 403 Forbidden"), PostOutcome::Failed);
  EXPECT_EQ(classify_post_failure("Read timed out"), PostOutcome::Failed);
  // A failed request: only a status line tells a refused login, never a port in a text.
  EXPECT_EQ(classify_post_failure(net::HttpError("HTTP/1.1 401 Unauthorized", 401)),
            PostOutcome::LoginFailed);
  EXPECT_EQ(classify_post_failure(net::HttpError("HTTP/1.1 403 Forbidden", 403)),
            PostOutcome::Failed);
  // The port 60401 contains the digits 401, yet the status is 0 because no answer came, so this
  // must not be shown as a refused login.
  EXPECT_EQ(classify_post_failure(net::HttpError(
                "Couldn't connect to server: Failed to connect to 127.0.0.1 port 60401", 0,
                net::HttpFailure::Refused)),
            PostOutcome::Failed);
  EXPECT_EQ(post_message(PostOutcome::Posted), sj("ツイート完了"));
  EXPECT_EQ(post_message(PostOutcome::Failed), sj("ツイート失敗"));
  EXPECT_EQ(post_message(PostOutcome::LoginFailed),
            sj("ログイン失敗（ユーザー名）（パスワード）（アクセストークン）（アクセストークン"
               "シークレット）の確認をしてください."));
}

// The items may come in either order and a missing one reads as empty. The name has to match up to
// the "=", or oauth_token would pick up oauth_token_secret. A token of one blank is returned as it
// is, but the pair does not count as complete; "T1 " with its trailing blank does.
TEST(TokenAnswers, TokenAndSecretItems) {
  struct Case {
    std::string body, token, secret;
    bool complete;
  } cases[] = {
      {"oauth_token=T1&oauth_token_secret=S1&oauth_callback_confirmed=true", "T1", "S1", true},
      {"oauth_token_secret=S1&oauth_token=T1", "T1", "S1", true},
      {"oauth_token=T1", "T1", "", false},
      {"oauth_token= &oauth_token_secret=S1", " ", "S1", false},
      {"", "", "", false},
      {"<html>error</html>", "", "", false},
      // Exactly as answered, not trimmed.
      {"oauth_token=T1 &oauth_token_secret= S1", "T1 ", " S1", true},
  };
  for (const auto& c : cases) {
    TokenPair p = read_token_response(c.body);
    EXPECT_EQ(p.token, c.token) << c.body;
    EXPECT_EQ(p.secret, c.secret) << c.body;
    EXPECT_EQ(p.complete(), c.complete) << c.body;
  }
}

// The marker is "code-desc" directly followed by the code tag. In the first page the span with the
// same id comes earlier but is followed by plain text, so it is passed over. The tag is accepted
// in all lower or all upper case, not as "Code". Blanks around the code are trimmed, an empty code
// gives no value, and a missing end tag lets the code run to the end of the page.
TEST(PinPage, CodeAfterTheMarkerInEitherCase) {
  struct Case {
    std::string page;
    std::optional<std::string> pin;
  } cases[] = {
      {R"(<span id="code-desc">Enter</span><kbd aria-labelledby="code-desc"><code>1234567</code></kbd>)",
       "1234567"},
      {R"(<kbd aria-labelledby="code-desc"><CODE>7654321</CODE></kbd>)", "7654321"},
      {R"(<kbd aria-labelledby="code-desc"><code> 42 </code>)", "42"},
      {R"(<kbd aria-labelledby="code-desc"><Code>1</Code>)", std::nullopt},
      {R"(<p>You are being redirected</p>)", std::nullopt},
      {R"("code-desc"><code></code>)", std::nullopt},
      {R"("code-desc"><code>99)", "99"},
  };
  for (const auto& c : cases) EXPECT_EQ(pin_from_page(c.page), c.pin) << c.page;
}

TEST(TokenExchanges, SortedItemsSignatureLast) {
  TwitterHosts hosts{"https://api.test", "https://web.test"};
  OAuthConsumer consumer{"ck1", "cs1"};
  // Nonce and timestamp are passed in, so fixed values make the whole request predictable.
  TokenExchange req = request_token_exchange(hosts, consumer, "n1", "100");
  EXPECT_EQ(req.url, "https://api.test/oauth/request_token");
  // The text to be signed is the method, the encoded address and the encoded parameter list,
  // joined by "&". The parameters are sorted by name and their own "=" and "&" appear as %3D and
  // %26. A change in order or encoding changes the signature.
  EXPECT_EQ(req.base_string,
            "POST&https%3A%2F%2Fapi.test%2Foauth%2Frequest_token&oauth_consumer_key%3Dck1%26oauth_"
            "nonce%3Dn1%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D100%26oauth_"
            "version%3D1.0");
  // The key is the consumer secret, "&" and the token secret, which is still empty at this step;
  // the "&" stays. Base64 can contain "+", "/" and "=", so the signature is encoded before it goes
  // into the body.
  std::string sig = common::percent_encode(base64(hmac_sha1("cs1&", req.base_string)));
  EXPECT_EQ(req.body,
            "oauth_consumer_key=ck1&oauth_nonce=n1&oauth_signature_method=HMAC-SHA1&oauth_"
            "timestamp=100&oauth_version=1.0&oauth_signature=" +
                sig);

  // The PIN is given with a blank and a line end around it, as pasted text may have. The base
  // string below holds the bare digits, so it is trimmed before signing.
  TokenExchange acc =
      access_token_exchange(hosts, consumer, "RT", "RS", " 1234567\r\n", "n2", "200");
  EXPECT_EQ(acc.url, "https://api.test/oauth/access_token");
  EXPECT_EQ(acc.base_string,
            "POST&https%3A%2F%2Fapi.test%2Foauth%2Faccess_token&oauth_consumer_key%3Dck1%26oauth_"
            "nonce%3Dn2%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D200%26oauth_"
            "token%3DRT%26oauth_verifier%3D1234567%26oauth_version%3D1.0");
  // Comparing from the signature item to the end of the body also shows that nothing follows it.
  // The key now ends in the request token's secret, "RS".
  EXPECT_EQ(
      acc.body.substr(acc.body.find("&oauth_signature=")),
      "&oauth_signature=" + common::percent_encode(base64(hmac_sha1("cs1&RS", acc.base_string))));
  EXPECT_EQ(follow_message("dist"), sj("当ツール配布者の dist をフォローします."));
}

}  // namespace
}  // namespace ripplecast
