// HttpClient against the local stand-in services.
#include "net/failure_text.h"
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support/services.h"

namespace {

using net::HttpClient;
using net::HttpError;
using net::HttpFailure;
using net::HttpSettings;
using testsupport::Services;

std::string generic() {
  return Services::get().base("generic");
}
std::string generic_tls() {
  return Services::get().base("generic_tls");
}

HttpSettings quick() {
  HttpSettings s;
  s.read_timeout_ms = 800;
  s.connect_timeout_ms = 3000;
  s.user_agent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
  s.ca_file = Services::get().ca_file();
  return s;
}

// The failure of a GET, or nullopt when it succeeded.
std::optional<HttpError> get_failure(HttpClient& client, const std::string& url) {
  try {
    client.get(url);
  } catch (const HttpError& e) {
    // Only HttpError becomes a value. An exception of another type leaves the helper and fails the
    // calling test, so a wrong exception type is not mistaken for an expected failure.
    return e;
  }
  return std::nullopt;
}

// Compares whole lines, case included: "X-Final: yes" does not match a line with extra text or a
// line end.
bool has_line(const std::vector<std::string>& lines, const std::string& wanted) {
  return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

// Binary mode keeps CR, LF and zero bytes as they are. A file that cannot be opened reads as an
// empty string.
std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The echo decodes bodies as Latin-1 before sending them as JSON (UTF-8).
std::string from_latin1(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    // ASCII bytes pass through. The second test guards the ++i below: a lead byte at the very end
    // has no partner and is copied alone instead of reading past the string.
    if (b < 0x80 || i + 1 >= utf8.size()) {
      out += char(b);
    } else {  // two bytes for U+0080..U+00FF
      // The low two bits of the lead byte become the top two bits of the result, the low six of
      // the next byte the rest. For U+00FF, sent as C3 BF: (0xC3 & 0x03) << 6 is 0xC0, 0xBF & 0x3F
      // is 0x3F, together 0xFF.
      out += char(((b & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    }
  }
  return out;
}

// "a=1; b=2" as a sorted list, since the order of cookies is libcurl's business.
std::vector<std::string> cookie_list(const std::string& header) {
  std::vector<std::string> out;
  // Walks the header piece by piece. For "a=1; b=2" (8 characters) the first piece ends at 3 and
  // the next starts at 5; that one ends at 8, and 10 ends the loop. An empty header gives an empty
  // list.
  for (std::size_t at = 0; at < header.size();) {
    std::size_t end = header.find("; ", at);
    if (end == std::string::npos) end = header.size();
    out.push_back(header.substr(at, end - at));
    at = end + 2;
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(HttpClient, ReadTimeOutCountsSilenceNotTotalTime) {
  struct Case {
    const char* path;
    std::optional<std::string> body;  // nullopt: the request must fail with a time-out
  } cases[] = {
      {"/delay/4000", std::nullopt},  // silent far longer than the time-out
      // 2 s in all at 1000 bytes/s, never 800 ms without data.
      {"/drip?n=2000&ms=250&chunk=250", std::string(2000, 'd')},
      {"/delay/200", "late"},  // a short wait is no time-out
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // A new client for each case, so that a connection broken off by a time-out plays no part in
    // the next one.
    HttpClient client(quick());
    if (c.body) {
      EXPECT_EQ(client.get(generic() + c.path), *c.body);
    } else {
      auto failure = get_failure(client, generic() + c.path);
      ASSERT_TRUE(failure);
      // Status 0 means that the request ended without a usable HTTP answer; a real status appears
      // only in failures of kind Status.
      EXPECT_EQ(failure->status, 0);
      EXPECT_NE(std::string(failure->what()).find("timed out"), std::string::npos)
          << failure->what();
    }
  }
}

// The read time-out alone cannot end a server that keeps sending a little. The first case sends
// about 3 bytes/s and must be cut by the minimum rate; the second sends 30 chunks of 100 bytes
// over 3 s and must pass; the third is that same stream, stopped by the 1.5 s ceiling.
TEST(HttpClient, DrippingServersEndAtTheRateFloorOrTheCeiling) {
  struct Case {
    const char* name;
    const char* path;
    long ceiling_ms;
    bool ok;
  } cases[] = {
      // 18 s in all, never silent for the 800 ms read time-out.
      {"a byte every 300 ms", "/drip?n=60&ms=300", net::kRequestCeilingMs, false},
      {"1000 bytes/s for 3 s", "/drip?n=3000&ms=100&chunk=100", net::kRequestCeilingMs, true},
      {"the same past a ceiling of 1.5 s", "/drip?n=3000&ms=100&chunk=100", 1500, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpSettings s = quick();
    // Limits the whole request, however steadily data arrives. The 800 ms limit on silence from
    // quick() stays in force beside it.
    s.total_timeout_ms = c.ceiling_ms;
    HttpClient client(s);
    const auto start = std::chrono::steady_clock::now();
    auto failure = get_failure(client, generic() + c.path);
    // Taken before the checks, so it measures the request only. The 8 s bound on it lies well
    // under the 18 s the slow drip would need, which shows that the client cut it off.
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(!failure, c.ok) << (failure ? failure->what() : "succeeded");
    if (failure) {
      EXPECT_EQ(failure->kind, HttpFailure::TimedOut) << failure->what();
      // The floor acts over one read time-out (a whole second for libcurl); generous margin.
      EXPECT_LT(took, std::chrono::seconds(8));
    }
  }
}

// Ten hops are the last number allowed: /redirect/10 arrives and /redirect/11 fails. A redirect
// may change between http and https in both directions as long as https is allowed; ftp and file
// targets are refused.
TEST(HttpClient, RedirectsAreLimitedToTenAndToWebSchemes) {
  struct Case {
    std::string url;
    bool follow;
    bool allow_https;
    bool ok;
    long status;           // of the failure
    const char* mentions;  // in the failure's message: refused for the scheme, not tried
  } cases[] = {
      {generic() + "/redirect/10", true, true, true, 0, ""},
      {generic() + "/redirect/11", true, true, false, 0, ""},
      {generic() + "/redirect-loop", true, true, false, 0, ""},
      {generic() + "/redirect-to?to=ftp://" + Services::get().host("generic") + "/f", true, true,
       false, 0, "\"ftp\""},
      {generic() + "/redirect-to?to=file:///etc/passwd", true, true, false, 0, "\"file\""},
      {generic() + "/redirect-to?to=" + generic_tls() + "/status/200", true, true, true, 0, ""},
      {generic() + "/redirect-to?to=" + generic_tls() + "/status/200", true, false, false, 0,
       "\"https\""},
      {generic_tls() + "/redirect-to?to=" + generic() + "/status/200", true, true, true, 0, ""},
      // Not followed: the redirect itself is the final, non-success answer.
      {generic() + "/redirect/1", false, true, false, 302, "302"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + (c.follow ? " follow" : " no-follow") + (c.allow_https ? "" : " plain"));
    HttpSettings s = quick();
    s.follow_redirects = c.follow;
    s.allow_https = c.allow_https;
    HttpClient client(s);
    auto failure = get_failure(client, c.url);
    EXPECT_EQ(!failure, c.ok) << (failure ? failure->what() : "succeeded");
    if (failure) {
      // A refused or overlong redirect reports 0 although a redirect answer did come in. Only the
      // redirect that was not followed reports its own 302, since there it is the final answer.
      EXPECT_EQ(failure->status, c.status) << failure->what();
      // An empty mentions is found at position 0 in any string, so cases without a quoted scheme
      // pass this check whatever their message.
      EXPECT_NE(std::string(failure->what()).find(c.mentions), std::string::npos)
          << failure->what();
    }
  }
}

TEST(HttpClient, ResponseHeadersAreThoseOfTheFinalResponse) {
  HttpClient client(quick());
  EXPECT_EQ(client.get(generic() + "/redirect/3"), "arrived");
  const auto& lines = client.response_headers();
  ASSERT_FALSE(lines.empty());
  // The status line is kept as the first entry, ahead of the headers proper.
  EXPECT_EQ(lines.front(), "HTTP/1.1 200 OK");
  EXPECT_TRUE(has_line(lines, "X-Final: yes"));
  for (const auto& line : lines) {
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
    // rfind with position 0 looks only at the start of the line, so this rejects a header of that
    // name but not a value containing it. Such a line would have come from one of the three hops
    // before the final answer.
    EXPECT_NE(line.rfind("Location:", 0), 0u) << line;
    EXPECT_NE(line.rfind("X-Hop:", 0), 0u) << line;
  }

  // A second request on the same client must replace the stored lines, not add to them: X-Final
  // from the request before has to be gone.
  client.get(generic() + "/headers");
  EXPECT_EQ(client.response_headers().front(), "HTTP/1.1 200 OK");
  EXPECT_TRUE(has_line(client.response_headers(), "X-Echo: one"));
  EXPECT_TRUE(has_line(client.response_headers(), "X-Echo-Two: two words"));
  EXPECT_TRUE(has_line(client.response_headers(), "Content-Type: application/json"));
  EXPECT_FALSE(has_line(client.response_headers(), "X-Final: yes"));
}

TEST(HttpClient, CertificatesAreVerified) {
  const auto& svc = Services::get();
  const std::string rogue_ca =
      (std::filesystem::path(svc.ca_file()).parent_path() / "rogue-ca.pem").string();
  const std::string localhost = "https://localhost:" + svc.host("generic_tls").substr(10);
  // The process id in the name keeps test runs going on at the same time from overwriting or
  // removing each other's file.
  const auto no_cert = std::filesystem::temp_directory_path() /
                       ("rh-test-no-certificate-" + std::to_string(getpid()) + ".pem");
  {
    // The inner block closes the stream, so the text is on disk before a client reads it. The file
    // opens and has PEM markers but holds nothing that decodes to a certificate, which must fail
    // just as a missing file does.
    std::ofstream out(no_cert);
    out << "-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n";
  }
  // The cases pair a service with a CA file. badtls fails with the test CA and passes with the
  // rogue CA, so the refusal comes from missing trust, not from a broken service. A CA file that
  // cannot be loaded fails even a plain http request. The last two cases come after both CAs have
  // been loaded, to show that neither has leaked into another client's store.
  struct Case {
    std::string url;
    std::string ca_file;
    bool allow_https;
    bool ok;
  } cases[] = {
      {generic_tls() + "/status/200", svc.ca_file(), true, true},
      {localhost + "/status/200", svc.ca_file(), true, true},  // the other name on the cert
      {generic_tls() + "/status/200", "", true, false},        // test CA not trusted
      {svc.base("badtls") + "/status/200", svc.ca_file(), true, false},
      {svc.base("badtls") + "/status/200", rogue_ca, true, true},
      {generic_tls() + "/status/200", rogue_ca, true, false},
      {generic_tls() + "/status/200", svc.ca_file(), false, false},  // plain client
      {generic_tls() + "/status/200", "/nonexistent/ca.pem", true, false},
      {generic() + "/status/200", "/nonexistent/ca.pem", true, false},
      {generic_tls() + "/status/200", no_cert.string(), true, false},
      // Each extra CA adds to the system certificates of its own store only.
      {generic_tls() + "/status/200", svc.ca_file(), true, true},
      {svc.base("badtls") + "/status/200", "", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " ca=" + c.ca_file + (c.allow_https ? "" : " plain"));
    HttpSettings s = quick();
    s.ca_file = c.ca_file;
    s.allow_https = c.allow_https;
    HttpClient client(s);
    auto failure = get_failure(client, c.url);
    EXPECT_EQ(!failure, c.ok) << (failure ? failure->what() : "succeeded");
    if (failure) {
      // A failed verification ends before any HTTP answer, so there is no status to report, but
      // the message must still say something.
      EXPECT_EQ(failure->status, 0);
      EXPECT_STRNE(failure->what(), "");
    }
  }
  std::filesystem::remove(no_cert);
}

TEST(HttpClient, ErrorStatusGivesTheStatusLine) {
  struct Case {
    int status;
    const char* line;
  } cases[] = {
      {401, "HTTP/1.1 401 Unauthorized"},
      {404, "HTTP/1.1 404 Not Found"},
      {500, "HTTP/1.1 500 Internal Server Error"},
      {304, "HTTP/1.1 304 Not Modified"},
      {403, "HTTP/1.1 403 Forbidden"},
  };
  // One client for all cases, on purpose: each request also checks that the error answer before it
  // left the client usable.
  HttpClient client(quick());
  for (const auto& c : cases) {
    const std::string url = generic() + "/status/" + std::to_string(c.status);
    for (bool post : {false, true}) {
      SCOPED_TRACE(url + (post ? " POST" : " GET"));
      try {
        // The returned body is of no interest here; the call has to throw. If it returns, the next
        // line records the missing failure and the loop goes on.
        post ? client.post(url, "x=1") : client.get(url);
        ADD_FAILURE() << "no failure";
      } catch (const HttpError& e) {
        // The message is exactly the status line, without a line end or added text. 304 counts as
        // a failure like the 4xx and 5xx answers.
        EXPECT_STREQ(e.what(), c.line);
        EXPECT_EQ(e.status, c.status);
      }
    }
  }
  // The same client goes on working after error answers.
  EXPECT_EQ(client.get(generic() + "/status/204"), "");
  EXPECT_EQ(client.get(generic() + "/status/200"), "status 200");
}

TEST(HttpClient, TransportFailuresHaveStatusZero) {
  const std::string urls[] = {
      Services::get().base("refused") + "/",
      generic() + "/drop",  // closed after 100 of 10000 bytes
      "ftp://127.0.0.1/file",
  };
  for (const auto& url : urls) {
    SCOPED_TRACE(url);
    HttpClient client(quick());
    auto failure = get_failure(client, url);
    ASSERT_TRUE(failure);
    // This holds for /drop too: its answer had begun, but a body cut short is a transport failure
    // and not an HTTP status.
    EXPECT_EQ(failure->status, 0);
    EXPECT_STRNE(failure->what(), "");
  }
}

TEST(HttpClient, FailuresCarryTheirKindAndAJapaneseSentence) {
  const auto& svc = Services::get();
  struct Case {
    std::string url;
    std::string ca_file;
    HttpFailure kind;
    long status;
    const char* sentence;  // the start of failure_text
  } cases[] = {
      {svc.base("refused") + "/", svc.ca_file(), HttpFailure::Refused, 0,
       "サーバーに接続できませんでした. ("},
      {generic() + "/delay/4000", svc.ca_file(), HttpFailure::TimedOut, 0,
       "サーバーから時間内に応答がありませんでした. ("},
      {svc.base("badtls") + "/status/200", svc.ca_file(), HttpFailure::Certificate, 0,
       "サーバーの証明書を確認できないため"},
      {generic() + "/status/200", "/nonexistent/ca.pem", HttpFailure::Certificate, 0,
       "サーバーの証明書を確認できないため"},
      {generic() + "/status/503", svc.ca_file(), HttpFailure::Status, 503,
       "サーバーがエラー 503 を返しました. (HTTP/1.1 503 Service Unavailable)"},
      {generic() + "/big/2", svc.ca_file(), HttpFailure::TooLarge, 0,
       "サーバーからの応答が大きすぎるため"},
      {generic() + "/drop", svc.ca_file(), HttpFailure::Protocol, 0,
       "サーバーとの通信が正しく終わりませんでした. ("},
      {generic() + "/redirect-loop", svc.ca_file(), HttpFailure::Protocol, 0,
       "サーバーとの通信が正しく終わりませんでした. ("},
      {"ftp://127.0.0.1/file", svc.ca_file(), HttpFailure::Protocol, 0,
       "サーバーとの通信が正しく終わりませんでした. ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    HttpSettings s = quick();
    s.ca_file = c.ca_file;
    // 1 MiB, which makes /big/2 a TooLarge case with a small download. The other cases stay below
    // it.
    s.max_body = 1u << 20;
    HttpClient client(s);
    auto failure = get_failure(client, c.url);
    // Fatal, because the lines below dereference failure. The remaining cases are skipped if one
    // request succeeds unexpectedly.
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, c.kind) << failure->what();
    EXPECT_EQ(failure->status, c.status);
    const std::string text = net::failure_text(*failure);
    // Compares only the beginning, since the detail in brackets can differ between systems and
    // library builds.
    EXPECT_EQ(text.rfind(c.sentence, 0), 0u) << text;
    // The technical detail follows, as the client reported it.
    EXPECT_NE(text.find(std::string("(") + failure->what() + ")"), std::string::npos) << text;
    // Seen through the base class, the failure must still give the sentence for its kind. Callers
    // that catch std::exception can therefore pass it on without losing the text.
    const std::exception& plain = *failure;
    EXPECT_EQ(net::failure_text(plain), text);
  }
  // Other failures keep their own message.
  EXPECT_EQ(net::failure_text(std::runtime_error("kwd.lstに書き込めません")),
            "kwd.lstに書き込めません");
}

// A stop from another thread ends a request that would otherwise wait for its read time-out,
// and the client refuses the next one.
TEST(HttpClient, AStopFromAnotherThreadEndsTheRequestAtOnce) {
  HttpSettings settings = quick();
  // Much longer than the 30 s checked at the end, so a request that ends within that bound was
  // ended by the stop and not by its own time-out.
  settings.read_timeout_ms = 60000;
  HttpClient client(settings);
  std::stop_source stop;
  client.set_stop(stop.get_token());
  const auto start = std::chrono::steady_clock::now();
  // Waits 300 ms so that the request is normally under way when the stop comes. The lambda uses
  // stop by reference, so the thread has to be joined before stop goes out of scope.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.request_stop();
  });
  std::optional<HttpError> failure;
  try {
    client.get(Services::get().base("blackhole") + "/");
  } catch (const HttpError& e) {
    failure = e;
  }
  // Must come before the ASSERT below: that returns from the test on failure, and destroying a
  // thread that is still joinable terminates the whole process.
  stopper.join();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, HttpFailure::Other) << failure->what();
  EXPECT_STREQ(failure->what(), "Request stopped");
  // Far below the read time-out: the stop woke the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  // A stop source cannot be reset, so its token stays stopped. The client has to throw here even
  // though this URL would answer at once.
  EXPECT_THROW(client.get(generic() + "/status/200"), HttpError);
}

// Clients share the process's connections: a client made anew (as the feeds renew theirs)
// goes on the connection the last one left open, yet starts without its cookies.
TEST(HttpClient, ANewClientReusesTheConnectionButNotTheCookies) {
  const auto& svc = Services::get();
  for (const std::string& base : {generic(), generic_tls()}) {
    SCOPED_TRACE(base);
    const std::string tag = "/cookie/echo?reuse=" + std::to_string(getpid()) + base.substr(0, 5);
    const size_t mark = svc.mark();
    {
      HttpClient first(quick());
      first.get(base + "/cookie/set?name=sid&value=abc");
      EXPECT_EQ(first.get(base + tag), "sid=abc");
    }
    HttpClient second(quick());
    EXPECT_EQ(second.get(base + tag), "");
    std::vector<long> peers;
    for (const auto& r : svc.requests_since(mark))
      if (r["query"].get<std::string>().find("reuse=" + std::to_string(getpid())) == 0)
        peers.push_back(r["peer"].get<long>());
    ASSERT_EQ(peers.size(), 2u);
    EXPECT_EQ(peers[0], peers[1]);
  }
}

// Requests of several clients run side by side; a client that goes away ends its own request
// only, and a read time-out far beyond any clock's range is no time-out at all.
TEST(HttpClient, ClientsRunSideBySideAndEndAlone) {
  std::vector<std::unique_ptr<HttpClient>> clients;
  std::vector<std::future<std::string>> answers;
  for (int i = 0; i < 6; ++i) {
    HttpSettings s = quick();
    if (i == 0) s.read_timeout_ms = std::numeric_limits<long>::max();
    clients.push_back(std::make_unique<HttpClient>(s));
    answers.push_back(
        clients.back()->start_get(generic() + "/delay/" + (i == 5 ? "20000" : "300")));
  }
  clients[5].reset();  // its request ends with it
  try {
    answers[5].get();
    ADD_FAILURE() << "the request of a client that went away succeeded";
  } catch (const HttpError& e) {
    EXPECT_STREQ(e.what(), "Request stopped");
  }
  for (int i = 0; i < 5; ++i) EXPECT_EQ(answers[i].get(), "late") << i;
  // A client whose request ended takes the next one.
  EXPECT_EQ(clients[0]->get(generic() + "/status/200"), "status 200");
}

// However many requests go to one host at once, it sees at most four connections; the rest
// wait their turn and then succeed.
TEST(HttpClient, AHostSeesAtMostFourConnections) {
  const auto& svc = Services::get();
  const size_t mark = svc.mark();
  std::vector<std::unique_ptr<HttpClient>> clients;
  std::vector<std::future<std::string>> answers;
  const std::string tag = "host-limit=" + std::to_string(getpid());
  for (int i = 0; i < 10; ++i) {
    clients.push_back(std::make_unique<HttpClient>(quick()));
    answers.push_back(clients.back()->start_get(generic_tls() + "/lag/300/status/200?" + tag));
  }
  for (auto& answer : answers) EXPECT_EQ(answer.get(), "status 200");
  // Other tests may talk to the same host meanwhile: only this one's connections count.
  const size_t most = svc.max_open_connections(mark, "generic_tls", tag);
  EXPECT_LE(most, 4u);
  EXPECT_GE(most, 2u);  // side by side, not one after another
}

// The stand-ins' faults, for every client alike: each ends with its kind, in bounded time and
// memory.
TEST(HttpClient, StandInFaultsEndWithTheirKind) {
  const auto& svc = Services::get();
  const auto file = std::filesystem::temp_directory_path() /
                    ("rh_http_fault_" + std::to_string(::getpid()) + ".bin");
  struct Case {
    const char* name;
    std::string url;
    HttpFailure kind;
    long status;
    bool to_file;
  } cases[] = {
      {"accepts and never answers", svc.base("blackhole") + "/", HttpFailure::TimedOut, 0, false},
      {"2 GiB body", generic() + "/stream/2048", HttpFailure::TooLarge, 0, false},
      {"2 GiB body into a file", generic() + "/stream/2048", HttpFailure::TooLarge, 0, true},
      {"redirect loop", generic() + "/redirect-loop", HttpFailure::Protocol, 0, false},
      {"certificate for another host", svc.base("wronghost_tls") + "/status/200",
       HttpFailure::Certificate, 0, false},
      {"expired certificate", svc.base("expired_tls") + "/status/200", HttpFailure::Certificate, 0,
       false},
      {"429", generic() + "/status/429", HttpFailure::Status, 429, false},
      {"503", generic() + "/status/503", HttpFailure::Status, 503, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpClient client(quick());
    // ru_maxrss is the highest memory use of the process so far and does not fall again. The
    // difference taken after the request is thus the amount by which this case raised the peak.
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    std::optional<HttpError> failure;
    try {
      // The cast makes both arms void, as the conditional operator needs. The failure is caught
      // here by hand because get_failure() covers only plain GETs in memory.
      c.to_file ? client.get_to_file(c.url, file) : (void)client.get(c.url);
    } catch (const HttpError& e) {
      failure = e;
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, c.kind) << failure->what();
    EXPECT_EQ(failure->status, c.status);
    // Generous bounds: an 800 ms read time-out, a 32 MiB cap.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    // On Linux the value is in kB, so 200 << 10 is 200 MiB: far above the 32 MiB cap, yet far
    // below the 2 GiB that a client holding the whole stream would need.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 200L << 10) << "kB more at its peak";
    if (c.to_file) {
      // A download that hits the cap leaves its file behind, holding no more than the default cap.
      EXPECT_LE(std::filesystem::file_size(file), HttpSettings{}.max_body);
    }
  }
  std::filesystem::remove(file);
}

TEST(HttpClient, BodiesAreCappedInMemoryAndInFiles) {
  const auto file = std::filesystem::temp_directory_path() / "rh_http_cap.bin";
  struct Case {
    const char* path;
    // /big/1 is 1 MiB, 1048576 bytes, and equals its cap, which is allowed; /big/2 goes over the
    // same cap. /big/40 is 40 MiB against the default of 32 MiB.
    std::size_t cap;
    bool ok;
  } cases[] = {
      {"/big/1", 1u << 20, true},  // exactly the cap
      {"/big/2", 1u << 20, false},
      {"/big/40", HttpSettings{}.max_body, false},
  };
  for (const auto& c : cases) {
    for (bool to_file : {false, true}) {
      SCOPED_TRACE(std::string(c.path) + (to_file ? " file" : " memory"));
      HttpSettings s = quick();
      s.max_body = c.cap;
      HttpClient client(s);
      try {
        if (to_file) {
          client.get_to_file(generic() + c.path, file);
          // The body size can be compared with the cap because the one case meant to succeed fills
          // it exactly. A body that slipped past a smaller cap fails here and again at the check
          // of c.ok.
          EXPECT_EQ(std::filesystem::file_size(file), c.cap);
        } else {
          EXPECT_EQ(client.get(generic() + c.path).size(), c.cap);
        }
        EXPECT_TRUE(c.ok);
      } catch (const HttpError& e) {
        EXPECT_FALSE(c.ok) << e.what();
        EXPECT_EQ(e.status, 0);
        EXPECT_NE(std::string(e.what()).find("larger than"), std::string::npos) << e.what();
        if (to_file) {
          // What was written before the limit was noticed may remain, but the excess must not
          // reach the disk.
          EXPECT_LE(std::filesystem::file_size(file), c.cap);
        }
      }
    }
  }
  std::filesystem::remove(file);
}

TEST(HttpClient, CookiesLiveWithTheClientAndMatchPaths) {
  const std::string g = generic();
  HttpClient client(quick());
  EXPECT_EQ(client.get(g + "/cookie/echo"), "");
  client.get(g + "/cookie/set?name=sid&value=abc");
  // This cookie is limited to /cookie/only, so of the paths below only /cookie/only/echo may
  // receive it.
  client.get(g + "/cookie/set?name=deep&value=1&path=/cookie/only");
  using List = std::vector<std::string>;
  struct Case {
    std::string path;
    List cookies;
  } cases[] = {
      {"/cookie/echo", {"sid=abc"}},
      {"/cookie/only/echo", {"deep=1", "sid=abc"}},
      {"/cookie/other", {"sid=abc"}},
  };
  for (const auto& c : cases) EXPECT_EQ(cookie_list(client.get(g + c.path)), c.cookies) << c.path;
  // Both cookies are held even though most requests send just one: the path decides what is sent,
  // not what is kept.
  EXPECT_EQ(client.cookies().size(), 2u);

  // A cookie set on a redirect goes along to its target.
  EXPECT_EQ(cookie_list(client.get(g + "/cookie/set-redirect?name=hop&value=2")),
            (List{"hop=2", "sid=abc"}));

  // Another client has a store of its own; so does a client made afresh.
  HttpClient other(quick());
  // The first client holds three cookies by now, so an empty echo shows that the store is not
  // shared across clients.
  EXPECT_EQ(other.get(g + "/cookie/echo"), "");
  EXPECT_TRUE(other.cookies().empty());
  // The https service is another host:port, but cookies do not depend on the port.
  EXPECT_EQ(cookie_list(client.get(generic_tls() + "/cookie/echo")), (List{"hop=2", "sid=abc"}));
}

TEST(HttpClient, RequestHeadersAndPostBodyArrive) {
  HttpSettings s = quick();
  HttpClient client(s);
  auto echo = nlohmann::json::parse(client.get(generic() + "/headers?q=1"));
  EXPECT_EQ(echo["method"], "GET");
  EXPECT_EQ(echo["query"], "q=1");
  EXPECT_EQ(echo["headers"]["user-agent"], s.user_agent);
  EXPECT_EQ(echo["headers"]["accept"], "text/html, */*");
  EXPECT_EQ(echo["headers"]["content-type"], "text/html");

  client.set_content_type("application/x-www-form-urlencoded");
  EXPECT_EQ(client.settings().content_type, "application/x-www-form-urlencoded");
  const std::string bodies[] = {
      "oauth_nonce=abc&status=%E3%81%82+x", "", std::string("bin\0\r\n\xFF end", 12),
      std::string(200000, 'p'),  // large enough for libcurl to consider Expect: 100-continue
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body.size());
    echo = nlohmann::json::parse(client.post(generic() + "/headers", body));
    EXPECT_EQ(echo["method"], "POST");
    EXPECT_EQ(echo["headers"]["content-type"], "application/x-www-form-urlencoded");
    EXPECT_EQ(echo["headers"]["content-length"], std::to_string(body.size()));
    EXPECT_FALSE(echo["headers"].contains("expect"));
    EXPECT_EQ(from_latin1(echo["body"].get<std::string>()), body);
  }

  // The content type stays set for later requests, GET included.
  echo = nlohmann::json::parse(client.get(generic() + "/headers"));
  EXPECT_EQ(echo["method"], "GET");
  EXPECT_EQ(echo["headers"]["content-type"], "application/x-www-form-urlencoded");
  EXPECT_EQ(echo["body"], "");

  // A POST answered by a redirect continues as a GET.
  EXPECT_EQ(client.post(generic() + "/redirect-to?to=/cookie/echo", "a=1"), "");

  // Extra header lines go with every request until set again; one with a line break in it
  // fails the request before anything is sent.
  client.set_request_headers({"If-None-Match: \"v1\"", "X-Extra: yes"});
  echo = nlohmann::json::parse(client.get(generic() + "/headers"));
  EXPECT_EQ(echo["headers"]["if-none-match"], "\"v1\"");
  EXPECT_EQ(echo["headers"]["x-extra"], "yes");
  const size_t mark = Services::get().mark();
  for (const char* line : {"X-Evil: a\r\nX-Injected: b", "X-Evil: a\nGET / HTTP/1.1"}) {
    client.set_request_headers({line});
    const auto failure = get_failure(client, generic() + "/headers?injected");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, HttpFailure::Other);
  }
  for (const auto& r : Services::get().requests_since(mark, "generic"))
    EXPECT_NE(r["query"], "injected");
  client.set_request_headers({});
  echo = nlohmann::json::parse(client.get(generic() + "/headers"));
  EXPECT_FALSE(echo["headers"].contains("x-extra"));
}

// Requests that end by an exception (read time-out, refused, status) leave nothing of theirs
// in the client: the next request sends its own method, headers and body.
TEST(HttpClient, RequestsAfterFailedOnesSendOnlyTheirOwn) {
  // The same client serves every step, since a leftover can only show on a client that has just
  // failed.
  HttpClient client(quick());
  // Large enough that a piece of it left in the client would stand out in the next request's body
  // or length.
  const std::string big(300000, 'q');
  struct Step {
    bool post;
    std::string path;
    std::string body;
  } failing[] = {
      {true, "/delay/4000", big},
      {false, "/delay/4000", ""},
      {true, "/status/500", "x=1"},
  };
  for (const auto& f : failing) {
    SCOPED_TRACE(f.path + (f.post ? " POST" : " GET"));
    EXPECT_THROW(f.post ? client.post(generic() + f.path, f.body) : client.get(generic() + f.path),
                 HttpError);
    // A GET comes first after each failure. Method, body or length left from a failed POST would
    // show in its echo; the POST after it checks that a new body replaces the old one completely.
    auto echo = nlohmann::json::parse(client.get(generic() + "/headers"));
    EXPECT_EQ(echo["method"], "GET");
    EXPECT_EQ(echo["body"], "");
    EXPECT_FALSE(echo["headers"].contains("content-length"));
    EXPECT_EQ(echo["headers"]["accept"], "text/html, */*");
    echo = nlohmann::json::parse(client.post(generic() + "/headers", "after=1"));
    EXPECT_EQ(echo["method"], "POST");
    EXPECT_EQ(echo["body"], "after=1");
    EXPECT_EQ(echo["headers"]["content-type"], "text/html");
  }
}

TEST(HttpClient, GetToFileWritesTheBodyAsReceived) {
  const auto dir = std::filesystem::temp_directory_path() / "rh_http_file";
  std::filesystem::create_directories(dir);
  const auto file = dir / "adimg1";
  {
    // Without truncation, the last 30000 bytes of this older content would remain behind the 70000
    // downloaded ones.
    std::ofstream old(file, std::ios::binary);
    old << std::string(100000, 'o');  // longer than the download: must be truncated
  }
  std::string expected;
  // Runs through all 256 byte values again and again, zero, CR and LF among them, so text
  // conversion or a stop at a zero byte would show. 70000 is 273 full rounds and 112 bytes more.
  for (int i = 0; i < 70000; ++i) expected += char(i % 256);

  HttpClient client(quick());
  client.get_to_file(generic() + "/bytes/70000", file);
  EXPECT_EQ(read_file(file), expected);
  EXPECT_TRUE(has_line(client.response_headers(), "Content-Type: image/png"));

  EXPECT_THROW(client.get_to_file(generic() + "/status/404", file), HttpError);
  // A target in a directory that does not exist is reported as an HttpError like a failed request;
  // the client does not create the directory.
  EXPECT_THROW(client.get_to_file(generic() + "/bytes/10", dir / "missing" / "f"), HttpError);
  std::filesystem::remove_all(dir);
}

TEST(HttpClient, APipeInPlaceOfAFileIsRefusedNotWaitedFor) {
  // mkdtemp writes the final name over the X characters, so this has to be a modifiable array and
  // not a pointer to a literal.
  char tmpl[] = "/tmp/rh-http-pipe-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir = tmpl;
  const auto fifo = dir / "adimg1";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::function<void()> use;
    int release_flags;  // how a blocked use is freed: the pipe's other end
  } cases[] = {
      {"download target",
       [&] {
         HttpClient client(quick());
         // A plain open of a pipe for writing blocks until someone opens it for reading. Nobody
         // does here, so a client without a check of its own would hang.
         client.get_to_file(generic() + "/bytes/10", fifo);
       },
       O_RDONLY | O_NONBLOCK},
      {"CA file",
       [&] {
         HttpSettings s = quick();
         s.ca_file = fifo.string();
         HttpClient client(s);
         // The reverse case: opening the pipe for reading blocks until a writer comes. The URL is
         // plain http, but the CA file is read all the same.
         client.get(generic() + "/status/200");
       },
       O_WRONLY | O_NONBLOCK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // launch::async forces a thread of its own. A deferred task would not start until get(), and
    // wait_for could then not tell a refusal from a hang.
    auto outcome = std::async(std::launch::async, [&]() -> std::optional<HttpFailure> {
      try {
        c.use();
      } catch (const HttpError& e) {
        return e.kind;
      }
      return std::nullopt;
    });
    // Generous: a refusal takes microseconds.
    const bool ended = outcome.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // A blocked writer is freed by a reader held open until it has written (a closed pipe
    // would kill it); a blocked reader by a writer that closes at once (end of file).
    int release = ended ? -1 : ::open(fifo.c_str(), c.release_flags);
    if (release >= 0 && (c.release_flags & O_WRONLY)) release = (::close(release), -1);
    // Waits for the use to finish, so the release has to come before it; otherwise a blocked
    // client would hang the test here. The reading end is closed only afterwards.
    const std::optional<HttpFailure> kind = outcome.get();
    if (release >= 0) ::close(release);
    EXPECT_TRUE(ended) << "waited for the pipe";
    // Any kind will do, but it must be an HttpError: a use that simply succeeds gives nullopt and
    // fails here.
    EXPECT_TRUE(kind.has_value());
  }
  // The refusal must leave the pipe in place, neither removed nor replaced by a regular file.
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  std::filesystem::remove_all(dir);
}

}  // namespace
