// The Twitter client against the stand-in API, which checks every OAuth signature itself.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <memory>
#include <string>

#include "common/codepage.h"
#include "common/deploy.h"
#include "common/files.h"
#include "net/http_client.h"
#include "ripplecast/twitter/post.h"
#include "ripplecast/twitter/statuses.h"
#include "ripplecast/twitter/token.h"
#include "support/services.h"

namespace ripplecast {
namespace {

namespace fs = std::filesystem;
using common::Text;
using testsupport::Services;

// The stand-in's known credentials (tests/services/routes/twitter_api.py).
const Text kToken = "1000000001-TestAccessToken00000000000000001";
const Text kSecret = "TestAccessSecret00000000000000000000000001";
// This account has no mentions, so its timeline is an empty list that the Mentions test must see
// as a success and not as a failure.
const Text kQuietToken = "1000000002-QuietAccessToken0000000000000001";
const Text kQuietSecret = "QuietAccessSecret0000000000000000000000001";
const std::string kRequestToken = "TestRequestToken00000000000000000001";
const std::string kPin = "1234567";

// Turns a UTF-8 literal of this source into code page 932, the encoding in which the client takes
// keywords and memos and gives back status texts. Requests carry UTF-8, so the bytes expected in
// them are spelled out as escapes and do not pass through here.
Text sj(const char* utf8) {
  return common::utf8_to_cp932(utf8);
}

// The -1 for a character that is no hex digit lets form_value copy a stray "%" as it stands
// instead of decoding it.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Value of one item of a form-encoded text, decoded; empty when missing.
std::string form_value(const std::string& form, const std::string& name) {
  size_t start = 0;
  // The bound includes form.size() so that a text ending in "&" gives one last empty item: substr
  // accepts a start equal to the size and throws beyond it.
  while (start <= form.size()) {
    size_t amp = form.find('&', start);
    std::string item = form.substr(start, amp == std::string::npos ? amp : amp - start);
    // rfind with position 0 compares only at the start of the item. The "=" is part of the prefix,
    // so asking for "q" does not match "query=x". The first item of the name wins.
    if (item.rfind(name + "=", 0) == 0) {
      std::string raw = item.substr(name.size() + 1), out;
      for (size_t i = 0; i < raw.size(); ++i) {
        // In form encoding a plus stands for a space, so a real plus has to arrive as "%2B" to
        // survive this step.
        if (raw[i] == '+') {
          out += ' ';
        } else if (raw[i] == '%' && i + 2 < raw.size() + 0 && hex_value(raw[i + 1]) >= 0 &&
                   hex_value(raw[i + 2]) >= 0) {
          // "%E3" becomes 14 * 16 + 3 = 227, one byte of a UTF-8 sequence. The index then stands
          // on the second digit, and the loop's own step moves past it.
          out += static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2]));
          i += 2;
        } else {
          out += raw[i];
        }
      }
      return out;
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return {};
}

// Gives a test its own folder and deploy file, a signer with the consumer read from that file, and
// one HTTP client that the fixture owns. The service functions reach the client through the two
// callbacks in api_: current hands out whichever client is in use, recreate replaces it and counts
// the replacement. Tests read that count to see whether a failure made the client anew, and read
// the server's request log to see what was really sent.
class TwitterService : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test processes apart and the counter keeps the tests within
    // one process apart, so no two fixtures share a folder.
    static int counter = 0;
    dir_ = fs::temp_directory_path() /
           ("rc_twitter_" + std::to_string(getpid()) + "_" + std::to_string(++counter));
    fs::create_directories(dir_ / "tmp");
    // The deploy file has to be written before load_deploy reads it; the hosts, the consumer and
    // the CA file below are taken from the result.
    Services::get().write_deploy(dir_, "ripplecast");
    deploy_ = common::load_deploy(dir_ / "deploy.ini");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against
    // half-filled hosts or a null signer.
    ASSERT_TRUE(deploy_.loaded);
    hosts_ = TwitterHosts::from(deploy_);
    signer_ = std::make_unique<Signer>(consumer_from(deploy_));
    settings_.ca_file = deploy_.ca_file;
    settings_.read_timeout_ms = 5000;
    settings_.connect_timeout_ms = 5000;
    settings_.user_agent = "test";
    client_ = std::make_unique<net::HttpClient>(settings_);
    // The pointer is followed at the time of the call, so the reference is to the present client.
    // It is valid only until the next recreate, which destroys that object.
    api_.current = [this]() -> net::HttpClient& { return *client_; };
    api_.recreate = [this] {
      ++recreated_;
      client_ = std::make_unique<net::HttpClient>(settings_);
    };
    // Taken last, so that api_requests counts only what the test body causes.
    mark_ = Services::get().mark();
  }
  void TearDown() override {
    // The error_code overload reports a failed removal without throwing, so cleanup cannot turn a
    // passed test into a failed one.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // This fixture's own requests: its client's User-Agent tells them from those of window tests
  // running alongside.
  std::vector<nlohmann::json> api_requests() const {
    std::vector<nlohmann::json> own;
    for (auto& r : Services::get().requests_since(mark_, "twitter_api"))
      if (r["headers"].value("user-agent", "") == settings_.user_agent) own.push_back(r);
    return own;
  }
  // With no request logged this is an empty object, so value() in the tests falls back to its
  // default and the comparison fails there, where back() on an empty vector would be undefined.
  nlohmann::json last_api_request() const {
    auto v = api_requests();
    return v.empty() ? nlohmann::json::object() : v.back();
  }

  fs::path dir_;
  common::DeploySettings deploy_;
  TwitterHosts hosts_;
  std::unique_ptr<Signer> signer_;
  net::HttpSettings settings_;
  std::unique_ptr<net::HttpClient> client_;
  ApiClientAccess api_;
  // Counts calls of api_.recreate only; the client built in SetUp is not included, so a test
  // without failures expects 0.
  int recreated_ = 0;
  size_t mark_ = 0;
};

TEST_F(TwitterService, SearchReturnsTheStatuses) {
  Retrieval r = fetch_search(*signer_, api_, hosts_, "kw", false, kToken, kSecret);
  EXPECT_FALSE(r.failed) << r.error;
  ASSERT_EQ(r.statuses.size(), 5u);
  EXPECT_EQ(r.statuses[0].created_at, "Thu Apr 25 11:37:34 +0000 2013");
  EXPECT_EQ(r.statuses[0].name, sj("テスト太郎"));
  EXPECT_EQ(r.statuses[0].screen_name, "test_taro");
  EXPECT_EQ(r.statuses[0].text, sj("こんにちは http://t.co/abc123 テスト"));
  // Twitter's escapes of "&" read as the character, in a link too.
  EXPECT_EQ(r.statuses[1].text, "Tom & Jerry https://example.com/a?b=1&c=2 ? end");
  EXPECT_EQ(recreated_, 0);
  nlohmann::json req = last_api_request();
  EXPECT_EQ(req.value("method", ""), "GET");
  EXPECT_EQ(req.value("path", ""), "/1.1/search/tweets.json");
  std::string query = req.value("query", "");
  EXPECT_EQ(form_value(query, "q"), "kw");
  EXPECT_EQ(form_value(query, "count"), "100");
  // Searching the raw query shows that the parameter is absent. form_value could not tell this
  // from an empty one, as it returns an empty text for both.
  EXPECT_EQ(query.find("result_type"), std::string::npos);
}

TEST_F(TwitterService, PopularModeSendsResultType) {
  Retrieval r = fetch_search(*signer_, api_, hosts_, "kw", true, kToken, kSecret);
  ASSERT_EQ(r.statuses.size(), 2u) << r.error;
  EXPECT_EQ(r.statuses[0].text, "popular one");
  EXPECT_EQ(form_value(last_api_request().value("query", ""), "result_type"), "popular");
}

// The keyword selects the answer. The three long ones must all give exactly 100 statuses, while
// "broken" and "noarray" give none and still do not count as failed: failed is about the request,
// not about an answer that holds no usable list.
TEST_F(TwitterService, AnswerShapes) {
  struct Case {
    const char* q;
    size_t count;
  } cases[] = {
      {"hundred", 100}, {"many", 100}, {"tenthousand", 100}, {"broken", 0}, {"noarray", 0}};
  for (const auto& c : cases) {
    Retrieval r = fetch_search(*signer_, api_, hosts_, c.q, false, kToken, kSecret);
    EXPECT_FALSE(r.failed) << c.q << ": " << r.error;
    EXPECT_EQ(r.statuses.size(), c.count) << c.q;
    if (c.count == 100) {
      // Index 99 is the last of the hundred, so its date pins which entry ends the list and not
      // just how many there are.
      EXPECT_EQ(r.statuses[99].created_at, "Sat Apr 27 10:01:39 +0000 2013");
    }
  }
}

// 64-bit ids, null members, members of other types and entries that are no objects: read
// as text where they are scalars, empty otherwise.
TEST_F(TwitterService, OddStatusesReadAsText) {
  Retrieval r = fetch_search(*signer_, api_, hosts_, "oddstatus", false, kToken, kSecret);
  EXPECT_FALSE(r.failed) << r.error;
  // Entries that are no objects still take a place in the result, so the count must be right
  // before want is indexed by position. 12345678901234567890 is above the signed 64-bit limit of
  // 9223372036854775807 and fits only an unsigned 64-bit integer.
  ASSERT_EQ(r.statuses.size(), 5u);
  const struct {
    const char* text;
    const char* name;
  } want[] = {{"", ""}, {"big id", ""}, {"12345678901234567890", ""}, {"", ""}, {"", ""}};
  for (size_t i = 0; i < r.statuses.size(); ++i) {
    EXPECT_EQ(r.statuses[i].text, want[i].text) << i;
    EXPECT_EQ(r.statuses[i].name, want[i].name) << i;
    EXPECT_EQ(r.statuses[i].screen_name, "") << i;
    EXPECT_EQ(r.statuses[i].created_at, "") << i;
  }
}

TEST_F(TwitterService, KeywordWithSpacesTildeAndJapanese) {
  Text keyword = " a~b+" + sj("検索");
  Retrieval r = fetch_search(*signer_, api_, hosts_, keyword, false, kToken, kSecret);
  EXPECT_FALSE(r.failed) << r.error;  // the stand-in accepted the signature
  std::string query = last_api_request().value("query", "");
  // The raw query is checked because form_value reads "+" and "%20" alike. The leading space must
  // stay and become "%20", the plus "%2B", the tilde must stay bare as OAuth's percent-encoding
  // demands, and the two kanji appear as their six UTF-8 bytes.
  EXPECT_NE(query.find("&q=%20a~b%2B%E6%A4%9C%E7%B4%A2"), std::string::npos) << query;
  EXPECT_EQ(form_value(query, "q"), " a~b+\xE6\xA4\x9C\xE7\xB4\xA2");
}

TEST_F(TwitterService, Mentions) {
  Retrieval two = fetch_mentions(*signer_, api_, hosts_, kToken, kSecret);
  ASSERT_EQ(two.statuses.size(), 2u) << two.error;
  EXPECT_EQ(two.statuses[0].text, "@rc_tester " + sj("よろしく"));
  EXPECT_EQ(last_api_request().value("path", ""), "/1.1/statuses/mentions_timeline.json");
  // The account boxes may carry blanks around the values.
  Retrieval none =
      fetch_mentions(*signer_, api_, hosts_, " " + kQuietToken + "\t", kQuietSecret + " ");
  EXPECT_FALSE(none.failed) << none.error;
  EXPECT_TRUE(none.statuses.empty());
}

TEST_F(TwitterService, RefusedSignatureIs401AndRecreatesTheClient) {
  try {
    // Calling the signer directly shows the exception itself. It bypasses api_, so it does not add
    // to recreated_.
    signer_->HttpRequest(mentions_url(hosts_), kToken, kMethodGet, *client_, "wrong secret");
    FAIL() << "no failure";
  } catch (const net::HttpError& e) {
    EXPECT_NE(std::string(e.what()).find("401"), std::string::npos) << e.what();
    EXPECT_EQ(e.status, 401);
  }
  // The same refusal through fetch_search does not throw: it arrives as failed with the error
  // text, and the client is replaced once.
  Retrieval r = fetch_search(*signer_, api_, hosts_, "kw", false, kToken, "wrong secret");
  EXPECT_TRUE(r.failed);
  EXPECT_NE(r.error.find("401"), std::string::npos);
  EXPECT_TRUE(r.statuses.empty());
  EXPECT_EQ(recreated_, 1);
  // An unknown token is refused the same way.
  Retrieval m = fetch_mentions(*signer_, api_, hosts_, "x", "y");
  EXPECT_TRUE(m.failed);
  EXPECT_EQ(recreated_, 2);
}

TEST_F(TwitterService, PostSendsTheFirst140Characters) {
  Text memo;
  // 140 of one character and then 10 of another, so a wrong cut shows in the text. Each takes two
  // bytes in code page 932, so the memo has 300 bytes, and a cut at 140 bytes would leave only 70
  // characters. In UTF-8 the 140 characters sent are 420 bytes.
  for (int i = 0; i < 150; ++i) memo += sj(i < 140 ? "あ" : "い");
  PostResult r = post_tweet(*signer_, api_, hosts_, memo, kToken, kSecret);
  EXPECT_EQ(r.outcome, PostOutcome::Posted) << r.error;
  nlohmann::json req = last_api_request();
  EXPECT_EQ(req.value("method", ""), "POST");
  EXPECT_EQ(req.value("path", ""), "/1.1/statuses/update.json");
  // The status has to travel in the body alone, with nothing left in the URL.
  EXPECT_EQ(req.value("query", ""), "");
  std::string expected;
  for (int i = 0; i < 140; ++i) expected += "\xE3\x81\x82";
  EXPECT_EQ(form_value(req.value("body", ""), "status"), expected);
  EXPECT_NE(req["headers"].value("content-type", "").find("application/x-www-form-urlencoded"),
            std::string::npos);
  EXPECT_EQ(recreated_, 0);
}

TEST_F(TwitterService, TildeReachesTheServerAndItsSignatureCheck) {
  PostResult r = post_tweet(*signer_, api_, hosts_, sj("チルダ a~b c"), kToken, kSecret);
  EXPECT_EQ(r.outcome, PostOutcome::Posted) << r.error;
  std::string body = last_api_request().value("body", "");
  EXPECT_NE(body.find("a~b%20c"), std::string::npos) << body;
  EXPECT_EQ(form_value(body, "status"), "\xE3\x83\x81\xE3\x83\xAB\xE3\x83\x80 a~b c");
}

TEST_F(TwitterService, PostFailuresAreClassified) {
  PostResult login = post_tweet(*signer_, api_, hosts_, "hello", kToken, "bad");
  EXPECT_EQ(login.outcome, PostOutcome::LoginFailed) << login.error;
  EXPECT_EQ(recreated_, 1);
  // Too long for the service (the program would never send it): a failure that is not 401.
  Text long_text(150, 'x');
  try {
    // Goes to the signer directly because post_tweet cuts at 140 characters and could not cause
    // this refusal. The text is all "x", so it needs no escaping in the URL.
    signer_->HttpRequest(hosts_.api + "/1.1/statuses/update.json?status=" + long_text, kToken,
                         kMethodPost, *client_, kSecret);
    FAIL() << "no failure";
  } catch (const net::HttpError& e) {
    EXPECT_EQ(classify_post_failure(e.what()), PostOutcome::Failed) << e.what();
  }
  // No service at all.
  TwitterHosts nowhere{"https://" + Services::get().host("refused"), ""};
  PostResult gone = post_tweet(*signer_, api_, nowhere, "hello", kToken, kSecret);
  EXPECT_EQ(gone.outcome, PostOutcome::Failed) << gone.error;
  // One for the refused login and one for the unreachable host; the direct signer call between
  // them does not count.
  EXPECT_EQ(recreated_, 2);
}

TEST_F(TwitterService, TokenRoundTripWithPin) {
  // Built from the same settings, so it sends the fixture's User-Agent and last_api_request finds
  // its requests too.
  net::HttpClient token_client(settings_);
  const OAuthConsumer& consumer = signer_->consumer();
  TokenPair request = read_token_response(send_token_exchange(
      token_client, request_token_exchange(hosts_, consumer, make_nonce(), oauth_timestamp())));
  ASSERT_TRUE(request.complete());
  EXPECT_EQ(request.token, kRequestToken);
  // No callback parameter on the request-token step.
  EXPECT_EQ(last_api_request().value("body", "").find("oauth_callback"), std::string::npos);

  // The second step is signed with the token and secret that the first one returned, so the order
  // is fixed. The blanks around the PIN must be dropped for the server to accept it.
  TokenPair access = read_token_response(send_token_exchange(
      token_client, access_token_exchange(hosts_, consumer, request.token, request.secret,
                                          " " + kPin + " ", make_nonce(), oauth_timestamp())));
  ASSERT_TRUE(access.complete());
  EXPECT_EQ(access.token, kToken);
  EXPECT_EQ(access.secret, kSecret);
  // The new token works for a signed call.
  Retrieval r = fetch_mentions(*signer_, api_, hosts_, access.token, access.secret);
  EXPECT_EQ(r.statuses.size(), 2u) << r.error;
}

TEST_F(TwitterService, WrongPinOrSecretFails) {
  net::HttpClient token_client(settings_);
  const OAuthConsumer& consumer = signer_->consumer();
  TokenPair request = read_token_response(send_token_exchange(
      token_client, request_token_exchange(hosts_, consumer, make_nonce(), oauth_timestamp())));
  ASSERT_TRUE(request.complete());
  struct Case {
    const char* what;
    std::string secret, pin;
  } cases[] = {{"wrong PIN", request.secret, "7654321"}, {"wrong secret", "nope", kPin}};
  // Each case spoils one value and keeps the other right, so a refusal can be laid to that value.
  // ADD_FAILURE, unlike FAIL, does not leave the test, so the second case runs even if the first
  // one goes wrong.
  for (const auto& c : cases) {
    try {
      send_token_exchange(token_client,
                          access_token_exchange(hosts_, consumer, request.token, c.secret, c.pin,
                                                make_nonce(), oauth_timestamp()));
      ADD_FAILURE() << c.what << ": no failure";
    } catch (const net::HttpError& e) {
      EXPECT_NE(std::string(e.what()).find("401"), std::string::npos) << c.what;
    }
  }
  // A wrong consumer secret is refused at the first step.
  try {
    send_token_exchange(token_client, request_token_exchange(hosts_, {consumer.key, "other"},
                                                             make_nonce(), oauth_timestamp()));
    ADD_FAILURE() << "no failure";
  } catch (const net::HttpError& e) {
    EXPECT_EQ(e.status, 401);
  }
}

TEST_F(TwitterService, FollowTheDistributor) {
  EXPECT_TRUE(follow_distributor(*signer_, api_, hosts_, "dist_acc", kToken, kSecret));
  EXPECT_EQ(recreated_, 1);  // made anew before the call
  nlohmann::json req = last_api_request();
  EXPECT_EQ(req.value("path", ""), "/1.1/friendships/create.json");
  EXPECT_EQ(form_value(req.value("body", ""), "screen_name"), "dist_acc");
  EXPECT_FALSE(follow_distributor(*signer_, api_, hosts_, "dist_acc", kToken, "bad"));
  // The first call replaced the client once, before sending; the refused one does so before and
  // after, and 1 + 2 = 3.
  EXPECT_EQ(recreated_, 3);  // and again after the failure
}

TEST_F(TwitterService, ProfilePicturesInTheTemporaryFolder) {
  const std::string img = hosts_.api + "/profile_images/";
  const fs::path tmp = dir_ / "tmp";
  struct Case {
    std::string url;
    std::optional<std::string> file;  // name in tmp, or nothing
    std::string fixture;
  } cases[] = {
      {img + "avatar.jpg", "avatar.jpg", "avatar.jpg"},
      {img + "avatar.png?v=3&size=normal", "avatar.png", "avatar.png"},
      {img + "avatar.gif", "avatar.gif", "avatar.gif"},
      {img + "missing.jpg", std::nullopt, ""},
      {"file:///etc/hostname", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto got = download_picture(*client_, c.url, tmp);
    // Comparing has_value first makes the dereference of c.file below valid, since got and c.file
    // are then both set or both empty. The query part is not in the file name:
    // "avatar.png?v=3&size=normal" is stored as "avatar.png".
    ASSERT_EQ(got.has_value(), c.file.has_value()) << c.url;
    if (!got) continue;
    EXPECT_EQ(*got, tmp / *c.file);
    EXPECT_EQ(common::read_file(*got),
              common::read_file(fs::path(Services::get().fixtures()) / "twitter" / c.fixture));
  }
  // Nothing is left behind by the failed ones.
  EXPECT_FALSE(fs::exists(tmp / "missing.jpg"));
  // "hostname" is the last part of the file URL, the name a copy would have had if that scheme had
  // been followed.
  EXPECT_FALSE(fs::exists(tmp / "hostname"));
  // A folder that is not there: the download fails, nothing else happens.
  EXPECT_FALSE(download_picture(*client_, img + "avatar.jpg", dir_ / "absent").has_value());
  // download_picture is given the client itself and not api_, so even its failures leave the
  // client in place.
  EXPECT_EQ(recreated_, 0);
}

}  // namespace
}  // namespace ripplecast
