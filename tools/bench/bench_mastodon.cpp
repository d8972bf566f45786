// Measures what the tweet tab does with a Mastodon answer against floors run in the same
// iteration: a page of 100 statuses (HTML content with links, mentions and tags, as servers
// send it) read and turned into the panels' texts, against nlohmann/json's parse of the page
// plus libxml2's HTML parse of every content without walking it (BM_PanelsVsBareParse prints
// the ratio); and the length count of a status of 500 characters with addresses and mentions.
#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "ripplecast/mastodon/entities.h"
#include "ripplecast/mastodon/panel_text.h"
#include "ripplecast/mastodon/status_length.h"

namespace {

// The page is built on the first call and kept in a function-local static, so later calls return a
// reference to the same string.
const std::string& page_of_100() {
  static const std::string page = [] {
    nlohmann::json statuses = nlohmann::json::array();
    for (int n = 0; n < 100; ++n) {
      std::string content = "<p>";
      for (int k = 0; k < 6; ++k)
        content += "台風の進路が気になります&amp;週末の予定を見直さないと " + std::to_string(k);
      // The article address carries n, so each status has different content, while the mention and
      // the hashtag are the same in all hundred.
      content +=
          "</p><p><span class=\"h-card\"><a href=\"https://m.example/@alice\" class=\"u-url "
          "mention\">@<span>alice</span></a></span> <a href=\"https://news.example/2024/typhoon/"
          "article-" +
          std::to_string(n) +
          "\" rel=\"nofollow noopener\"><span class=\"invisible\">https://</span><span "
          "class=\"ellipsis\">news.example/2024/typhoon</span><span class=\"invisible\">/"
          "article</span></a><br><a href=\"https://m.example/tags/台風\" class=\"mention "
          "hashtag\">#<span>台風</span></a></p>";
      // Ids go out as strings, 112000000000000000 for n = 0. The spoiler text is set when n is a
      // multiple of 10, so on 10 of the 100 statuses.
      statuses.push_back(
          {{"id", std::to_string(112000000000000000LL + n)},
           {"created_at", "2024-05-01T03:00:00.000Z"},
           {"content", content},
           {"spoiler_text", n % 10 == 0 ? "ネタバレ" : ""},
           {"reblogs_count", n % 7},
           {"favourites_count", n % 5},
           {"account",
            {{"id", "1"},
             {"username", "user" + std::to_string(n)},
             {"acct", "user" + std::to_string(n) + "@remote.example"},
             {"display_name", "ユーザー"},
             {"avatar_static", "https://files.example/a/" + std::to_string(n) + ".png"}}},
           {"media_attachments",
            nlohmann::json::array({{{"type", "image"},
                                    {"url", "https://files.example/m/" + std::to_string(n)},
                                    {"description", "写真"}}})}});
    }
    // Each inner pair starts with a string, so nlohmann/json makes an object with two keys here,
    // not an array of arrays.
    return nlohmann::json{{"accounts", nlohmann::json::array()}, {"statuses", statuses}}.dump();
  }();
  return page;
}

void BM_PanelsVsBareParse(benchmark::State& state) {
  // Fetched before the loop, so building the page falls in neither timed span.
  const std::string& page = page_of_100();
  using Clock = std::chrono::steady_clock;
  double panels_s = 0, floor_s = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const nlohmann::json root = nlohmann::json::parse(page);
    for (const auto& s : root["statuses"]) {
      // get_ref avoids a copy that would add to the floor; the reference is good only while root
      // lives.
      const std::string& html = s["content"].get_ref<const std::string&>();
      // The encoding is named because the fragment declares none of its own, and libxml2 would
      // otherwise have to guess at the Japanese text.
      htmlDocPtr doc = htmlReadMemory(
          html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
          HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
      benchmark::DoNotOptimize(doc);
      xmlFreeDoc(doc);
    }
    // t1 ends the floor and starts the panels' span. root and read are both destroyed after t2, so
    // freeing them counts for neither side.
    const auto t1 = Clock::now();
    const ripplecast::mastodon::StatusPage read = ripplecast::mastodon::read_search_page(page);
    size_t shown = 0;
    for (const auto& s : read.statuses)
      shown += ripplecast::mastodon::full_text(ripplecast::mastodon::panel_text(s)).size();
    // Using the summed sizes keeps the compiler from dropping the text building as dead work.
    benchmark::DoNotOptimize(shown);
    const auto t2 = Clock::now();
    floor_s += std::chrono::duration<double>(t1 - t0).count();
    panels_s += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["panels_ms"] = panels_s / n * 1000;
  state.counters["floor_ms"] = floor_s / n * 1000;
  // A ratio of the totals, so the iteration count cancels out and long iterations weigh more than
  // short ones.
  state.counters["ratio"] = panels_s / floor_s;
}
// Manual time makes the reported figure the panels' span alone; wall time would include the floor
// run in the same iteration.
BENCHMARK(BM_PanelsVsBareParse)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StatusLength(benchmark::State& state) {
  std::string text;
  // size() counts UTF-8 bytes, not characters: one repeat is 71 bytes, so the loop stops after 17
  // repeats at 1207 bytes.
  while (text.size() < 1200)
    text += "台風の話題 https://news.example/2024/typhoon @alice@mstdn.example ";
  for (auto _ : state) benchmark::DoNotOptimize(ripplecast::mastodon::status_length(text));
}
BENCHMARK(BM_StatusLength)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
