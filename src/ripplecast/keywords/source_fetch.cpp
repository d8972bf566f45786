#include "ripplecast/keywords/source_fetch.h"

#include <exception>
#include <stdexcept>

#include "net/http_client.h"
#include "ripplecast/keywords/mastodon_tags.h"

namespace ripplecast {

namespace {

std::optional<long> last_status(net::HttpClient& http) {
  const std::vector<std::string>& headers = http.response_headers();
  return headers.empty() ? std::nullopt : report::status_of_line(headers.front());
}

bool read_failed(const SourceFetch& fetch) {
  return fetch.failure != report::Failure::None;
}

}  // namespace

SourceFetch read_source_body(const KeywordSource& source, const std::string& body,
                             std::optional<long> status, xml::XmlDocument& doc,
                             const common::Pump& pump, const KeywordProgress& progress,
                             std::stop_token stop) {
  SourceFetch out;
  out.status = status;
  if (!source.builtin && source.kind == SourceKind::Mastodon) {
    out.format = FeedFormat::Mastodon;
    TagsRead tags = read_trending_tags(body, progress, kMaxSourceItems);
    out.keywords = std::move(tags.keywords);
    out.failure = tags.failure;
    out.cut = tags.cut;
    out.stopped = stop.stop_requested();
    return out;
  }
  doc.clear();
  try {
    doc.load(body);
  } catch (const std::exception&) {
    doc.clear();
    out.failure = report::Failure::NotXml;
    return out;
  }
  if (source.builtin) {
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
  doc.clear();
  return out;
}

SourceFetch fetch_source(const KeywordSource& source, const SourceTools& tools) {
  tools.client.Init_IdTTTP1();
  tools.doc.clear();
  SourceFetch out;
  std::string body;
  try {
    const std::string url = request_url(source, tools.deploy);
    if (url.empty()) throw std::runtime_error("no address for " + source.name);
    body = tools.client.http().get(url);
    out.status = last_status(tools.client.http());
  } catch (const net::HttpError& e) {
    out.failure = report::failure_of(e);
    if (e.status > 0) out.status = e.status;
  } catch (const std::exception&) {
    out.failure = report::Failure::Transport;
  }
  if (!read_failed(out))
    out = read_source_body(source, body, out.status, tools.doc, tools.pump, tools.progress,
                           tools.stop);
  if (read_failed(out)) {
    // A source that cannot be read simply gives no keywords; the next one starts afresh.
    tools.client.Init_IdTTTP1();
    tools.doc.clear();
    out.keywords.clear();
  }
  return out;
}

SourceProbe probe_source(std::string_view typed_address, const SourceTools& tools) {
  SourceProbe out;
  const std::string address = normalise_address(typed_address);
  if (std::optional<std::string> why = address_problem(address)) {
    out.problem = *why;
    return out;
  }
  auto mastodon = [&](const std::string& server) {
    const KeywordSource s{nullptr, clean_name(host_of(server) + " のトレンド"), server,
                          SourceKind::Mastodon, true};
    out.fetch = fetch_source(s, tools);
    if (!read_failed(out.fetch)) out.source = s;
  };
  if (const std::optional<std::string> server = mastodon_server_of(address)) {
    mastodon(*server);
  } else {
    KeywordSource feed{nullptr, {}, address, SourceKind::Feed, true};
    SourceFetch as_feed = fetch_source(feed, tools);
    if (!read_failed(as_feed) && as_feed.format != FeedFormat::Unknown) {
      feed.name = clean_name(as_feed.title);
      if (feed.name.empty()) feed.name = clean_name(host_of(address));
      out.source = std::move(feed);
      out.fetch = std::move(as_feed);
      return out;
    }
    mastodon(address);
    if (!out.source) out.fetch = std::move(as_feed);
  }
  if (out.source) return out;
  report::SourceResult result;
  result.outcome = report::Outcome::Failed;
  result.failure = out.fetch.failure;
  result.http_status = out.fetch.status;
  out.problem = "RSS・Atom のフィードとしても Mastodon のサーバーとしても読めませんでした: " +
                (read_failed(out.fetch) ? report::reason_sentence(result)
                                        : std::string("XML文書ですが、フィードではありません."));
  return out;
}

void record_fetch(report::RunRecorder& run, std::size_t index, const std::string& name,
                  const SourceFetch& fetch) {
  if (read_failed(fetch))
    run.fail(index, fetch.failure, fetch.status);
  else if (fetch.stopped)
    run.stop(index, fetch.status, fetch.keywords.size());
  else
    run.read(index, fetch.status, fetch.keywords.size());
  if (fetch.cut)
    run.note(name + ": 多すぎるため先頭の " + std::to_string(fetch.keywords.size()) +
             " 件だけを数えました.");
}

}  // namespace ripplecast
