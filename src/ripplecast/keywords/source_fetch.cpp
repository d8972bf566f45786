/*
 * Turns one keyword source into its keywords: asks its server, parses the answer and walks the
 * result, with download failures carried as values rather than exceptions. A SourceDownload passes
 * from the network half to the reading half. A feed's content travels beside it in the caller's
 * XML document, which has to stay untouched in between, while Mastodon tags travel inside it.
 * Probing an address runs the same fetch up to twice, and recording maps the outcome to one report
 * row.
 */
#include "ripplecast/keywords/source_fetch.h"

#include <chrono>
#include <exception>
#include <stdexcept>

#include "net/kept_answers.h"

namespace ripplecast {

namespace {

std::optional<long> last_status(net::HttpClient& http) {
  const std::vector<std::string>& headers = http.response_headers();
  return headers.empty() ? std::nullopt : report::status_of_line(headers.front());
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool is_mastodon(const KeywordSource& source) {
  return !source.builtin && source.kind == SourceKind::Mastodon;
}

// The body read as the source's kind wants, into `doc` or `got.tags`; false when it is not
// what that kind sends.
bool parse_body(const KeywordSource& source, const std::string& body, SourceDownload& got,
                xml::XmlDocument& doc) {
  if (is_mastodon(source)) {
    got.tags = read_trending_tags(body, {}, kMaxSourceItems);
    got.failure = got.tags.failure;
    return got.failure == report::Failure::None;
  }
  try {
    // load() throws on a body that is not XML. The failure then depends on got.status, so callers
    // set it first: with status 200 the body "hello" gives NotXml, with no status it gives
    // Transport.
    doc.load(body);
  } catch (const std::exception&) {
    // The answer came, but it is no XML document.
    got.failure = got.status ? report::Failure::NotXml : report::Failure::Transport;
    return false;
  }
  return true;
}

}  // namespace

SourceDownload download_source(const KeywordSource& source, const SourceNet& net,
                               const std::function<net::HttpClient&()>& renew,
                               xml::XmlDocument& doc) {
  SourceDownload got;
  const auto started = std::chrono::steady_clock::now();
  const std::string url = request_url(source, net.deploy);
  const std::int64_t now = unix_now();
  // Only a scheduled run with kept answers honours the wait, and only while it lies ahead: with
  // now at 1000, a retry_after of 1001 returns here and one of 1000 does not. This return comes
  // before renew() and doc.clear(), with failure still None, so callers have to look at `waiting`.
  if (net.scheduled && net.kept && !url.empty()) {
    if (const auto kept = net.kept->load(url); kept && kept->retry_after > now) {
      got.waiting = kept->retry_after;
      return got;
    }
  }
  net::HttpClient* client = &renew();
  doc.clear();
  bool read = false;
  try {
    // Thrown inside the try so that a missing address takes the general failure path: Transport,
    // then the cleanup below.
    if (url.empty()) throw std::runtime_error("no address for " + source.name);
    const net::FeedAnswer answer = net::conditional_get(*client, url, net.kept, now);
    got.status = last_status(*client);
    read = parse_body(source, answer.body, got, doc);
  } catch (const net::HttpError& e) {
    got.error = e;
    got.failure = report::failure_of(e);
    if (e.status > 0) got.status = e.status;
  } catch (const std::exception&) {
    got.failure = report::Failure::Transport;
  }
  if (!read) {
    // A source that cannot be read simply gives no keywords; the next one starts afresh.
    renew();
    doc.clear();
    // Only the content is dropped; failure, status and error stay for the report.
    got.tags = {};
  }
  // Counted from before the first renew(), so it includes the warm-up and, after a failure, the
  // second renewal.
  got.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 started)
               .count();
  return got;
}

SourceFetch read_download(const KeywordSource& source, const SourceDownload& got,
                          const xml::XmlDocument& doc, const common::Pump& pump,
                          const KeywordProgress& progress, std::stop_token stop) {
  SourceFetch out;
  out.status = got.status;
  out.failure = got.failure;
  if (got.failure != report::Failure::None) return out;
  if (is_mastodon(source)) {
    out.format = FeedFormat::Mastodon;
    for (const common::Text& k : got.tags.keywords) {
      if (progress) progress(k);
      out.keywords.push_back(k);
    }
    out.cut = got.tags.cut;
  } else if (source.builtin) {
    out.keywords = walk_feed(doc, source.builtin->shape, pump, progress, stop);
    out.format = source.builtin->shape == FeedShape::Rss ? FeedFormat::Rss2 : FeedFormat::Rss1;
  } else {
    out.format = feed_format(doc);
    out.title = feed_title(doc, out.format);
    FeedWalk walk =
        walk_user_feed(doc, out.format, pump, progress, stop, kMaxSourceItems, kMaxSourceNodes);
    out.keywords = std::move(walk.keywords);
    out.cut = walk.cut;
  }
  out.stopped = stop.stop_requested();
  return out;
}

SourceFetch read_source_body(const KeywordSource& source, const std::string& body,
                             std::optional<long> status, xml::XmlDocument& doc,
                             const common::Pump& pump, const KeywordProgress& progress,
                             std::stop_token stop) {
  SourceDownload got;
  got.status = status;
  doc.clear();
  // The return value can be ignored: a failed parse has set got.failure, and read_download() then
  // returns before it touches the document.
  parse_body(source, body, got, doc);
  SourceFetch out = read_download(source, got, doc, pump, progress, stop);
  doc.clear();
  return out;
}

SourceFetch fetch_source(const KeywordSource& source, const SourceTools& tools) {
  // {tools.deploy} leaves kept null and scheduled false, so the download cannot come back as
  // waiting.
  const SourceDownload got = download_source(
      source, {tools.deploy},
      [&]() -> net::HttpClient& {
        tools.client.Init_IdTTTP1();
        return tools.client.http();
      },
      tools.doc);
  SourceFetch out = read_download(source, got, tools.doc, tools.pump, tools.progress, tools.stop);
  tools.doc.clear();
  return out;
}

SourceProbe probe_source(std::string_view typed_address, const SourceTools& tools) {
  SourceProbe out;
  const std::string address = normalise_address(typed_address);
  if (std::optional<std::string> why = address_problem(address)) {
    out.problem = *why;
    return out;
  }
  auto found = [](const SourceFetch& f) { return f.failure == report::Failure::None; };
  auto mastodon = [&](const std::string& server) {
    const KeywordSource s{nullptr, clean_name(host_of(server) + " のトレンド"), server,
                          SourceKind::Mastodon, true};
    out.fetch = fetch_source(s, tools);
    if (found(out.fetch)) out.source = s;
  };
  if (const std::optional<std::string> server = mastodon_server_of(address)) {
    mastodon(*server);
  } else {
    KeywordSource feed{nullptr, {}, address, SourceKind::Feed, true};
    SourceFetch as_feed = fetch_source(feed, tools);
    // XML that is no known feed also has failure None, so the format is checked as well; such an
    // address goes on to the Mastodon attempt.
    if (found(as_feed) && as_feed.format != FeedFormat::Unknown) {
      feed.name = clean_name(as_feed.title);
      if (feed.name.empty()) feed.name = clean_name(host_of(address));
      out.source = std::move(feed);
      out.fetch = std::move(as_feed);
      return out;
    }
    mastodon(address);
    // as_feed was moved from only on the path that returned, so it is still whole here. When both
    // attempts fail, the feed attempt's result replaces the Mastodon one and decides the message.
    if (!out.source) out.fetch = std::move(as_feed);
  }
  if (out.source) return out;
  report::SourceResult result;
  result.outcome = report::Outcome::Failed;
  result.failure = out.fetch.failure;
  result.http_status = out.fetch.status;
  // With no source set, failure None can only come from a feed attempt that read XML of unknown
  // format; otherwise the sentence is made from the failure.
  out.problem = "RSS・Atom のフィードとしても Mastodon のサーバーとしても読めませんでした: " +
                (found(out.fetch) ? std::string("XML文書ですが、フィードではありません.")
                                  : report::reason_sentence(result));
  return out;
}

void record_fetch(report::RunRecorder& run, std::size_t index, const std::string& name,
                  const SourceFetch& fetch) {
  if (fetch.failure != report::Failure::None)
    run.fail(index, fetch.failure, fetch.status);
  else if (fetch.stopped)
    run.stop(index, fetch.status, fetch.keywords.size());
  else
    run.read(index, fetch.status, fetch.keywords.size());
  // Independent of the outcome above: a stopped reading and a complete one can both add the note,
  // whose number is the keywords kept, not those the source held.
  if (fetch.cut)
    run.note(name + ": 多すぎるため先頭の " + std::to_string(fetch.keywords.size()) +
             " 件だけを数えました.");
}

}  // namespace ripplecast
