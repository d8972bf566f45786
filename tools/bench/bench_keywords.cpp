// Measures the keyword tally and the feed walk against baselines run in the same process:
// the tally over N merged lines against std::sort of the same lines (BM_TallyVsSort runs both
// in each iteration and prints their ratio), and the walk of a 5 MB feed (parse, walk, title
// rule) against a bare libxml2 parse of it; for the user's sources, the same feed as Atom read as
// a source of the user is (parse, format, the walk to its limits), sources.ini of a thousand
// sources read, and an OPML file of 100,000 outlines read and merged.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "common/text.h"
#include "ripplecast/keywords/feed_source.h"
#include "ripplecast/keywords/keyword_sources.h"
#include "ripplecast/keywords/opml.h"
#include "ripplecast/keywords/source_fetch.h"
#include "ripplecast/keywords/sources_file.h"
#include "ripplecast/keywords/tally.h"
#include "xml/xml_document.h"

namespace {

// Keyword-like texts of two to six pieces: kana, kanji and now and then a Latin word.
std::string make_keyword(std::mt19937& rng) {
  static const char* const kPieces[] = {
      "東京",     "大阪",     "台風",   "紅白",       "歌合戦",    "選手", "新型",     "スマホ",
      "ドラマ",   "映画",     "まつり", "ランキング", "速報",      "年末", "ジャンボ", "初詣",
      "アイドル", "ニュース", "あ",     "か",         "さ",        "た",   "な",       "は",
      "ま",       "や",       "ら",     "わ",         "iPhone",    "NHK",  "M-1",      "2024",
      "ｶﾀｶﾅ",     "　",       "～",     "①",          "グランプリ"};
  std::uniform_int_distribution<int> count(2, 6);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
  std::string utf8;
  for (int i = count(rng); i > 0; --i) utf8 += kPieces[pick(rng)];
  return common::utf8_to_cp932(utf8);
}

// A merged list, unsorted as the feeds deliver it: keywords found in one to a few feeds each
// (a vocabulary of a third of the lines), or with `distinct` (nearly) every line different.
const std::vector<common::Text>& merged_lines(std::size_t n, bool distinct = false) {
  static std::vector<std::vector<common::Text>> cache(4);
  auto& lines = cache[(n > 50000) + 2 * distinct];
  if (lines.size() != n) {
    std::mt19937 rng(20240101);
    std::vector<common::Text> vocabulary(distinct ? n : n / 3 + 1);
    for (auto& k : vocabulary) k = make_keyword(rng);
    std::uniform_int_distribution<std::size_t> pick(0, vocabulary.size() - 1);
    lines.clear();
    for (std::size_t i = 0; i < n; ++i)
      lines.push_back(distinct ? vocabulary[i] + std::to_string(i) : vocabulary[pick(rng)]);
  }
  return lines;
}

const ripplecast::KeywordCollator& collator() {
  static const ripplecast::KeywordCollator c("ja");
  return c;
}

void BM_Tally(benchmark::State& state) {
  const auto& lines = merged_lines(static_cast<std::size_t>(state.range(0)), state.range(1));
  collator();
  for (auto _ : state)
    benchmark::DoNotOptimize(ripplecast::tally(
        lines, [] {}, collator()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PlainSort(benchmark::State& state) {
  const auto& lines = merged_lines(static_cast<std::size_t>(state.range(0)), state.range(1));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<common::Text> copy = lines;
    state.ResumeTiming();
    std::sort(copy.begin(), copy.end());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Both sides in every iteration, one after the other on the same lines, so that the load of a
// shared machine falls on both alike: "ratio" is the tally's time over the plain sort's.
void BM_TallyVsSort(benchmark::State& state) {
  const auto& lines = merged_lines(static_cast<std::size_t>(state.range(0)), state.range(1));
  collator();
  using Clock = std::chrono::steady_clock;
  double tally_s = 0, sort_s = 0;
  for (auto _ : state) {
    std::vector<common::Text> copy = lines;
    const auto t0 = Clock::now();
    std::sort(copy.begin(), copy.end());
    benchmark::DoNotOptimize(copy.data());
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(ripplecast::tally(
        lines, [] {}, collator()));
    const auto t2 = Clock::now();
    sort_s += std::chrono::duration<double>(t1 - t0).count();
    tally_s += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["tally_ms"] = tally_s / n * 1000;
  state.counters["sort_ms"] = sort_s / n * 1000;
  state.counters["ratio"] = tally_s / sort_s;
}

// About 5 MB of RSS 2.0 in UTF-8: one channel of items with Japanese titles.
const std::string& big_feed() {
  static const std::string feed = [] {
    std::mt19937 rng(7);
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\">\n<channel>\n"
        "<title>ranking</title>\n<link>http://example.invalid/</link>\n";
    for (int i = 0; s.size() < (5u << 20); ++i) {
      s += "<item>\n<title>" + common::cp932_to_utf8(make_keyword(rng)) + "</title>\n";
      s += "<link>http://example.invalid/kw/" + std::to_string(i) + "</link>\n";
      s += "<description>" + std::to_string(i) + "</description>\n</item>\n";
    }
    return s + "</channel>\n</rss>\n";
  }();
  return feed;
}

void BM_FeedWalk(benchmark::State& state) {
  const std::string& feed = big_feed();
  xml::XmlDocument doc;
  std::size_t keywords = 0;
  for (auto _ : state) {
    doc.load(feed);
    keywords = ripplecast::walk_feed(doc, ripplecast::FeedShape::Rss, [] {}, {}).size();
    doc.clear();
  }
  state.counters["keywords"] = static_cast<double>(keywords);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(feed.size()));
}

void BM_BareParse(benchmark::State& state) {
  const std::string& feed = big_feed();
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadMemory(feed.data(), static_cast<int>(feed.size()), nullptr, nullptr,
                                  XML_PARSE_NONET);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(feed.size()));
}

// The same items as big_feed(), as an Atom feed.
const std::string& big_atom() {
  static const std::string feed = [] {
    std::mt19937 rng(7);
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<feed "
        "xmlns=\"http://www.w3.org/2005/Atom\">\n<title>ranking</title>\n";
    for (int i = 0; s.size() < (5u << 20); ++i) {
      s += "<entry>\n<title>" + common::cp932_to_utf8(make_keyword(rng)) + "</title>\n";
      s += "<id>urn:x:" + std::to_string(i) + "</id>\n";
      s += "<summary>" + std::to_string(i) + "</summary>\n</entry>\n";
    }
    return s + "</feed>\n";
  }();
  return feed;
}

// A source of the user's reading its body: what the extraction does after the download.
void BM_UserAtomFeed(benchmark::State& state) {
  const std::string& feed = big_atom();
  const ripplecast::KeywordSource source{nullptr, "atom", "http://h/atom.xml",
                                         ripplecast::SourceKind::Feed, true};
  xml::XmlDocument doc;
  std::size_t keywords = 0;
  for (auto _ : state)
    keywords = ripplecast::read_source_body(source, feed, 200, doc, [] {}, {}, {}).keywords.size();
  state.counters["keywords"] = static_cast<double>(keywords);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(feed.size()));
}

void BM_BareParseAtom(benchmark::State& state) {
  const std::string& feed = big_atom();
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadMemory(feed.data(), static_cast<int>(feed.size()), nullptr, nullptr,
                                  XML_PARSE_NONET);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(feed.size()));
}

void BM_SourcesFile(benchmark::State& state) {
  ripplecast::SourceList list = ripplecast::default_sources();
  for (std::size_t i = 0; i < ripplecast::kMaxUserSources; ++i)
    list.push_back({nullptr, "取得元 " + std::to_string(i),
                    "https://example.jp/feed/" + std::to_string(i) + ".xml",
                    ripplecast::SourceKind::Feed, i % 2 == 0});
  const std::string bytes = ripplecast::serialize_sources(list);
  for (auto _ : state) benchmark::DoNotOptimize(ripplecast::parse_sources(bytes));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_OpmlImport(benchmark::State& state) {
  std::string opml = "<?xml version=\"1.0\"?><opml version=\"2.0\"><head/><body>";
  for (int i = 0; i < 100000; ++i)
    opml += "<outline type=\"rss\" text=\"feed " + std::to_string(i) +
            "\" xmlUrl=\"https://example.jp/" + std::to_string(i) + "\"/>";
  opml += "</body></opml>";
  for (auto _ : state) {
    ripplecast::SourceList list = ripplecast::default_sources();
    const ripplecast::OpmlRead read = ripplecast::read_opml(opml);
    benchmark::DoNotOptimize(ripplecast::import_sources(list, *read.sources, {}));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(opml.size()));
}

}  // namespace

// Second argument 1: every line distinct, the case where no line shares a sort key.
BENCHMARK(BM_Tally)->ArgsProduct({{10000, 200000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSort)->ArgsProduct({{10000, 200000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TallyVsSort)
    ->ArgsProduct({{10000, 200000}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeedWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UserAtomFeed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareParseAtom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SourcesFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpmlImport)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
