#pragma once
// The fetch of one keyword source, built-in or the user's: the client renewed (with its
// warm-up), the one request, the body read into keyword lines, the client renewed again when
// the download or the reading failed. fetch_source() is all of it; read_source_body() is the
// reading alone, for a body that came some other way.
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/deploy.h"
#include "common/pump.h"
#include "common/text.h"
#include "report/source_report.h"
#include "ripplecast/keywords/api_client.h"
#include "ripplecast/keywords/feed_formats.h"
#include "ripplecast/keywords/feed_source.h"
#include "ripplecast/keywords/keyword_sources.h"
#include "xml/xml_document.h"

namespace ripplecast {

// What one source gave, and what a run's report records of it.
struct SourceFetch {
  std::vector<common::Text> keywords;  // in the document's order, code page 932
  // None: the body was read (no keywords in it is "項目なし" in the report); else why nothing
  // came: the request's failure, NotXml, NotJson or NotTagList.
  report::Failure failure = report::Failure::None;
  std::optional<long> status;  // the HTTP status, where an answer came
  bool stopped = false;        // a stop request ended the walk; keywords holds what it took
  bool cut = false;  // a source of the user held more than it may give; the first ones taken
  // What the answer showed itself to be, and the channel's or feed's own title (UTF-8): what
  // the window reads from a first fetch.
  FeedFormat format = FeedFormat::Unknown;
  std::string title;
};

// What a fetch works with. The client and the document are the caller's; the fetch renews the
// client and leaves the document empty.
struct SourceTools {
  ApiClient& client;
  xml::XmlDocument& doc;
  const common::DeploySettings& deploy;
  common::Pump pump;
  KeywordProgress progress;
  std::stop_token stop;
};

// The whole fetch of one source: `Init_IdTTTP1`, a GET of request_url(), read_source_body(),
// and `Init_IdTTTP1` once more after a failed download or reading. Never throws for what a
// server sends.
SourceFetch fetch_source(const KeywordSource& source, const SourceTools& tools);

// The reading of an answer's body into keyword lines, by the source's kind: a built-in feed by
// its table shape, a feed of the user by the format its document shows, a Mastodon answer as
// its tags. `status` is only carried into the result. The document is left empty.
SourceFetch read_source_body(const KeywordSource& source, const std::string& body,
                             std::optional<long> status, xml::XmlDocument& doc,
                             const common::Pump& pump, const KeywordProgress& progress,
                             std::stop_token stop);

// The first fetch of an address the user gives, which tells what it is: a feed when the answer
// is one of the three formats, else the trending tags of a Mastodon server at that address
// (an address naming the tags themselves is taken as their server's at once).
struct SourceProbe {
  // The source found: kind, the normalised address (a Mastodon server's own), and a name: the
  // feed's title, else the host.
  std::optional<KeywordSource> source;
  SourceFetch fetch;    // what the source gave (the tags or the items)
  std::string problem;  // why nothing was found (UTF-8 sentence), when source is empty
};
SourceProbe probe_source(std::string_view typed_address, const SourceTools& tools);

// The source at `index` of the run as the fetch ended: "成功", "失敗（…）" or "中断", with its
// status and items. A source that was cut adds a note to the run.
void record_fetch(report::RunRecorder& run, std::size_t index, const std::string& name,
                  const SourceFetch& fetch);

}  // namespace ripplecast
