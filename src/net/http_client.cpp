/*
 * Runs blocking HTTP GET and POST requests over libcurl and hands the body back as a string or
 * writes it to a file. A public request points a Sink at its destination and calls Impl::perform,
 * which prepares the handle and calls run; run drives the transfer while static callbacks store
 * headers, body and activity times in Impl. Both libcurl handles live as long as the client, so
 * cookies and open connections can serve later requests. Transport, size and status failures leave
 * as HttpError.
 */
#include "net/http_client.h"

#include "common/files.h"
#include "net/curl_loader.h"
#include "net/trust_store.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <stop_token>

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long kMaxRedirects = 10;
// Longest single wait of the transfer loop; bounds how late a read time-out is noticed.
constexpr long kPollStepMs = 50;

void global_init() {
  // The static makes libcurl's set-up run once, even when threads arrive together. Its result is
  // kept, so after a failure every later call throws without another try.
  static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (rc != CURLE_OK)
    throw HttpError(std::string("libcurl: ") + curl_easy_strerror(rc), 0, HttpFailure::Other);
}

// Sorts libcurl's results into the kinds the error texts know. A failed name lookup counts as
// Refused, local trouble such as a failed write as Other, and a result not listed here as
// Protocol.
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

// The handles, settings and state of the request in progress. libcurl holds this object's address
// for the callbacks, so it must stay in place while the easy handle lives.
struct HttpClient::Impl {
  HttpSettings settings;
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  std::shared_ptr<const TrustStore> trust;  // the process's decoded CA certificates
  std::string ca_error;                     // why the extra CA could not be used
  std::vector<std::string> headers;         // of the last response

  // Per request.
  std::string* body_out = nullptr;
  // -1 means no file; on_body then appends to body_out if that is set.
  int file_out = -1;
  std::size_t received = 0;
  bool too_large = false;
  // Until on_prereq sets this, the read time-out does not run and only the connect and total
  // limits apply.
  bool connected = false;
  Clock::time_point last_activity;
  std::stop_token stop;
  curl_off_t last_upload = 0;
  char error_buffer[CURL_ERROR_SIZE] = {};

  explicit Impl(HttpSettings s) : settings(std::move(s)) {}

  // The easy handle goes before the multi handle, and both go before the members, since libcurl
  // holds a pointer to error_buffer.
  ~Impl() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }

  // The handles are made for the first request: a client made at start-up loads nothing of
  // libcurl before the window is shown.
  void ensure_handles() {
    if (easy) return;
    global_init();
    CURL* new_easy = curl_easy_init();
    CURLM* new_multi = curl_multi_init();
    // The members stay null until both handles exist, so a failure here lets the next request try
    // again.
    if (!new_easy || !new_multi) {
      if (new_easy) curl_easy_cleanup(new_easy);
      if (new_multi) curl_multi_cleanup(new_multi);
      const std::string why = curl_load_error();
      throw HttpError("libcurl: cannot create a transfer handle" + (why.empty() ? "" : ": " + why),
                      0, HttpFailure::Other);
    }
    easy = new_easy;
    multi = new_multi;
    trust = TrustStore::shared(settings.ca_file, ca_error);
    configure();
  }

  // These options stay on the handle for good; perform adds only what differs by request. A
  // setting read here is therefore fixed at the first request.
  void configure() {
    const char* protocols = settings.allow_https ? "http,https" : "http";
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
    // Redirects get the same limit, so with allow_https off an http address cannot lead to an
    // https one.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, settings.follow_redirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, settings.connect_timeout_ms);
    // A dripping server: too slow for a whole read time-out (whole seconds for libcurl).
    if (settings.min_bytes_per_s > 0 && settings.read_timeout_ms > 0) {
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, settings.min_bytes_per_s);
      // Rounded up, because 0 would switch the check off: 1500 ms gives (1500 + 999) / 1000 = 2 s,
      // and 1 ms gives 1 s.
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, (settings.read_timeout_ms + 999) / 1000);
    }
    if (settings.total_timeout_ms > 0)
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, settings.total_timeout_ms);
    // The client connects directly, as the programs always did; no proxy from the environment.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    // Setting this option turns on libcurl's cookie engine, so cookies from one response go out
    // with this client's later requests and cookies() can list them.
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // The line above checks the certificate chain; 2 also requires the certificate to name the
    // requested host.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (trust) trust->attach(easy);
    if (!settings.user_agent.empty())
      curl_easy_setopt(easy, CURLOPT_USERAGENT, settings.user_agent.c_str());
    // Stops a body whose announced length is over the limit; on_body counts the ones that come
    // without a length.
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
    // Progress calls are off by default; without this on_progress would not run and a long upload
    // would look idle.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    const size_t n = size * count;
    self->last_activity = Clock::now();
    // Subtracting cannot wrap, as received never passes max_body. With a limit of 1000 and 900
    // received, a piece of 100 is taken and one of 101 ends the transfer.
    if (n > self->settings.max_body - self->received) {
      // libcurl will report just a write error; this flag lets perform tell the limit from a
      // failed file write.
      self->too_large = true;
      return CURL_WRITEFUNC_ERROR;
    }
    self->received += n;
    if (self->file_out >= 0) {
      if (!common::write_all(self->file_out, std::string_view(data, n)))
        return CURL_WRITEFUNC_ERROR;
    } else if (self->body_out) {
      self->body_out->append(data, n);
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
    // The blank line closing the headers is dropped, so the status line stays at index 0.
    if (!line.empty()) self->headers.push_back(std::move(line));
    return n;
  }

  // libcurl calls this when a new or reused connection is ready, just before the request is sent.
  // Restarting the clock here keeps connecting time out of the read time-out.
  static int on_prereq(void* user, char*, char*, int, int) {
    auto* self = static_cast<Impl*>(user);
    self->connected = true;
    self->last_activity = Clock::now();
    return CURL_PREREQFUNC_OK;
  }

  static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
    auto* self = static_cast<Impl*>(user);
    // libcurl also calls this when nothing moves, so only a changed upload count is activity;
    // otherwise the read time-out could not expire. Downloads are noted by on_header and on_body.
    if (ulnow != self->last_upload) {
      self->last_upload = ulnow;
      self->last_activity = Clock::now();
    }
    return 0;
  }

  Slist request_headers(bool post) const {
    curl_slist* list = nullptr;
    auto add = [&list](const std::string& line) {
      curl_slist* next = curl_slist_append(list, line.c_str());
      // A failed append leaves the old list with the caller, so it is freed before the throw.
      if (!next) {
        curl_slist_free_all(list);
        throw HttpError("libcurl: out of memory", 0, HttpFailure::Other);
      }
      list = next;
    };
    // "Name:" with nothing after it removes a header libcurl would add by itself.
    add(settings.accept.empty() ? "Accept:" : "Accept: " + settings.accept);
    // A POST with no configured type goes out without the form type libcurl would add.
    if (!settings.content_type.empty())
      add("Content-Type: " + settings.content_type);
    else if (post)
      add("Content-Type:");
    // Keeps libcurl from announcing a larger body with "Expect: 100-continue" and waiting for the
    // server's consent.
    add("Expect:");
    return Slist(list);
  }

  // Runs one request to its end; throws HttpError on every failure.
  void perform(const std::string& url, const std::string* post_body) {
    ensure_handles();
    // An unusable extra CA fails each request of this client, plain http included, rather than
    // going on without it.
    if (!ca_error.empty()) throw HttpError(ca_error, 0, HttpFailure::Certificate);
    headers.clear();
    // A count left from the last request would shrink this body's allowance, and an old too_large
    // would misname the failure.
    received = 0;
    too_large = false;
    connected = false;
    last_upload = 0;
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
      // With the size given, the body may contain zero bytes; libcurl would otherwise measure it
      // as a C string.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(post_body->size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, post_body->data());
    } else {
      // The handle remembers its method, so a GET after a POST has to ask for it again.
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }

    const CURLcode result = run();

    if (result != CURLE_OK) {
      // Comes before failure_kind, which would turn the write error from on_body into Other.
      if (too_large || result == CURLE_FILESIZE_EXCEEDED)
        throw HttpError("Response body larger than " + std::to_string(settings.max_body) + " bytes",
                        0, HttpFailure::TooLarge);
      std::string message = curl_easy_strerror(result);
      if (error_buffer[0]) message += std::string(": ") + error_buffer;
      throw HttpError(message, 0, failure_kind(result));
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    // Only 2xx is success: with follow_redirects off, a 302 throws too. The body has already gone
    // to the sink by now.
    if (status < 200 || status > 299) {
      std::string line = headers.empty() ? "HTTP status " + std::to_string(status) : headers[0];
      throw HttpError(line, status, HttpFailure::Status);
    }
  }

  // The transfer loop: a multi handle lets the read time-out be checked to the millisecond
  // between short waits.
  CURLcode run() {
    // The easy handle must leave the multi handle before the throw, or the next request could not
    // add it. Removing one not yet added, as at the first check, does nothing.
    const auto stopped = [this] {
      curl_multi_remove_handle(multi, easy);
      throw HttpError("Request stopped", 0, HttpFailure::Other);
    };
    if (stop.stop_requested()) stopped();
    // A stop from another thread cuts the current wait short.
    const std::stop_callback wake(stop, [this] { curl_multi_wakeup(multi); });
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
      // curl_multi_perform reports only trouble with the multi handle; the transfer's own result
      // arrives as a message.
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
          result = msg->data.result;
          done = true;
        }
      }
      if (done) break;
      // Checked after the messages, so a request that has just finished still returns its result.
      if (stop.stop_requested()) stopped();
      const auto idle = Clock::now() - last_activity;
      if (connected && settings.read_timeout_ms > 0 && idle >= read_timeout) {
        curl_multi_remove_handle(multi, easy);
        throw HttpError(
            "Read timed out: no data for " + std::to_string(settings.read_timeout_ms) + " ms", 0,
            HttpFailure::TimedOut);
      }
      long wait_ms = kPollStepMs;
      if (connected && settings.read_timeout_ms > 0) {
        // The cast drops the fraction, so 1 ms is added: 12.7 ms left becomes a wait of 13, which
        // ends after the limit and not just before it. The wait stays between 1 ms and
        // kPollStepMs.
        const auto left_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(read_timeout - idle).count() + 1;
        wait_ms = std::min<long>(wait_ms, std::max<long>(1, static_cast<long>(left_ms)));
      }
      if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait_ms), nullptr) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
    }
    curl_multi_remove_handle(multi, easy);
    return result;
  }
};

HttpClient::HttpClient(HttpSettings settings)
    : impl_(std::make_unique<Impl>(std::move(settings))) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
HttpClient::~HttpClient() = default;

namespace {

// Points the body callback at one destination for the length of a request.
class Sink {
 public:
  Sink(std::string*& text_slot, int& file_slot, std::string* text, int file)
      : text_slot_(text_slot), file_slot_(file_slot) {
    text_slot_ = text;
    file_slot_ = file;
  }
  // Runs on exceptions too, so no pointer to a finished request's string or descriptor stays in
  // Impl.
  ~Sink() {
    text_slot_ = nullptr;
    file_slot_ = -1;
  }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

 private:
  std::string*& text_slot_;
  int& file_slot_;
};

}  // namespace

std::string HttpClient::get(const std::string& url) {
  std::string body;
  Sink sink(impl_->body_out, impl_->file_out, &body, -1);
  impl_->perform(url, nullptr);
  return body;
}

void HttpClient::get_to_file(const std::string& url, const std::filesystem::path& file) {
  // Opened first, so an unusable path costs no request. A request that fails later leaves the file
  // with what had arrived.
  const int fd = common::open_regular_for_writing(file);
  if (fd < 0) throw HttpError("Cannot create " + file.string(), 0, HttpFailure::Other);
  try {
    // Ends with the try block, so the slot is -1 again before the descriptor is closed and its
    // number can be reused.
    Sink sink(impl_->body_out, impl_->file_out, nullptr, fd);
    impl_->perform(url, nullptr);
  } catch (...) {
    ::close(fd);
    throw;
  }
  // A write error may surface only at close, so its result counts as well.
  if (::close(fd) != 0) throw HttpError("Cannot write " + file.string(), 0, HttpFailure::Other);
}

std::string HttpClient::post(const std::string& url, const std::string& body) {
  std::string response;
  Sink sink(impl_->body_out, impl_->file_out, &response, -1);
  // The body is passed by address and read in place during the transfer.
  impl_->perform(url, &body);
  return response;
}

// The token stays until replaced; once stopped, it makes each later request throw before anything
// is sent.
void HttpClient::set_stop(std::stop_token stop) {
  impl_->stop = std::move(stop);
}

void HttpClient::set_content_type(const std::string& content_type) {
  // Takes effect with the next request, which builds its header list anew.
  impl_->settings.content_type = content_type;
}

const HttpSettings& HttpClient::settings() const {
  return impl_->settings;
}

// Refers to the client's own list, which the next request clears. After a Status failure it still
// holds that response's headers.
const std::vector<std::string>& HttpClient::response_headers() const {
  return impl_->headers;
}

std::vector<std::string> HttpClient::cookies() const {
  curl_slist* list = nullptr;
  std::vector<std::string> out;
  // Before the first request there is no handle, so the result is empty.
  if (!impl_->easy) return out;
  if (curl_easy_getinfo(impl_->easy, CURLINFO_COOKIELIST, &list) != CURLE_OK) return out;
  // The lines, in Netscape cookie-file format, are copied because the list is freed below.
  for (curl_slist* p = list; p; p = p->next) out.emplace_back(p->data);
  curl_slist_free_all(list);
  return out;
}

}  // namespace net
