// Mastodon client pieces without the network: the server address, PKCE, the authorisation
// address and forms, the status HTML as text, the length count, the answers' readers (broken
// ones included) and the time stamps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <set>
#include <string>

#include "ripplecast/mastodon/api.h"
#include "ripplecast/mastodon/entities.h"
#include "ripplecast/mastodon/html_text.h"
#include "ripplecast/mastodon/oauth.h"
#include "ripplecast/mastodon/status_length.h"
#include "ripplecast/mastodon/time_text.h"

namespace ripplecast::mastodon {
namespace {

// A typed server name is trimmed (ideographic spaces included), lower-cased, stripped of a closing
// slash and given https. A port is kept when it fits 1 to 65535, so 0, 65536 and an empty port are
// refused, as are other schemes, paths, queries, fragments and user names.
TEST(ServerBase, BareHostsGetHttpsAndAnythingElseIsRefused) {
  struct Case {
    const char* typed;
    const char* base;  // nullptr: refused
  } cases[] = {
      {"mstdn.jp", "https://mstdn.jp"},
      {"  Pawoo.NET/ ", "https://pawoo.net"},
      {"https://mastodon.social", "https://mastodon.social"},
      {"HTTPS://example.com:8443/", "https://example.com:8443"},
      {"127.0.0.1:4443", "https://127.0.0.1:4443"},
      {"\xE3\x80\x80mstdn.jp\xE3\x80\x80", "https://mstdn.jp"},  // ideographic spaces
      {"http://mstdn.jp", nullptr},
      {"ftp://mstdn.jp", nullptr},
      {"javascript:alert(1)", nullptr},
      {"mstdn.jp/@user", nullptr},
      {"mstdn.jp?x=1", nullptr},
      {"mstdn.jp#top", nullptr},
      {"user:pass@mstdn.jp", nullptr},
      {"mstdn.jp:0", nullptr},
      {"mstdn.jp:65536", nullptr},
      {"mstdn.jp:", nullptr},
      {"mstdn..jp", nullptr},
      {"-mstdn.jp", nullptr},
      {"mstdn_jp", nullptr},
      {"マストドン.jp", nullptr},
      {"", nullptr},
      {"   ", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::string why;
    // The reason goes out through the second argument. It is made afresh for each case, so a text
    // left by one refusal can't satisfy the check of the next.
    const auto base = server_base(c.typed, why);
    if (c.base) {
      ASSERT_TRUE(base.has_value()) << why;
      EXPECT_EQ(*base, c.base);
    } else {
      EXPECT_FALSE(base.has_value());
      // A refusal has to come with a reason, since the empty result alone tells the caller nothing
      // to show.
      EXPECT_FALSE(why.empty());
    }
  }
  // Only the scheme goes; the port stays, because it is part of what tells two servers apart.
  EXPECT_EQ(server_host("https://example.com:8443"), "example.com:8443");
}

TEST(Pkce, ChallengeIsBase64UrlOfSha256AndVerifiersAreFresh) {
  // RFC 7636, appendix B.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // The bits of FB FF BF split into the six-bit values 62, 63, 62, 63, the two places where the
  // URL alphabet differs from plain base64: '-' and '_' stand for '+' and '/'.
  EXPECT_EQ(base64url(std::string("\xFB\xFF\xBF", 3)), "-_-_");
  // One byte gives two characters and no "==" behind them; padding would have to be escaped in an
  // address and would not match the unpadded form PKCE asks for.
  EXPECT_EQ(base64url("a"), "YQ");
  std::set<std::string> seen;
  // 43 characters is what 32 bytes become without padding (256 bits / 6, rounded up), and also the
  // shortest verifier RFC 7636 allows.
  const std::regex url_alphabet("[A-Za-z0-9_-]{43}");
  for (int i = 0; i < 20; ++i) {
    const Pkce p = make_pkce();
    EXPECT_TRUE(std::regex_match(p.verifier, url_alphabet)) << p.verifier;
    EXPECT_EQ(p.challenge, pkce_challenge(p.verifier));
    // The set refuses a value it already holds, so a repeated verifier shows up as false here.
    EXPECT_TRUE(seen.insert(p.verifier).second);
  }
}

TEST(IdempotencyKey, IsAFreshVersionFourUuid) {
  // The fixed 4 is the version digit. The digit after the next dash is 8, 9, a or b because its
  // two top bits must be 10.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string key = idempotency_key();
    EXPECT_TRUE(std::regex_match(key, uuid)) << key;
    EXPECT_TRUE(seen.insert(key).second);
  }
}

TEST(AuthorisationRequests, CarryTheOutOfBandRedirectScopesAndChallenge) {
  // Verifier first, then challenge. The two don't belong together by hash; fixed words let the
  // expected strings be written out and show which of them each request carries.
  const Pkce p{"verifier-verifier", "challenge-x"};
  // The plus in the client id must become %2B, as a bare plus in a query is read as a space; the
  // space between the scopes is itself written as a plus. The challenge is sent here, not the
  // verifier.
  EXPECT_EQ(authorize_url("https://m.example", "id+1", p),
            "https://m.example/oauth/authorize?response_type=code&client_id=id%2B1"
            "&redirect_uri=urn%3Aietf%3Awg%3Aoauth%3A2.0%3Aoob&scope=read+write"
            "&code_challenge=challenge-x&code_challenge_method=S256");
  // Without a PKCE pair both the challenge and its method are left out, not sent empty.
  EXPECT_EQ(authorize_url("https://m.example", "id", std::nullopt),
            "https://m.example/oauth/authorize?response_type=code&client_id=id"
            "&redirect_uri=urn%3Aietf%3Awg%3Aoauth%3A2.0%3Aoob&scope=read+write");
  // Registration uses the plural field names redirect_uris and scopes, unlike the other two
  // requests. The name is escaped byte by byte as UTF-8.
  EXPECT_EQ(registration_form("リプル", ""),
            "client_name=%E3%83%AA%E3%83%97%E3%83%AB&redirect_uris=urn%3Aietf%3Awg%3Aoauth%3A2.0"
            "%3Aoob&scopes=read+write");
  // This is where the verifier itself is sent, so that the server can hash it and compare it with
  // the challenge from the authorisation step. Redirect and scope repeat the values of that step.
  EXPECT_EQ(token_form("c", "s&x", "co de", p),
            "grant_type=authorization_code&code=co+de&client_id=c&client_secret=s%26x"
            "&redirect_uri=urn%3Aietf%3Awg%3Aoauth%3A2.0%3Aoob&scope=read+write"
            "&code_verifier=verifier-verifier");
  EXPECT_TRUE(plain_credential("AbC-_.~123"));
  // Empty, with a blank, with a line break, outside ASCII, and too long at 1025 characters. A line
  // break matters most: it would end a header line early if the value were put in one.
  for (const std::string& bad : {std::string(), std::string("a b"), std::string("a\r\nX: y"),
                                 std::string("ä"), std::string(1025, 'a')})
    EXPECT_FALSE(plain_credential(bad)) << bad;
}

// Which text a link yields depends on the link: a web address gives its href, a mention or hashtag
// its own text, and any other scheme its text too. A mention is also recognised without its class,
// as the @bob case shows. Ordinary blanks collapse, but a no-break space is kept as the bytes C2
// A0.
TEST(HtmlText, TagsGoLinksStayAsAddressesEntitiesAreDecoded) {
  struct Case {
    const char* what;
    std::string html;
    std::string text;
  } cases[] = {
      {"paragraphs and breaks", "<p>一行目<br>二行目</p><p>次の段落</p>",
       "一行目\n二行目\n次の段落"},
      {"entities", "<p>Tom &amp; Jerry &lt;3 &quot;x&quot; &#x3042;&#12354; &nbsp;end</p>",
       "Tom & Jerry <3 \"x\" ああ \xC2\xA0"
       "end"},
      {"an address shown whole, not its shortened text",
       "<p>見て <a href=\"https://example.com/long/path?q=1&amp;r=2\" rel=\"nofollow\"><span "
       "class=\"invisible\">https://</span><span class=\"ellipsis\">example.com/long</span>"
       "<span class=\"invisible\">/path?q=1&amp;r=2</span></a> です</p>",
       "見て https://example.com/long/path?q=1&r=2 です"},
      {"a link whose text differs shows where it goes",
       "<a href=\"https://evil.example/\">https://good.example/</a>", "https://evil.example/"},
      {"mentions and hashtags keep their text",
       "<p><span class=\"h-card\"><a href=\"https://m.example/@alice\" class=\"u-url mention\">"
       "@<span>alice</span></a></span> <a href=\"https://m.example/tags/cats\" class=\"mention "
       "hashtag\" rel=\"tag\">#<span>cats</span></a></p>",
       "@alice #cats"},
      {"a mention without its class", "<a href=\"https://x.example/@bob\">@bob</a>", "@bob"},
      {"not a web address: its text", "<a href=\"javascript:alert(1)\">クリック</a>", "クリック"},
      {"scripts and styles are left out",
       "<p>前<script>alert('x')</script><style>p{color:red}</style>後</p>", "前後"},
      {"blanks collapse", "<p>  a \n\t b  </p>", "a b"},
      {"many breaks: one empty line at most", "<p>a<br><br><br><br><br>b</p>", "a\n\nb"},
      {"not well-formed", "<p>閉じていない<b>太字<i>斜体</p><p", "閉じていない太字斜体"},
      {"only markup: what the parser keeps", "<<<>>><p", ">>>"},
      {"empty", "", ""},
      {"plain text", "plain", "plain"},
      {"a preformatted block keeps its lines", "<pre>a  b\nc</pre>", "a  b\nc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(html_to_text(c.html), c.text);
  }
}

TEST(HtmlText, QuoteFallbackGoesWhenAsked) {
  // Servers put this paragraph in front for clients that can't show quotes; the class on it is
  // what marks it for removal.
  const std::string html =
      "<p class=\"quote-inline\">RE: <a href=\"https://m.example/@a/1\">https://m.example/@a/1"
      "</a></p><p>コメント</p>";
  EXPECT_EQ(html_to_text(html), "RE: https://m.example/@a/1\nコメント");
  // The whole paragraph goes with its line break, so the comment starts the text. Keeping it is
  // the default.
  EXPECT_EQ(html_to_text(html, {.drop_quote_inline = true}), "コメント");
}

TEST(HtmlText, HugeAndDeepDocumentsAreRead) {
  const std::string big = "<p>" + std::string(1 << 20, 'x') + "</p>";
  EXPECT_EQ(html_to_text(big).size(), size_t(1) << 20);
  // Nesting the parser reads is shown; what lies deeper than it reads is left out, without harm.
  std::string nested;
  // Two elements a round, so the last character sits 200 levels deep and must still come through.
  for (int i = 0; i < 100; ++i) nested += "<div><span>";
  EXPECT_EQ(html_to_text(nested + "底"), "底");
  std::string deep = "上";
  // 40000 levels. Only the text before the nesting is checked, which leaves open whether the
  // innermost character is read.
  for (int i = 0; i < 20000; ++i) deep += "<div><span>";
  // The character takes three bytes in UTF-8, hence the length of the piece compared.
  EXPECT_EQ(html_to_text(deep + "底").substr(0, 3), "上");
  std::string mentions = "<p>";
  // Many small links in one paragraph, where the big text above was a single run; the first and
  // the last are looked for, so nothing may be cut off on the way.
  for (int i = 0; i < 10000; ++i)
    mentions += "<a href=\"https://x.example/@m" + std::to_string(i) +
                "\" class=\"u-url mention\">@<span>m" + std::to_string(i) + "</span></a> ";
  const std::string text = html_to_text(mentions + "</p>");
  EXPECT_EQ(text.substr(0, 9), "@m0 @m1 @");
  EXPECT_NE(text.find("@m9999"), std::string::npos);
}

TEST(StatusLength, CountsAsTheServerCounts) {
  struct Case {
    const char* what;
    std::string text;
    int length;
  } cases[] = {
      {"ascii", "hello", 5},
      {"japanese", "こんにちは", 5},
      {"empty", "", 0},
      {"an address of any length is 23",
       "見て https://example.com/" + std::string(200, 'a') + " だよ", 3 + 23 + 3},
      {"http too, closing punctuation is not part of it", "(http://a.example/b).", 1 + 23 + 2},
      {"a bare scheme is not an address", "https:// x", 10},
      {"a host without a dot is not an address", "https://localhost/x", 19},
      {"address glued to a word is not one", "xhttps://a.example", 18},
      {"address followed by japanese", "https://a.example/pathです", 23 + 2},
      {"remote mention counts its user part", "@alice@mstdn.jp やあ", 6 + 3},
      {"local mention as it is", "@alice やあ", 6 + 3},
      {"an e-mail address is no mention", "mail a@b.example", 16},
      {"grapheme clusters: a flag and a family",
       "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5"
       "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
       2},
      {"combining mark with its base", "e\xCC\x81", 1},
      {"invalid bytes count",
       std::string("a\xFF\xFE"
                   "b"),
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(status_length(c.text), c.length);
  }
  // The second number replaces the default cost of 23 for an address, as a server may announce its
  // own.
  EXPECT_EQ(status_length("https://a.example/x", {500, 10}), 10);
  const auto found = find_web_addresses("a https://x.example/p. b http://y.example");
  ASSERT_EQ(found.size(), 2u);
  // Offset and length, not begin and end: the address starts at 2 and runs 19 characters, leaving
  // out the full stop after it.
  EXPECT_EQ(found[0], (std::pair<size_t, size_t>(2, 19)));
}

TEST(Entities, StatusesAreReadWhateverTheirShape) {
  // Good entries stand beside ones with wrong types and ones that aren't objects, since one odd
  // entry must not cost the reader the rest of the page.
  const std::string page = R"([
    {"id": "103", "created_at": "2024-05-01T03:00:00.000Z", "content": "<p>a</p>",
     "spoiler_text": "CW", "url": "https://m.example/@a/103", "reblogs_count": 2,
     "favourites_count": 3, "quote_approval": {"current_user": "automatic"},
     "account": {"id": "1", "username": "a", "acct": "a@remote.example", "display_name": "",
                 "url": "https://remote.example/@a", "avatar_static": "https://p.example/a.png"},
     "media_attachments": [{"type": "image", "url": "https://p.example/1.jpg",
                            "description": "海"},
                           {"type": "video", "url": null, "remote_url": "https://p.example/v"},
                           {"type": "unknown"}, 7]},
    {"id": 104, "reblog": {"id": "99", "content": "<p>boosted</p>", "account": {"acct": "b"}}},
    {"id": "105", "content": 5, "account": "nobody", "reblogs_count": -4,
     "favourites_count": "many", "media_attachments": {}},
    {"id": "106", "quote": {"state": "accepted",
                            "quoted_status": {"id": "9", "content": "<p>q</p>",
                                              "account": {"acct": "q"}}}},
    {"id": "107", "quote": {"state": "pending", "quoted_status": null}},
    null, 7, "text", []
  ])";
  const StatusPage p = read_timeline_page(page);
  ASSERT_TRUE(p.readable);
  // Every element of the array counts, the null, number, string and empty array at the end
  // included, whereas only the five objects become statuses.
  EXPECT_EQ(p.items, 9u);
  EXPECT_EQ(p.last_id, "107");
  ASSERT_EQ(p.statuses.size(), 5u);
  const StatusEntity& s = p.statuses[0];
  EXPECT_EQ(s.spoiler_text, "CW");
  EXPECT_EQ(s.account.acct, "a@remote.example");
  // An empty display name falls back to the username, not to the longer acct.
  EXPECT_EQ(s.account.shown_name(), "a");
  EXPECT_EQ(s.reblogs_count + s.favourites_count, 5);
  EXPECT_EQ(s.quote_for_me, "automatic");
  // Of four attachments two are kept: the one without an address and the bare number drop out. The
  // video has a null url, so its remote_url is taken.
  ASSERT_EQ(s.media.size(), 2u);
  EXPECT_EQ(s.media[1].url, "https://p.example/v");
  EXPECT_EQ(p.statuses[1].id, "99");  // the boosted status
  EXPECT_EQ(p.statuses[1].content, "<p>boosted</p>");
  EXPECT_EQ(p.statuses[2].content, "");
  // A negative count and a count given as text both become 0, and content of the wrong type
  // becomes empty, while the status itself is kept.
  EXPECT_EQ(p.statuses[2].reblogs_count, 0);
  EXPECT_EQ(p.statuses[2].favourites_count, 0);
  // True only when the quoted status is really there; the pending quote below has a null in its
  // place.
  EXPECT_TRUE(p.statuses[3].quotes_shown_status);
  EXPECT_EQ(p.statuses[3].quoted_acct, "q");
  EXPECT_FALSE(p.statuses[4].quotes_shown_status);

  // A timeline must be a complete JSON array. An unreadable answer is told apart from an empty
  // page, which the search case below shows to be readable.
  for (const char* broken : {"", "[", "{\"statuses\": 1}", "null", "{}", "[1, 2", "\"x\""})
    EXPECT_FALSE(read_timeline_page(broken).readable) << broken;
  EXPECT_TRUE(read_search_page(R"({"statuses": []})").readable);
  // A search answer is the other way round: an object whose "statuses" is an array, so a bare
  // array is refused.
  EXPECT_FALSE(read_search_page(R"({"statuses": {}})").readable);
  EXPECT_FALSE(read_search_page("[]").readable);

  const StatusPage n = read_notifications_page(R"([
    {"id": "20", "type": "mention", "status": {"id": "1", "content": "<p>m</p>"}},
    {"id": "19", "type": "favourite", "status": {"id": "2"}},
    {"id": "18", "type": "mention", "status": null},
    {"id": "17", "type": "mention"}])");
  // Only the mention with a status is kept; the favourite is left out although it has one.
  ASSERT_EQ(n.statuses.size(), 1u);
  // The id is that of the last notification, even though it gave no status. Taken from the kept
  // ones it would be 20, and paging on from there would bring the same entries again.
  EXPECT_EQ(n.last_id, "17");
  EXPECT_EQ(n.items, 4u);
}

TEST(Entities, OtherAnswersAreReadOrRefused) {
  auto i = read_instance(R"({"domain": "m.example", "version": "4.5.0",
      "api_versions": {"mastodon": 7},
      "configuration": {"statuses": {"max_characters": 1000, "characters_reserved_per_url": 30}}})");
  ASSERT_TRUE(i);
  EXPECT_EQ(i->max_characters, 1000);
  EXPECT_EQ(i->characters_reserved_per_url, 30);
  EXPECT_EQ(i->api_version, 7);
  // The older shape names the server "uri" and has no configuration, so the defaults apply: 500
  // characters, 23 for an address, API version 0.
  i = read_instance(R"({"uri": "m.example", "version": "3.5.3"})");
  ASSERT_TRUE(i);
  EXPECT_EQ(i->max_characters, 500);
  EXPECT_EQ(i->characters_reserved_per_url, 23);
  EXPECT_EQ(i->api_version, 0);
  i = read_instance(R"({"domain": "m", "version": "4",
      "configuration": {"statuses": {"max_characters": -5, "characters_reserved_per_url": "x"}}})");
  ASSERT_TRUE(i);
  // A limit below zero is treated like a missing one.
  EXPECT_EQ(i->max_characters, 500);
  for (const char* not_one :
       {"", "<html></html>", "[]", R"({"error": "Not found"})", R"({"domain": "m"})"})
    EXPECT_FALSE(read_instance(not_one)) << not_one;

  EXPECT_TRUE(read_application(R"({"client_id": "a", "client_secret": "b"})"));
  EXPECT_FALSE(read_application(R"({"client_id": "a"})"));
  // In the raw string \r\n is a JSON escape, so the reader gets a real line break after parsing
  // and has to refuse the decoded value.
  EXPECT_FALSE(read_application(R"({"client_id": "a\r\nX: 1", "client_secret": "b"})"));
  EXPECT_EQ(read_token(R"({"access_token": "tok", "token_type": "Bearer"})"), "tok");
  EXPECT_FALSE(read_token(R"({"access_token": ""})"));
  EXPECT_FALSE(read_token("not json"));
  const auto a = read_account(R"({"id": "1", "username": "alice", "display_name": "アリス"})");
  ASSERT_TRUE(a);
  // Without an acct the username stands in for it; without a username, as below, there is no
  // account at all.
  EXPECT_EQ(a->acct, "alice");
  EXPECT_EQ(a->shown_name(), "アリス");
  EXPECT_FALSE(read_account(R"({"id": "1"})"));
  // The method must be listed by name. An answer that isn't JSON counts as not offering it, with
  // no separate error.
  EXPECT_TRUE(metadata_offers_s256(R"({"code_challenge_methods_supported": ["plain", "S256"]})"));
  EXPECT_FALSE(metadata_offers_s256(R"({"code_challenge_methods_supported": ["plain"]})"));
  EXPECT_FALSE(metadata_offers_s256("<html>"));
}

TEST(TagQueries, StartWithAHashSign) {
  EXPECT_EQ(tag_of("#ripple"), "ripple");
  // EF BC 83 is the full-width number sign, which Japanese input methods produce; it works like
  // the ASCII one.
  EXPECT_EQ(tag_of("\xEF\xBC\x83台風"), "台風");
  EXPECT_EQ(tag_of("#猫 "), "猫");
  EXPECT_FALSE(tag_of("#"));
  EXPECT_FALSE(tag_of("ripple"));
  // Blanks after the tag are trimmed, but one before the sign makes this an ordinary search.
  EXPECT_FALSE(tag_of(" #ripple"));
}

TEST(TimeText, ServerTimesAreShownInLocalTime) {
  // The zone belongs to the whole process and takes effect with tzset, so it is set before the
  // first conversion and taken back at the end for the tests that follow.
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  // 23:27:31 UTC plus nine hours passes midnight, so the date moves on a day as well.
  EXPECT_EQ(local_time_of("2019-11-26T23:27:31.000Z"), "2019/11/27 08:27:31");
  EXPECT_EQ(local_time_of("2019-11-26T23:27:31Z"), "2019/11/27 08:27:31");
  EXPECT_EQ(local_time_of("2019-11-27T08:27:31+09:00"), "2019/11/27 08:27:31");
  // Zero is a valid time here, so failure has to be an empty result and not a number.
  EXPECT_EQ(parse_iso8601("1970-01-01T00:00:00.000Z"), 0);
  // Among these are a month 13, a time without a zone, a point with no digits after it and text
  // after the Z. A time without a zone can't be placed, so it isn't guessed.
  for (const char* odd : {"yesterday", "", "2019-13-01T00:00:00Z", "2019-11-26T23:27:31",
                          "2019-11-26T23:27:31.Z", "2019-11-26T23:27:31Zjunk"})
    EXPECT_FALSE(parse_iso8601(odd)) << odd;
  // What can't be parsed is shown as the server sent it, but cut to 40 bytes so that a senseless
  // value can't flood the display.
  EXPECT_EQ(local_time_of("yesterday"), "yesterday");
  EXPECT_EQ(local_time_of(std::string(1000, 'x')).size(), 40u);
  unsetenv("TZ");
  tzset();
}

TEST(ErrorMessages, SayWhatToDoAndTheDetail) {
  MastodonError limited(Failure::RateLimited, "HTTP/1.1 429 Too Many Requests");
  // rfind with position 0 looks only at the start, so this checks that the advice comes first.
  EXPECT_EQ(error_message(limited, "検索できませんでした").rfind("しばらくしてから", 0), 0u);
  setenv("TZ", "UTC", 1);
  tzset();
  // 2024-05-01 03:05:00 in UTC; the zone is set above so that the local time in the message is the
  // same.
  limited.reset_at = 1714532700;
  const std::string m = error_message(limited, "検索できませんでした");
  EXPECT_NE(m.find("2024/05/01 03:05:00"), std::string::npos) << m;
  EXPECT_NE(m.find("(HTTP/1.1 429 Too Many Requests)"), std::string::npos) << m;
  unsetenv("TZ");
  tzset();
  MastodonError refused(Failure::Unauthorized, "HTTP/1.1 401 Unauthorized");
  EXPECT_NE(error_message(refused, "x").find("もう一度認証してください"), std::string::npos);
  MastodonError down(Failure::Transport, "Couldn't connect");
  // The kind of connection failure selects the middle sentence. The message then runs from what
  // failed, through why, to the raw detail in brackets.
  down.http_kind = net::HttpFailure::Refused;
  EXPECT_EQ(error_message(down, "検索できませんでした"),
            "検索できませんでした. サーバーに接続できませんでした. (Couldn't connect)");
}

}  // namespace
}  // namespace ripplecast::mastodon
