// Measures the keyword tally and the feed walk against baselines run in the same process.
// The tally's floor is ICU's own sort keys of the lines (decoded from code page 932, case
// folded, fourth level, as the tally compares) sorted with std::sort: BM_FirstTally is the
// first tally of an extraction (3,000 lines like those of the stand-in feeds, its collator made
// in the timing, as is the floor's), BM_TallyVsSort the tally with a collator made before, over
// N lines; both run tally and floor in each iteration and print their ratio. The walk of a 5 MB
// feed (parse, walk, title rule) is measured against a bare libxml2 parse of it; for the user's
// sources, the same feed as Atom read as a source of the user is (parse, format, the walk to its
// limits), sources.ini of a thousand sources read, and an OPML file of 100,000 outlines read and
// merged.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/codepage.h"
#include "common/files.h"
#include "common/text.h"
#include "ripplecast/keywords/feed_source.h"
#include "ripplecast/keywords/feed_table.h"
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

// The titles of the stand-in's known set of feeds, each walked as the feed table says.
std::vector<common::Text> fixture_titles() {
  std::vector<common::Text> titles;
  xml::XmlDocument doc;
  for (const auto& file : std::filesystem::directory_iterator(RH_FEED_FIXTURES)) {
    const std::string name = file.path().filename().string();
    const int number = std::atoi(name.c_str());
    if (number < 1 || number > static_cast<int>(ripplecast::kFeedCount)) continue;
    try {
      doc.load(common::read_file(file.path()));
    } catch (const xml::XmlError&) {
      continue;
    }
    const auto shape = ripplecast::feed_table()[static_cast<std::size_t>(number - 1)].shape;
    for (common::Text& t : ripplecast::walk_feed(doc, shape, [] {}, {})) titles.push_back(t);
  }
  if (titles.empty()) throw std::runtime_error("no titles in " RH_FEED_FIXTURES);
  return titles;
}

// One extraction: twenty feeds of 150 titles each, as split from their texts. A title stands
// once in a feed; the feeds share their popular titles (the stand-in's own first, then titles
// put together like them), so that counts run from 1 to 20.
const std::vector<common::Text>& extraction_lines() {
  static const std::vector<common::Text> lines = [] {
    std::vector<common::Text> vocabulary = fixture_titles();
    std::set<common::Text> known(vocabulary.begin(), vocabulary.end());
    std::mt19937 rng(20240102);
    while (vocabulary.size() < 1500) {
      common::Text k = make_keyword(rng);
      if (known.insert(k).second) vocabulary.push_back(std::move(k));
    }
    // Popularity falls with the rank in the vocabulary.
    std::vector<double> weights;
    for (std::size_t i = 0; i < vocabulary.size(); ++i) weights.push_back(1.0 / (i + 20.0));
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
    common::Text merged;
    for (std::size_t feed = 0; feed < ripplecast::kFeedCount; ++feed) {
      std::set<std::size_t> taken;
      while (taken.size() < 150) {
        const std::size_t title = pick(rng);
        if (taken.insert(title).second) merged += vocabulary[title] + "\r\n";
      }
    }
    return common::split_lines(merged);
  }();
  return lines;
}

// ICU's own sort keys of the lines, compared as the tally compares them, sorted with std::sort.
class IcuKeySort {
 public:
  explicit IcuKeySort(const char* locale) {
    UErrorCode status = U_ZERO_ERROR;
    collator_.reset(icu::Collator::createInstance(icu::Locale(locale), status));
    if (U_FAILURE(status)) throw std::runtime_error("no collator");
    collator_->setStrength(icu::Collator::QUATERNARY);
    converter_ = ucnv_open("windows-31j", &status);
    if (U_FAILURE(status)) throw std::runtime_error("no converter");
  }
  ~IcuKeySort() { ucnv_close(converter_); }
  IcuKeySort(const IcuKeySort&) = delete;
  IcuKeySort& operator=(const IcuKeySort&) = delete;

  std::size_t sort(const std::vector<common::Text>& lines) const {
    std::vector<std::pair<std::string, const common::Text*>> keyed;
    keyed.reserve(lines.size());
    std::string key(256, '\0');
    std::u16string units;
    for (const common::Text& line : lines) {
      units.resize(line.size() + 1);
      UErrorCode status = U_ZERO_ERROR;
      const int32_t length =
          ucnv_toUChars(converter_, units.data(), static_cast<int32_t>(units.size()), line.data(),
                        static_cast<int32_t>(line.size()), &status);
      icu::UnicodeString text(units.data(), U_SUCCESS(status) ? length : 0);
      text.foldCase();
      for (;;) {
        const int32_t n = collator_->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()),
                                                static_cast<int32_t>(key.size()));
        if (n > static_cast<int32_t>(key.size())) {
          key.resize(static_cast<std::size_t>(n));
          continue;
        }
        keyed.emplace_back(std::string(key.data(), n > 0 ? static_cast<std::size_t>(n) - 1 : 0),
                           &line);
        break;
      }
    }
    std::sort(keyed.begin(), keyed.end());
    return keyed.size();
  }

 private:
  std::unique_ptr<icu::Collator> collator_;
  UConverter* converter_ = nullptr;
};

const ripplecast::KeywordCollator& collator() {
  static const ripplecast::KeywordCollator c("ja");
  return c;
}

const IcuKeySort& icu_key_sort() {
  static const IcuKeySort s("ja");
  return s;
}

void BM_Tally(benchmark::State& state) {
  const auto& lines = merged_lines(static_cast<std::size_t>(state.range(0)), state.range(1));
  collator();
  for (auto _ : state)
    benchmark::DoNotOptimize(ripplecast::tally(
        lines, [] {}, collator()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_IcuKeySort(benchmark::State& state) {
  const auto& lines = merged_lines(static_cast<std::size_t>(state.range(0)), state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(icu_key_sort().sort(lines));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Runs `floor` and `measured` one after the other in every iteration, in turns first, so that
// the load of a shared machine falls on both alike; the iteration time is the measured one's,
// and "ratio" its time over the floor's.
template <typename Floor, typename Measured>
void against_floor(benchmark::State& state, const Floor& floor, const Measured& measured,
                   const char* name) {
  using Clock = std::chrono::steady_clock;
  double measured_s = 0, floor_s = 0;
  bool floor_first = true;
  for (auto _ : state) {
    const auto time = [](const auto& fn) {
      const auto t0 = Clock::now();
      fn();
      return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    double f = 0, m = 0;
    if (floor_first) {
      f = time(floor);
      m = time(measured);
    } else {
      m = time(measured);
      f = time(floor);
    }
    floor_first = !floor_first;
    floor_s += f;
    measured_s += m;
    state.SetIterationTime(m);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters[name] = measured_s / n * 1000;
  state.counters["icu_sort_ms"] = floor_s / n * 1000;
  state.counters["ratio"] = measured_s / floor_s;
}

// The tally with the collator the window keeps, against ICU's keys and std::sort of the lines.
void BM_TallyVsSort(benchmark::State& state) {
  const auto& lines = merged_lines(static_cast<std::size_t>(state.range(0)), state.range(1));
  collator();
  icu_key_sort();
  against_floor(
      state, [&] { benchmark::DoNotOptimize(icu_key_sort().sort(lines)); },
      [&] {
        benchmark::DoNotOptimize(ripplecast::tally(
            lines, [] {}, collator()));
      },
      "tally_ms");
}

// The first tally of an extraction: the window makes its collator then. Both sides make theirs
// in the timing; ICU's data for them is loaded before (once per process, alike for both).
void BM_FirstTally(benchmark::State& state) {
  const auto& lines = extraction_lines();
  IcuKeySort warm("ja");
  ripplecast::KeywordCollator warm_too("ja");
  against_floor(
      state, [&] { benchmark::DoNotOptimize(IcuKeySort("ja").sort(lines)); },
      [&] {
        const ripplecast::KeywordCollator first("ja");
        benchmark::DoNotOptimize(ripplecast::tally(
            lines, [] {}, first));
      },
      "tally_ms");
  const common::Text result = ripplecast::tally(
      lines, [] {}, warm_too);
  state.counters["lines"] = static_cast<double>(lines.size());
  state.counters["keywords"] = static_cast<double>(common::split_lines(result).size());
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
BENCHMARK(BM_FirstTally)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tally)->ArgsProduct({{10000, 200000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IcuKeySort)->ArgsProduct({{10000, 200000}, {0, 1}})->Unit(benchmark::kMillisecond);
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
