#pragma once
// The fetch of one keyword source, built-in or the user's, in two halves: the download
// (download_source: the client renewed with its warm-up, the one request, the body parsed as
// the source's kind wants, the client renewed again after a failed download or reading), which
// can run beside other sources' on a thread of its own, and the reading (read_download: the walk
// and the progress, on the window's thread, in the list's order). fetch_source() is both, one
// after the other; record_fetch() puts the outcome into the run's report.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/deploy.h"
#include "common/pump.h"
#include "common/text.h"
#include "net/http_client.h"
#include "report/source_report.h"
#include "ripplecast/keywords/api_client.h"
#include "ripplecast/keywords/feed_formats.h"
#include "ripplecast/keywords/feed_source.h"
#include "ripplecast/keywords/keyword_sources.h"
#include "ripplecast/keywords/mastodon_tags.h"
#include "xml/xml_document.h"

namespace net {
class KeptAnswers;
}  // namespace net

namespace ripplecast {

// What one source gave, and what a run's report records of it.
struct SourceFetch {
  std::vector<common::Text> keywords;  // in the document's order, code page 932
  // None: the body was read (no keywords in it is "項目なし" in the report); else why nothing
  // came: the request's failure, NotXml, NotJson, NotTagList or Transport.
  report::Failure failure = report::Failure::None;
  std::optional<long> status;  // the HTTP status, where an answer came
  bool stopped = false;        // a stop request ended the walk; keywords holds what it took
  bool cut = false;  // a source of the user held more than it may give; the first ones taken
  // What the answer showed itself to be, and the channel's or feed's own title (UTF-8): what
  // the window reads from a first fetch.
  FeedFormat format = FeedFormat::Unknown;
  std::string title;
};

// How the downloads ask: the deployment's hosts, and for conditional requests the last answers
// (none: plain requests); a scheduled run leaves a source alone that asked to wait.
struct SourceNet {
  const common::DeploySettings& deploy;
  const net::KeptAnswers* kept = nullptr;
  bool scheduled = false;
};

// The network half of one source.
struct SourceDownload {
  std::optional<long> status;           // of the answer, when one came
  std::optional<net::HttpError> error;  // the request failed
  // Why there is nothing to read (None: there is): the request's failure, no address for the
  // source, an answer that is not XML, not JSON or not the tags.
  report::Failure failure = report::Failure::None;
  std::optional<std::int64_t> waiting;  // not asked: its server asked to wait until then
  std::int64_t ms = 0;                  // how long the download took
  TagsRead tags;                        // a Mastodon answer's tags, read here
  // What fetch_all's downloads leave: their own parsed document and client.
  std::unique_ptr<xml::XmlDocument> doc;
  std::unique_ptr<net::HttpClient> client;
};

// The download: `renew` gives a fresh client with its warm-up made, as Init_IdTTTP1 does; it is
// called before the request and once more after a failure. A feed's body is parsed into `doc`.
// Never throws for what a server sends.
SourceDownload download_source(const KeywordSource& source, const SourceNet& net,
                               const std::function<net::HttpClient&()>& renew,
                               xml::XmlDocument& doc);

// The reading of a download: a built-in feed by its table shape, a feed of the user by the
// format its document shows, a Mastodon answer's tags; each keyword passed to progress.
SourceFetch read_download(const KeywordSource& source, const SourceDownload& got,
                          const xml::XmlDocument& doc, const common::Pump& pump,
                          const KeywordProgress& progress, std::stop_token stop);

// The reading of a body that came some other way (as a download with that answer would be).
SourceFetch read_source_body(const KeywordSource& source, const std::string& body,
                             std::optional<long> status, xml::XmlDocument& doc,
                             const common::Pump& pump, const KeywordProgress& progress,
                             std::stop_token stop);

// What one whole fetch works with. The client and the document are the caller's; the fetch
// renews the client and leaves the document empty.
struct SourceTools {
  ApiClient& client;
  xml::XmlDocument& doc;
  const common::DeploySettings& deploy;
  common::Pump pump;
  KeywordProgress progress;
  std::stop_token stop;
};

// Both halves, one after the other, with plain requests.
SourceFetch fetch_source(const KeywordSource& source, const SourceTools& tools);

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

// The end of the row of the source at `index` of the run (started before its reading): "成功",
// "失敗（…）" or "中断", with its status and items. A source that was cut adds a note to the run.
void record_fetch(report::RunRecorder& run, std::size_t index, const std::string& name,
                  const SourceFetch& fetch);

}  // namespace ripplecast
