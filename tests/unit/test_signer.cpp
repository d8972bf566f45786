// Request signer: published vectors, the base-string rules, parameter handling, nonces.
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/provider.h>

#include <set>
#include <stdexcept>
#include <string>

#include "common/percent.h"
#include "ripplecast/twitter/signer.h"

namespace ripplecast {
namespace {

// The bytes are read as unsigned char because a signed one would turn values from 0x80 up negative
// and index before the table. 0xb6 gives 11 and 6, so "b6".
std::string hex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// The digests are raw bytes and are compared as hex. The 80-byte key exceeds SHA-1's 64-byte
// block, so HMAC has to hash it first. The last row covers an empty key with an empty message.
TEST(Primitives, HmacSha1AndBase64MatchTheirStandards) {
  struct Case {
    std::string key, message, digest_hex;
  } cases[] = {
      // RFC 2202 test cases 1, 2 and 6 (key longer than a block).
      {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {"", "", "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(hmac_sha1(c.key, c.message)), c.digest_hex);

  // The inputs cover the three lengths modulo 3, so two, one and no padding signs occur. The last
  // one needs an explicit length because it holds a zero byte, and its "/" shows the standard
  // alphabet, not the URL one.
  struct B64 {
    std::string in, out;
  } b64[] = {{"", ""},
             {"f", "Zg=="},
             {"fo", "Zm8="},
             {"foo", "Zm9v"},
             {"foob", "Zm9vYg=="},
             {"fooba", "Zm9vYmE="},
             {"foobar", "Zm9vYmFy"},
             {std::string("\xff\xfe\x00", 3), "//4A"}};
  for (const auto& c : b64) EXPECT_EQ(base64(c.in), c.out) << c.in;
}

// A libcrypto that cannot give HMAC-SHA1 (a library context holding only OpenSSL's "null"
// provider, which also keeps the default one from loading) makes signing fail loudly instead
// of sending an empty signature.
TEST(Primitives, NoHmacProviderIsAnError) {
  OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
  OSSL_PROVIDER* null_provider = OSSL_PROVIDER_load(context, "null");
  // This check stands before the default context is changed, so leaving the test here does not
  // affect later tests.
  ASSERT_NE(null_provider, nullptr);
  // Replaces the default library context of this thread and returns the previous one, which must
  // be kept to put it back.
  OSSL_LIB_CTX* before = OSSL_LIB_CTX_set0_default(context);
  // EXPECT is needed here and below: an ASSERT would return at once and leave the thread on the
  // context without algorithms.
  EXPECT_THROW(hmac_sha1("key", "message"), std::runtime_error);
  // The same error must come out of sign_request and not be swallowed on the way.
  EXPECT_THROW(sign_request("https://api.example.invalid/1.1/statuses/update.json", "token",
                            kMethodPost, "secret", {"ck", "cs"}, "nonce", "1"),
               std::runtime_error);
  // The old context is put back before the provider and the new context are released, so the
  // default never points to freed memory.
  OSSL_LIB_CTX_set0_default(before);
  OSSL_PROVIDER_unload(null_provider);
  OSSL_LIB_CTX_free(context);
  // Shows that HMAC works again after the restore, which later tests in this process rely on.
  EXPECT_EQ(hex(hmac_sha1("Jefe", "what do ya want for nothing?")),
            "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
}

TEST(Primitives, Rfc3986EncodeKeepsOnlyUnreserved) {
  EXPECT_EQ(rfc3986_encode("Az09-._~"), "Az09-._~");
  // A space becomes %20, never "+", and the hex digits are upper case. Both matter because the
  // signature covers the encoded text byte for byte.
  EXPECT_EQ(rfc3986_encode("!$'()*@ +,/:=&%"), "%21%24%27%28%29%2A%40%20%2B%2C%2F%3A%3D%26%25");
  // Encoding works on single bytes, so one three-byte UTF-8 character gives three escapes.
  EXPECT_EQ(rfc3986_encode("\xe3\x81\x82"), "%E3%81%82");
}

// Items are compared as whole strings, name and value together. In plain byte order "B=1" would
// come before "a=2"; ignoring case puts it after. With equal names the value decides, so
// "a3=2%20q" precedes "a3=a". "oauth_signature=" precedes "oauth_signature_method" because "=" is
// 0x3D and "_" is 0x5F.
TEST(SortParam, OrdersWholeItemsIgnoringCase) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"a=1", "a=1"},
      {"b=1&a=2", "a=2&b=1"},
      {"B=1&a=2", "a=2&B=1"},
      {"q=x&count=100&oauth_version=1.0&oauth_nonce=n",
       "count=100&oauth_nonce=n&oauth_version=1.0&q=x"},
      // A name that is a prefix of another sorts first, as the byte order of names wants.
      {"oauth_signature_method=HMAC-SHA1&oauth_signature=abc",
       "oauth_signature=abc&oauth_signature_method=HMAC-SHA1"},
      {"a3=a&a3=2%20q", "a3=2%20q&a3=a"},
  };
  for (const auto& c : cases) EXPECT_EQ(sort_param(c.in), c.out) << c.in;
}

// Values are decoded and then encoded again, so different spellings of one value end up alike: "+"
// is read as a space and written as %20, and %7E becomes a bare "~". An escaped %26 must stay
// escaped, or it would split the item in two.
TEST(NormalizeQuery, BringsFormEncodingToRfc3986) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"q=a+b", "q=a%20b"},       {"q=(x)*!$@',", "q=%28x%29%2A%21%24%40%27%2C"},
      {"q=a%7Eb%7e", "q=a~b%7e"},  // the encoder writes upper-case hex only
      {"q=%2B%26", "q=%2B%26"},   {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_query(c.in), c.out) << c.in;
}

// The consumer key comes first, then its secret. The key appears in the base string, the secret
// only goes into the HMAC key.
const OAuthConsumer kTwitterDocConsumer{"xvz1evFS4wEEPTGEFPHBog",
                                        "kAcSOqF21Fu85e7zjz7ZN2U4ZRhfV3WpwPAoE3Z7kBw"};

// Twitter's "Creating a signature" worked example.
TEST(SignRequest, TwitterDocumentationExample) {
  // The status has to be encoded before it joins the URL, otherwise characters in it could be
  // taken for query syntax.
  std::string url =
      "https://api.twitter.com/1.1/statuses/update.json?include_entities=true&status=" +
      common::percent_encode("Hello Ladies + Gentlemen, a signed OAuth request!");
  SignedRequest r =
      sign_request(url, "370773112-GmHxMAgYyLbNEtIKZeRNFsMKPR9EyMZeS9weJAEb", kMethodPost,
                   "LswwdoUaIvS8ltyTt5jkRh4J50vUPVVHtR2YPi5kE", kTwitterDocConsumer,
                   "kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg", "1318622958");
  // The base string is the method, the encoded URL without its query and the encoded sorted
  // parameters, joined by "&". Parameters are encoded twice here: a space is first %20, then
  // %2520. The signature itself cannot be among them.
  EXPECT_EQ(r.base_string,
            "POST&https%3A%2F%2Fapi.twitter.com%2F1.1%2Fstatuses%2Fupdate.json&include_entities%"
            "3Dtrue%26oauth_consumer_key%3Dxvz1evFS4wEEPTGEFPHBog%26oauth_nonce%"
            "3DkYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg%26oauth_signature_method%3DHMAC-SHA1%"
            "26oauth_timestamp%3D1318622958%26oauth_token%3D370773112-"
            "GmHxMAgYyLbNEtIKZeRNFsMKPR9EyMZeS9weJAEb%26oauth_version%3D1.0%26status%3DHello%"
            "2520Ladies%2520%252B%2520Gentlemen%252C%2520a%2520signed%2520OAuth%2520request%"
            "2521");
  EXPECT_EQ(r.signature, "hCtSmYh+iHYCEqBWrE7C7hYmtUk=");
  // Sent as a form body to the URL without its query, signature encoded among the items.
  EXPECT_TRUE(r.post);
  EXPECT_EQ(r.address(), "https://api.twitter.com/1.1/statuses/update.json");
  // Base64 may contain "+", "/" and "=", so the signature is encoded before it is sent; a bare "+"
  // in a form body would be read as a space. The "&" on both sides shows it sits between other
  // items.
  EXPECT_NE(r.parameters.find("&oauth_signature=hCtSmYh%2BiHYCEqBWrE7C7hYmtUk%3D&"),
            std::string::npos);
  // What is sent carries one level of encoding, one less than in the base string.
  EXPECT_NE(r.parameters.find(
                "status=Hello%20Ladies%20%2B%20Gentlemen%2C%20a%20signed%20OAuth%20request%21"),
            std::string::npos);
}

// OAuth Core 1.0 appendix A.5: a GET whose parameters travel in the query.
TEST(SignRequest, OAuthCoreGetExample) {
  SignedRequest r =
      sign_request("http://photos.example.net/photos?file=vacation.jpg&size=original",
                   "nnch734d00sl2jdk", kMethodGet, "pfkkdhi9sl3r4s00",
                   {"dpf43f3p2l4k3l03", "kd94hf93k423kf44"}, "kllo9940pd9333jh", "1191242096");
  EXPECT_EQ(r.base_string,
            "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_"
            "key%3Ddpf43f3p2l4k3l03%26oauth_nonce%3Dkllo9940pd9333jh%26oauth_signature_method%"
            "3DHMAC-SHA1%26oauth_timestamp%3D1191242096%26oauth_token%3Dnnch734d00sl2jdk%26oauth_"
            "version%3D1.0%26size%3Doriginal");
  EXPECT_EQ(r.signature, "tR3+Ty81lMeYAr/Fid0kMTYa/WM=");
  EXPECT_FALSE(r.post);
  // Searching backwards from position 0 is a starts-with test. For a GET the address includes the
  // sorted parameters, and "file" sorts before the oauth items.
  EXPECT_EQ(r.address().rfind("http://photos.example.net/photos?file=vacation.jpg&", 0), 0u);
}

// RFC 5849 section 3.4.1: the example's parameters (query and body, as the form encoder
// writes them) encoded and sorted; our signer adds oauth_version, which sorts last here.
TEST(SignRequest, Rfc5849BaseStringRules) {
  SignedRequest r = sign_request(
      "http://example.com/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b&c2=&a3=2+q", "kkk9d7dh3k39sjv7",
      kMethodPost, "secret", {"9dagj38o78pch4q4", "csecret"}, "7d8f3e4a", "137131201");
  // The value of b5 decodes to "=%3D", is encoded to %3D%253D and then to %253D%25253D in the base
  // string. "c%40" comes before "c2" because "%" is 0x25 and "2" is 0x32. The empty c2 is kept,
  // and both a3 items stay, ordered by value.
  EXPECT_EQ(r.base_string,
            "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D%"
            "253D%25253D%26c%2540%3D%26c2%3D%26oauth_consumer_key%3D9dagj38o78pch4q4%26oauth_"
            "nonce%3D7d8f3e4a%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D137131201%"
            "26oauth_token%3Dkkk9d7dh3k39sjv7%26oauth_version%3D1.0");
}

// Names are returned in the order they are sent, so the tests can check the sorting without
// knowing the signature's value.
std::vector<std::string> names_of(const std::string& params) {
  std::vector<std::string> names;
  size_t start = 0;
  // The "<=" lets a string that ends in "&" yield a last, empty name, and an empty string yield
  // one empty name.
  while (start <= params.size()) {
    size_t amp = params.find('&', start);
    std::string item = params.substr(start, amp == std::string::npos ? amp : amp - start);
    // An item without "=" is taken whole, since find then returns npos and substr runs to the end.
    names.push_back(item.substr(0, item.find('=')));
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return names;
}

const OAuthConsumer kConsumer{"ck", "cs"};

TEST(SignRequest, SearchParametersInNameOrder) {
  SignedRequest r =
      sign_request("https://api.example/1.1/search/tweets.json?q=abc&result_type=popular&count=100",
                   "tok", kMethodGet, "ts", kConsumer, "nonce", "1");
  // The signature is computed after the other items are sorted, yet it must be sent in its sorted
  // place, just before oauth_signature_method.
  std::vector<std::string> expected = {
      "count",           "oauth_consumer_key",     "oauth_nonce",
      "oauth_signature", "oauth_signature_method", "oauth_timestamp",
      "oauth_token",     "oauth_version",          "q",
      "result_type"};
  EXPECT_EQ(names_of(r.parameters), expected);
}

TEST(SignRequest, UrlWithoutQueryOrWithEmptyQuerySignsOnlyOAuthItems) {
  std::vector<std::string> expected = {
      "oauth_consumer_key", "oauth_nonce", "oauth_signature", "oauth_signature_method",
      "oauth_timestamp",    "oauth_token", "oauth_version"};
  SignedRequest plain = sign_request("https://h/p", "t", kMethodGet, "s", kConsumer, "n", "1");
  // A URL that ends in "?" must sign like one without it: no empty item may enter the parameters
  // or the base string.
  SignedRequest ended = sign_request("https://h/p?", "t", kMethodGet, "s", kConsumer, "n", "1");
  EXPECT_EQ(names_of(plain.parameters), expected);
  EXPECT_EQ(plain.parameters, ended.parameters);
  EXPECT_EQ(plain.base_string, ended.base_string);
  EXPECT_EQ(plain.address(), "https://h/p?" + plain.parameters);
}

TEST(SignRequest, PlusIsSignedAsEncodedSpace) {
  SignedRequest r = sign_request("https://h/p?q=a+b", "t", kMethodGet, "s", kConsumer, "n", "1");
  EXPECT_NE(r.parameters.find("q=a%20b"), std::string::npos);
  EXPECT_NE(r.base_string.find("q%3Da%2520b"), std::string::npos);
  // Holds for the signature as well, whose "+" signs are sent as %2B.
  EXPECT_EQ(r.parameters.find('+'), std::string::npos);
}

TEST(SignRequest, TildeIsSentAndSignedAsItself) {
  SignedRequest r = sign_request("https://h/p?status=" + common::percent_encode("a~b"), "t",
                                 kMethodPost, "s", kConsumer, "n", "1");
  EXPECT_NE(r.parameters.find("status=a~b"), std::string::npos);
  // The tilde must look the same in the sent text and in the signed text, or the server would
  // compute another signature.
  EXPECT_NE(r.base_string.find("status%3Da~b"), std::string::npos);
}

TEST(SignRequest, PostMovesTheQueryIntoTheBody) {
  SignedRequest r = sign_request("https://h/1.1/friendships/create.json?screen_name=someone", "t",
                                 kMethodPost, "s", kConsumer, "n", "1");
  EXPECT_EQ(r.address(), "https://h/1.1/friendships/create.json");
  // The leading "&" shows that the query item is sorted in after the oauth items and not sent
  // ahead of them.
  EXPECT_NE(r.parameters.find("&screen_name=someone"), std::string::npos);
  EXPECT_EQ(r.base_string.rfind("POST&https%3A%2F%2Fh%2F1.1%2Ffriendships%2Fcreate.json&", 0), 0u);
  // Every method value but 2 is a GET.
  for (int method : {0, 1, 3}) {
    SignedRequest g = sign_request("https://h/p?x=1", "t", method, "s", kConsumer, "n", "1");
    EXPECT_FALSE(g.post);
    EXPECT_EQ(g.base_string.rfind("GET&", 0), 0u);
  }
}

TEST(SignRequest, KeyIsBothSecretsAsTheyAre) {
  SignedRequest r = sign_request("https://h/p", "t", kMethodGet, "t&s", {"ck", "c s"}, "n", "1");
  // The HMAC key is the consumer secret, "&" and the token secret, with no encoding of either. The
  // space and the "&" in these secrets would give another signature if they were encoded first.
  EXPECT_EQ(r.signature, base64(hmac_sha1("c s&t&s", r.base_string)));
}

TEST(Nonce, ThirtyDigitsOrLowerCaseLetters) {
  for (int seconds : {0, 1, 37, 59}) {
    // Seed and clock are both fixed, so the run is repeatable, and the nonces can differ only
    // through the generator's own state.
    NonceGenerator g(12345u, [seconds] { return seconds; });
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
      std::string n = g.make_nonce();
      ASSERT_EQ(n.size(), 30u);
      for (char c : n) ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) << n;
      seen.insert(n);
    }
    // With the clock standing still, 200 nonces in a row must not repeat.
    EXPECT_EQ(seen.size(), 200u);
  }
}

TEST(Nonce, SecondsOfTheClockStirTheGenerator) {
  auto first = [](uint32_t seed, int seconds) {
    // A new generator for each call, so the result depends only on the seed and the seconds.
    return NonceGenerator(seed, [seconds] { return seconds; }).make_nonce();
  };
  EXPECT_EQ(first(7u, 0), first(7u, 0));
  EXPECT_EQ(first(7u, 42), first(7u, 42));
  EXPECT_NE(first(7u, 0), first(7u, 42));
  EXPECT_NE(first(7u, 0), first(8u, 0));
  NonceGenerator stirred(7u, [] { return 0; });
  // Skipping values moves the generator on, so seed 7 at second 0 no longer gives its first nonce.
  stirred.discard(5);
  EXPECT_NE(stirred.make_nonce(), first(7u, 0));
}

TEST(Nonce, ProcessGeneratorAndTimestamp) {
  seed_nonce_generator();
  std::string a = make_nonce(), b = make_nonce();
  EXPECT_EQ(a.size(), 30u);
  EXPECT_NE(a, b);
  std::string ts = oauth_timestamp();
  ASSERT_FALSE(ts.empty());
  EXPECT_NE(ts[0], '0');
  // Only a lower bound is checked, so the test stays valid as the clock moves on. stoll also
  // throws if the text does not begin with a number.
  EXPECT_GT(std::stoll(ts), 1600000000LL);
}

TEST(Signer, UsesItsNonceAndClockSeams) {
  // Both callbacks return fixed values in place of the random nonce and the real clock, which
  // makes the signature predictable.
  Signer signer(
      kTwitterDocConsumer, [] { return std::string("kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg"); },
      [] { return std::string("1318622958"); });
  SignedRequest r =
      signer.sign("https://api.twitter.com/1.1/statuses/update.json?include_entities=true&status=" +
                      common::percent_encode("Hello Ladies + Gentlemen, a signed OAuth request!"),
                  "370773112-GmHxMAgYyLbNEtIKZeRNFsMKPR9EyMZeS9weJAEb", kMethodPost,
                  "LswwdoUaIvS8ltyTt5jkRh4J50vUPVVHtR2YPi5kE");
  // The same inputs given to sign_request directly yield this signature, so the class adds nothing
  // of its own to what is signed.
  EXPECT_EQ(r.signature, "hCtSmYh+iHYCEqBWrE7C7hYmtUk=");
}

}  // namespace
}  // namespace ripplecast
