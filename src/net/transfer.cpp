/*
 * Runs blocking HTTP requests, one at a time, on a libcurl easy handle driven through a multi
 * handle; both are made on first use and kept for later requests. The public perform lends the
 * request's sink and stop descriptor to Impl, whose own perform resets the per-request state, sets
 * the options and calls run(), which loops until libcurl reports the end. Meanwhile the static
 * callbacks pass body bytes to the sink, collect header lines and refresh last_activity, which the
 * loop compares with the read time-out. Failures inside callbacks are left as flags, which perform
 * turns into an HttpError once the loop has ended.
 */
#include "net/transfer.h"

#include "net/curl_loader.h"
#include "net/trust_store.h"

#include <curl/curl.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

// Counts only when redirects are followed. The eleventh redirect ends the transfer with a result
// that failure_kind maps to Protocol through its default.
constexpr long kMaxRedirects = 10;
// Longest single wait of the transfer loop; bounds how late a read time-out is noticed.
constexpr long kPollStepMs = 50;

// The static local makes the initialisation run once, even with several threads arriving together.
// A failure is remembered too, so later calls throw again without a new attempt.
void global_init() {
  static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (rc != CURLE_OK)
    throw HttpError(std::string("libcurl: ") + curl_easy_strerror(rc), 0, HttpFailure::Other);
}

// Sorts libcurl results for callers that react to the kind of failure. Results not listed count as
// Protocol, so a local fault needs its own case to be reported as Other.
HttpFailure failure_kind(CURLcode result) {
  switch (result) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpFailure::TimedOut;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpFailure::Refused;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return HttpFailure::Certificate;
    case CURLE_FILESIZE_EXCEEDED:
      return HttpFailure::TooLarge;
    case CURLE_WRITE_ERROR:
    case CURLE_READ_ERROR:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
      return HttpFailure::Other;
    default:
      return HttpFailure::Protocol;
  }
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

}  // namespace

// The address of this object is given to libcurl as callback data, so it must not move while the
// handle exists; Transfer keeps it on the heap for that.
struct Transfer::Impl {
  HttpSettings settings;
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  std::shared_ptr<const TrustStore> trust;  // the process's decoded CA certificates
  std::string ca_error;                     // why the extra CA could not be used
  std::vector<std::string> headers;         // of the last response

  // Per request.
  const BodySink* body_out = nullptr;
  bool sink_failed = false;
  int cancel_fd = -1;
  std::size_t received = 0;
  bool too_large = false;
  bool connected = false;
  // Time of the last sign of life from the server or of upload progress. run() sets it at the
  // start and the callbacks move it forward.
  Clock::time_point last_activity;
  curl_off_t last_upload = 0;
  char error_buffer[CURL_ERROR_SIZE] = {};

  explicit Impl(HttpSettings s) : settings(std::move(s)) {}

  // The destructor body runs before the members are destroyed, so trust and error_buffer, which
  // the easy handle refers to, are still there while it is cleaned up.
  ~Impl() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }

  // The handles are made for the first request: a client made at start-up loads nothing of
  // libcurl before the window is shown.
  void ensure_handles() {
    // easy is assigned only after both handles exist, so it stands for the pair. If creation
    // fails, neither member is set and the next request tries again.
    if (easy) return;
    global_init();
    CURL* new_easy = curl_easy_init();
    CURLM* new_multi = curl_multi_init();
    if (!new_easy || !new_multi) {
      if (new_easy) curl_easy_cleanup(new_easy);
      if (new_multi) curl_multi_cleanup(new_multi);
      const std::string why = curl_load_error();
      throw HttpError("libcurl: cannot create a transfer handle" + (why.empty() ? "" : ": " + why),
                      0, HttpFailure::Other);
    }
    easy = new_easy;
    multi = new_multi;
    // On failure trust is null and ca_error stays set for the life of this object, since this code
    // is not reached again. perform checks it before each request.
    trust = TrustStore::shared(settings.ca_file, ca_error);
    configure();
  }

  void configure() {
    const char* protocols = settings.allow_https ? "http,https" : "http";
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
    // The same list binds redirects, so with https disallowed an http server cannot send the
    // client on to an https address.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, settings.follow_redirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, settings.connect_timeout_ms);
    // A dripping server: too slow for a whole read time-out (whole seconds for libcurl).
    if (settings.min_bytes_per_s > 0 && settings.read_timeout_ms > 0) {
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, settings.min_bytes_per_s);
      // Rounded up, so that the limit is never shorter than the read time-out: 1500 ms gives 2 s,
      // and 2000 ms stays 2 s.
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, (settings.read_timeout_ms + 999) / 1000);
    }
    if (settings.total_timeout_ms > 0)
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, settings.total_timeout_ms);
    // The client connects directly, as the programs always did; no proxy from the environment.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (trust) trust->attach(easy);
    if (!settings.user_agent.empty())
      curl_easy_setopt(easy, CURLOPT_USERAGENT, settings.user_agent.c_str());
    // Lets libcurl refuse a body whose announced length is too big before reading it. Bodies of
    // unannounced length are caught by on_body.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.max_body));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Impl::on_prereq);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::on_progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    // libcurl calls the progress callback only with this switched off; without it a long upload
    // would look idle to run().
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    const size_t n = size * count;
    self->last_activity = Clock::now();
    // received never exceeds max_body, so the subtraction cannot wrap, while adding n first could.
    // With a limit of 1000 and 900 received, 100 more bytes pass and 101 fail.
    if (n > self->settings.max_body - self->received) {
      self->too_large = true;
      return CURL_WRITEFUNC_ERROR;
    }
    self->received += n;
    if (self->body_out && !(*self->body_out)(std::string_view(data, n))) {
      // Refusal by the sink and an oversized body both reach perform as the same write error; the
      // two flags tell them apart.
      self->sink_failed = true;
      return CURL_WRITEFUNC_ERROR;
    }
    return n;
  }

  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    const size_t n = size * count;
    self->last_activity = Clock::now();
    std::string line(data, n);
    // Without the line end; HTTP/2 status lines also come with a trailing blank.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' ||
                             line.back() == '\t'))
      line.pop_back();
    // A status line starts the headers of a new response (redirect hop, 100 Continue).
    if (line.rfind("HTTP/", 0) == 0) self->headers.clear();
    // The blank line that closes a header block is empty after trimming and is dropped. After a
    // status line has cleared the list, that line becomes headers[0], which perform uses as its
    // error text.
    if (!line.empty()) self->headers.push_back(std::move(line));
    return n;
  }

  // libcurl calls this once the connection is ready and before the request is sent. Until then the
  // read time-out is off and the connect time-out applies.
  static int on_prereq(void* user, char*, char*, int, int) {
    auto* self = static_cast<Impl*>(user);
    self->connected = true;
    self->last_activity = Clock::now();
    return CURL_PREREQFUNC_OK;
  }

  static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
    auto* self = static_cast<Impl*>(user);
    // libcurl also calls this when nothing moves, so only a changed count is activity. Refreshing
    // the time on each call would keep the read time-out from ever firing.
    if (ulnow != self->last_upload) {
      self->last_upload = ulnow;
      self->last_activity = Clock::now();
    }
    return 0;
  }

  Slist request_headers(bool post) const {
    curl_slist* list = nullptr;
    auto add = [&list](const std::string& line) {
      // A failed append leaves the old list untouched and still owned here, so it is freed before
      // the throw.
      curl_slist* next = curl_slist_append(list, line.c_str());
      if (!next) {
        curl_slist_free_all(list);
        throw HttpError("libcurl: out of memory", 0, HttpFailure::Other);
      }
      list = next;
    };
    // "Name:" with nothing after it removes a header libcurl would add by itself.
    add(settings.accept.empty() ? "Accept:" : "Accept: " + settings.accept);
    // A POST without a content type gets the removing form, as libcurl would otherwise label the
    // body as form data. A GET needs nothing.
    if (!settings.content_type.empty())
      add("Content-Type: " + settings.content_type);
    else if (post)
      add("Content-Type:");
    // Keeps libcurl from announcing a larger POST body and waiting for the server's 100 Continue
    // before sending it.
    add("Expect:");
    for (const std::string& line : settings.headers) add(line);
    return Slist(list);
  }

  // Runs one request to its end; throws HttpError on every failure.
  void perform(const std::string& url, const std::string* post_body) {
    ensure_handles();
    if (!ca_error.empty()) throw HttpError(ca_error, 0, HttpFailure::Certificate);
    // The previous request's results are still here; a flag left set would give a new failure the
    // wrong cause.
    headers.clear();
    received = 0;
    too_large = false;
    connected = false;
    last_upload = 0;
    sink_failed = false;
    error_buffer[0] = '\0';

    Slist request = request_headers(post_body != nullptr);
    // libcurl keeps these two pointers, not copies; they must not outlive this call, however it
    // ends (declared after `request`, so this runs before the list is freed).
    struct ClearRequestPointers {
      CURL* easy;
      ~ClearRequestPointers() {
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
      }
    } clear{easy};
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request.get());
    if (post_body) {
      // The explicit size lets the body hold zero bytes, which would otherwise end it early.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(post_body->size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, post_body->data());
    } else {
      // The handle remembers the method of the request before, so a GET after a POST has to ask
      // for it.
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }

    const CURLcode result = run();

    if (result != CURLE_OK) {
      // The flags come before the general mapping, because failure_kind would report both cases as
      // Other with libcurl's generic write error text.
      if (sink_failed) throw HttpError(kWriteFailed, 0, HttpFailure::Other);
      if (too_large || result == CURLE_FILESIZE_EXCEEDED)
        throw HttpError("Response body larger than " + std::to_string(settings.max_body) + " bytes",
                        0, HttpFailure::TooLarge);
      std::string message = curl_easy_strerror(result);
      if (error_buffer[0]) message += std::string(": ") + error_buffer;
      throw HttpError(message, 0, failure_kind(result));
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    // With redirects not followed, a 302 also ends here. The sink has already been given the body
    // of such a response, and its headers stay readable through response_headers().
    if (status < 200 || status > 299) {
      std::string line = headers.empty() ? "HTTP status " + std::to_string(status) : headers[0];
      throw HttpError(line, status, HttpFailure::Status);
    }
  }

  // The transfer loop: a multi handle lets the read time-out be checked to the millisecond
  // between short waits.
  CURLcode run() {
    const auto stopped = [this] {
      // The throw skips the removal at the end of run(). A handle still attached would make the
      // next curl_multi_add_handle fail.
      curl_multi_remove_handle(multi, easy);
      throw HttpError(kStopped, 0, HttpFailure::Other);
    };
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
    const auto read_timeout = std::chrono::milliseconds(settings.read_timeout_ms);
    last_activity = Clock::now();
    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done) {
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      int left = 0;
      // The result is copied out at once, because the message is libcurl's and does not survive
      // removing the handle.
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
          result = msg->data.result;
          done = true;
        }
      }
      if (done) break;
      // Measured after curl_multi_perform, whose callbacks may just have refreshed last_activity.
      // A transfer that finished in this pass has already left the loop, so it cannot time out
      // here.
      const auto idle = Clock::now() - last_activity;
      if (connected && settings.read_timeout_ms > 0 && idle >= read_timeout) {
        curl_multi_remove_handle(multi, easy);
        throw HttpError(
            "Read timed out: no data for " + std::to_string(settings.read_timeout_ms) + " ms", 0,
            HttpFailure::TimedOut);
      }
      long wait_ms = kPollStepMs;
      if (connected && settings.read_timeout_ms > 0) {
        // Rounding down and adding one avoids waking just before the deadline. With a time-out of
        // 1000 ms and 980.4 ms idle, 19.6 ms remain, so the wait is 20 ms instead of 50.
        const auto left_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(read_timeout - idle).count() + 1;
        wait_ms = std::min<long>(wait_ms, std::max<long>(1, static_cast<long>(left_ms)));
      }
      // Whoever asked for the request may go away: its end of the channel then reads as ended.
      curl_waitfd cancel{cancel_fd, CURL_WAIT_POLLIN, 0};
      const unsigned extra = cancel_fd >= 0 ? 1u : 0u;
      // Returns early when a transfer socket or the stop descriptor is ready, so the wait length
      // matters only while both are quiet.
      if (curl_multi_poll(multi, extra ? &cancel : nullptr, extra, static_cast<int>(wait_ms),
                          nullptr) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      if (extra && cancel.revents) stopped();
    }
    // Detaches the easy handle for the next request. Open connections stay with the multi handle
    // and can be reused.
    curl_multi_remove_handle(multi, easy);
    return result;
  }
};

Transfer::Transfer(HttpSettings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
Transfer::~Transfer() = default;

void Transfer::perform(const std::string& url, const std::string* post_body,
                       const std::string& content_type, const std::vector<std::string>& headers,
                       const BodySink& body, int cancel_fd) {
  impl_->settings.content_type = content_type;
  impl_->settings.headers = headers;
  // Only the address is kept. Reset clears it on return and on a throw alike, so no later callback
  // can reach a sink that is gone.
  impl_->body_out = &body;
  impl_->cancel_fd = cancel_fd;
  struct Reset {
    Impl& impl;
    ~Reset() {
      impl.body_out = nullptr;
      impl.cancel_fd = -1;
    }
  } reset{*impl_};
  impl_->perform(url, post_body);
}

// Refers to the live list, which the next request clears and refills; a caller that needs it
// longer must copy it.
const std::vector<std::string>& Transfer::response_headers() const {
  return impl_->headers;
}

std::vector<std::string> Transfer::cookies() const {
  curl_slist* list = nullptr;
  std::vector<std::string> out;
  // Without a handle no request has run and no cookies were added, so the answer is empty and
  // libcurl is not touched.
  if (!impl_->easy) return out;
  if (curl_easy_getinfo(impl_->easy, CURLINFO_COOKIELIST, &list) != CURLE_OK) return out;
  for (curl_slist* p = list; p; p = p->next) out.emplace_back(p->data);
  curl_slist_free_all(list);
  return out;
}

void Transfer::add_cookies(const std::vector<std::string>& lines) {
  // Returning early keeps an empty call from creating the handles. Otherwise ensure_handles may
  // throw HttpError.
  if (lines.empty()) return;
  impl_->ensure_handles();
  for (const std::string& line : lines)
    curl_easy_setopt(impl_->easy, CURLOPT_COOKIELIST, line.c_str());
}

}  // namespace net
