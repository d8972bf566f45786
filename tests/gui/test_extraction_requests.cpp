// What the servers receive from one extraction of the main window without a sources.ini: every
// request to the feed hosts and the warm-up page, with every header, compared with
// tests/gui/fixtures/extraction_requests.txt, which was recorded from the program before the
// user's own sources existed. RH_WRITE_REQUESTS=FILE writes the lines there instead.
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gui/app_setup.h"
#include "ripplecast_env.h"

using namespace rctest;

namespace {

const std::set<std::string> kServices = {"blogsearch", "dirsearch", "searchrank",    "goo",
                                         "nilab",      "kizasi",    "login_requests"};
constexpr char kCookie[] = "B=login_requests.";

// One line per request: method, service, path and query, then its headers in name order, the
// warm-up page's cookie written as such. The sources are fetched side by side, so the lines are
// sorted; `cookies` counts the different warm-up cookies the feed requests carried.
std::vector<std::string> normalised(const std::vector<nlohmann::json>& requests,
                                    std::set<std::string>& cookies) {
  std::vector<std::string> out;
  for (const auto& r : requests) {
    if (!kServices.count(r.at("service").get<std::string>())) continue;
    const auto& h = r.at("headers");
    const std::string cookie = h.value("cookie", "");
    // Requests of other tests to the shared feed hosts carry no cookie of this page.
    if (r.at("service") != "login_requests" && cookie.rfind(kCookie, 0) != 0) continue;
    std::string line = r.at("method").get<std::string>() + " " +
                       r.at("service").get<std::string>() + " " + r.at("path").get<std::string>();
    if (!r.at("query").get<std::string>().empty()) line += "?" + r.at("query").get<std::string>();
    std::map<std::string, std::string> headers;
    for (auto it = h.begin(); it != h.end(); ++it) headers[it.key()] = it.value();
    for (const auto& [name, value] : headers) {
      std::string v = value;
      if (name == "host") v = "(stand-in)";
      if (name == "cookie") {
        cookies.insert(value);
        v = "(a warm-up's cookie)";
      }
      line += " | " + name + ": " + v;
    }
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> fixture_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

}  // namespace

class ExtractionRequests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { gui::setup_application(u(ripplecast::kBuiltInTitle)); }

  void without_a_sources_file_the_servers_see_what_they_saw_before() {
    Env env(true, Env::Store::Memory);
    env.use_service("login", "login_requests");
    const size_t opened = Services::get().mark();
    auto w = env.open();
    w->show();
    // Both clients' warm-ups of the window's creation, before the extraction.
    QTRY_COMPARE(Services::get().requests_since(opened, "login_requests").size(), size_t(2));
    const size_t mark = Services::get().mark();
    click(ui(w).bGetAll());
    QVERIFY(ui(w).LvItiran()->rowCount() > 10);
    std::set<std::string> cookies;
    const std::vector<std::string> got = normalised(Services::get().requests_since(mark), cookies);
    // Every feed was asked for on a client of its own, after that client's warm-up.
    QCOMPARE(cookies.size(), size_t(20));
    w.reset();
    QVERIFY(!fs::exists(env.folder / "sources.ini"));
    if (const char* out = std::getenv("RH_WRITE_REQUESTS")) {
      std::ofstream file(out);
      for (const std::string& line : got) file << line << "\n";
      return;
    }
    const std::string source = std::getenv("RH_SOURCE_DIR") ? std::getenv("RH_SOURCE_DIR") : ".";
    const std::vector<std::string> want =
        fixture_lines(source + "/tests/gui/fixtures/extraction_requests.txt");
    QVERIFY(!want.empty());
    QCOMPARE(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) QCOMPARE(got[i], want[i]);
  }
};

QTEST_MAIN(ExtractionRequests)
#include "test_extraction_requests.moc"
