#pragma once
// One keyword feed source: re-create the shared client, download the feed, parse it, walk it
// by its shape and return every item title as a keyword. Failures are silent: no keywords.
#include <functional>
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

namespace ripplecast {

struct KeywordSource;
struct SourceFetch;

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
  // One source of a run's list, built-in or the user's (fetch_source, source_fetch.h); recorded
  // at `index` of the run when one is recorded.
  SourceFetch read(const KeywordSource& source, std::size_t index);

  // From now on every source that read() reads is also recorded in `run` at its index, and
  // every source of the feed table that fetch() reads at its place in the table (outcome,
  // status, keywords taken, time); nullptr records none.
  void record_into(report::RunRecorder* run) { run_ = run; }

 private:
  ApiClient& api_;
  xml::XmlDocument& doc_;
  const common::DeploySettings& deploy_;
  common::Pump pump_;
  KeywordProgress progress_;
  std::stop_token stop_;
  report::RunRecorder* run_ = nullptr;
};

}  // namespace ripplecast
