#pragma once
// One keyword feed source: re-create the shared client, download the feed, parse it, walk it
// by its shape and return every item title as a keyword. Failures are silent: no keywords.
// An extraction downloads all sources side by side and then reads them one by one in table
// order, as it always read them.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "common/deploy.h"
#include "common/pump.h"
#include "common/text.h"
#include "ripplecast/keywords/api_client.h"
#include "ripplecast/keywords/feed_table.h"
#include "xml/xml_document.h"

namespace report {
class RunRecorder;
}  // namespace report

namespace net {
class KeptAnswers;
}  // namespace net

namespace ripplecast {

// Told every keyword a source takes, at once (the window shows it in `lblIngKWD`).
using KeywordProgress = std::function<void(const common::Text&)>;

// The keyword of a "title" element: its content when that is exactly one text or CDATA node,
// converted to code page 932 and trimmed of bytes 0..32. Nothing for empty, blank or mixed
// content.
std::optional<common::Text> title_keyword(const xml::XmlNode& title);

// Walks an active document by shape, one pump step for every child visited at every level,
// and returns the keywords in document order. Each keyword is passed to progress first. A stop
// request ends the walk after the pump step that saw it (the keywords so far are returned).
std::vector<common::Text> walk_feed(const xml::XmlDocument& doc, FeedShape shape,
                                    const common::Pump& pump, const KeywordProgress& progress,
                                    std::stop_token stop = {});

// What the network half of one source gave: its document, or why there is none.
struct FeedDownload {
  std::unique_ptr<xml::XmlDocument> doc;    // parsed, when the feed came as XML
  std::optional<long> status;               // of the answer, when one came
  std::optional<net::HttpError> error;      // the request failed
  bool no_host = false;                     // the deployment names no host for it
  bool not_xml = false;                     // it came, but is not well-formed XML
  std::optional<std::int64_t> waiting;      // not asked: its server asked to wait until then
  std::int64_t ms = 0;                      // how long the download took
  std::unique_ptr<net::HttpClient> client;  // the source's own client as it was left
};

class FeedReader {
 public:
  // The holder of `IdHTTP1` and the document `XMLDocument1` belong to the window; the reader
  // borrows them for its calls and keeps no state between them. `stop` ends a walk early.
  FeedReader(ApiClient& IdHTTP1, xml::XmlDocument& XMLDocument1,
             const common::DeploySettings& deploy, common::Pump pump, KeywordProgress progress,
             std::stop_token stop = {});

  // One source (the operation named in the entry): its keywords, each followed by CR LF; the
  // empty text when the feed has none or cannot be downloaded or parsed.
  common::Text fetch(const FeedEntry& entry);

  // Every source of the feed table, as fetch() would give them one after another: their
  // downloads run side by side, each on a client of its own made as Init_IdTTTP1 makes one
  // (so their requests go out as a sequence of fetch() calls would send them, each source's in
  // its order), and `wait` pumps until each is in; each is then read in table order. The last
  // source's client becomes `IdHTTP1`'s. A stop ends every download under way at once and
  // returns the sources read so far.
  std::vector<common::Text> fetch_all(const common::Wait& wait);

  // Conditional requests: the last answer of every feed is kept in `kept` and a 304 reads as
  // the kept body. A scheduled run leaves a source alone whose server asked it to wait.
  void keep_answers(const net::KeptAnswers* kept, bool scheduled) {
    kept_ = kept;
    scheduled_ = scheduled;
  }

  // From now on every source of the feed table that fetch() reads is also recorded in `run`
  // at its place in the table (outcome, status, keywords taken, time); nullptr records none.
  void record_into(report::RunRecorder* run) { run_ = run; }

 private:
  ApiClient& api_;
  xml::XmlDocument& doc_;
  const common::DeploySettings& deploy_;
  common::Pump pump_;
  KeywordProgress progress_;
  std::stop_token stop_;
  report::RunRecorder* run_ = nullptr;
  const net::KeptAnswers* kept_ = nullptr;
  bool scheduled_ = false;

  // The network half of a source: `renew` gives a fresh client with its warm-up done, as
  // Init_IdTTTP1 does; the body is parsed into `doc`.
  FeedDownload download(const FeedEntry& entry, const std::function<net::HttpClient&()>& renew,
                        xml::XmlDocument& doc) const;
  // The reading half: the walk, the progress and the report row.
  common::Text read(const FeedEntry& entry, const FeedDownload& got, const xml::XmlDocument& doc);
};

}  // namespace ripplecast
