#pragma once
// The keyword sources of an extraction: each one's client renewed, its feed (or a Mastodon
// server's tags) downloaded and read, every item title one keyword. Failures are silent: no
// keywords. An extraction downloads all its sources side by side and then reads them one by one
// in the list's order, as it always read them; source_fetch.h has the two halves of one fetch.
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

namespace net {
class KeptAnswers;
}  // namespace net

namespace ripplecast {

struct KeywordSource;
struct SourceDownload;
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
  // One source of a list, built-in or the user's, on `IdHTTP1` (renewed for it), recorded at
  // `index` of the run.
  SourceFetch read(const KeywordSource& source, std::size_t index);

  // Every source of `list`, as read() would give them one after another: their downloads run
  // side by side, each on a client of its own made as Init_IdTTTP1 makes one (so their
  // requests go out as a sequence of read() calls would send them, each source's in its
  // order), and `wait` pumps until each is in; each is then read in the list's order and
  // recorded at its index. The last source's client becomes `IdHTTP1`'s. A stop ends every
  // download under way at once and returns the sources read so far.
  std::vector<SourceFetch> fetch_all(const std::vector<KeywordSource>& list,
                                     const common::Wait& wait);
  // The same over the twenty sources of the feed table: their texts, as fetch() gives them.
  std::vector<common::Text> fetch_all(const common::Wait& wait);

  // Conditional requests: the last answer of every source is kept in `kept` and a 304 reads as
  // the kept body. A scheduled run leaves a source alone whose server asked it to wait.
  void keep_answers(const net::KeptAnswers* kept, bool scheduled) {
    kept_ = kept;
    scheduled_ = scheduled;
  }

  // From now on every source that read() or fetch_all() reads is also recorded in `run` at its
  // index, and every source of the feed table that fetch() reads at its place in the table
  // (outcome, status, keywords taken, time); nullptr records none.
  void record_into(report::RunRecorder* run) { run_ = run; }

 private:
  // The reading half of a source whose download is in, recorded at `index` when recording.
  SourceFetch read(const KeywordSource& source, const SourceDownload& got,
                   const xml::XmlDocument& doc, std::optional<std::size_t> index);

  ApiClient& api_;
  xml::XmlDocument& doc_;
  const common::DeploySettings& deploy_;
  common::Pump pump_;
  KeywordProgress progress_;
  std::stop_token stop_;
  report::RunRecorder* run_ = nullptr;
  const net::KeptAnswers* kept_ = nullptr;
  bool scheduled_ = false;
};

}  // namespace ripplecast
