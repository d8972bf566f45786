#include "net/http_client.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "common/files.h"
#include "net/engine.h"

namespace net {
namespace {

constexpr long kMaxRedirects = 10;
constexpr long kLongestFloorS = 24 * 60 * 60;
constexpr char kStopped[] = "Request stopped";
constexpr char kWriteFailed[] = "Failed writing received data to disk/application";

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

// Why the deployment's CA file cannot be used (a pipe would block the reader), or empty.
std::string ca_file_problem(const std::string& ca_file) {
  struct stat st {};
  if (::stat(ca_file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(ca_file.c_str(), R_OK))
    return "CA file cannot be used: " + ca_file;
  return {};
}

}  // namespace

struct HttpClient::Impl {
  HttpSettings settings;
  std::vector<std::string> extra_headers;
  std::shared_ptr<Engine> engine;
  CURL* easy = nullptr;
  std::string ca_error;
  Job job;
  std::stop_token stop;
  std::optional<std::stop_callback<std::function<void()>>> cut;

  // The request under way; written on the engine's thread while it runs.
  std::function<bool(std::string_view)> sink;  // empty: the body is kept in `body`
  std::string body;
  std::string post_body;
  Slist request_list;
  std::vector<std::string> headers;  // of the last response
  std::size_t received = 0;
  bool too_large = false;
  bool sink_failed = false;
  curl_off_t last_upload = 0;
  char error_buffer[CURL_ERROR_SIZE] = {};
  std::promise<std::string> promise;

  std::mutex mutex;
  std::condition_variable idle;
  bool busy = false;

  explicit Impl(HttpSettings s) : settings(std::move(s)) {
    job.done = [this](CURLcode result, JobEnd end) { on_done(result, end); };
  }

  ~Impl() {
    cut.reset();
    std::unique_lock lock(mutex);
    if (busy) {
      lock.unlock();
      engine->stop(job);
      lock.lock();
      idle.wait(lock, [this] { return !busy; });
    }
    if (easy) curl_easy_cleanup(easy);
  }

  // The handle is made for the first request, so a client made at start-up costs nothing
  // before it is used.
  void ensure_handle() {
    if (easy) return;
    try {
      engine = Engine::process();
    } catch (const std::exception& e) {  // no thread to be had (a process limit), no libcurl
      throw HttpError(std::string("Network engine: ") + e.what(), 0, HttpFailure::Other);
    }
    easy = curl_easy_init();
    if (!easy) throw HttpError("libcurl: cannot create a transfer handle", 0, HttpFailure::Other);
    configure();
  }

  void configure() {
    const char* protocols = settings.allow_https ? "http,https" : "http";
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, settings.follow_redirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, settings.connect_timeout_ms);
    // A dripping server: too slow for a whole read time-out (whole seconds for libcurl, which
    // counts them in milliseconds: a day at most).
    if (settings.min_bytes_per_s > 0 && settings.read_timeout_ms > 0) {
      const long seconds = std::min<long>(
          settings.read_timeout_ms / 1000 + (settings.read_timeout_ms % 1000 != 0), kLongestFloorS);
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, settings.min_bytes_per_s);
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, seconds);
    }
    if (settings.total_timeout_ms > 0)
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, settings.total_timeout_ms);
    // The client connects directly, as the programs always did; no proxy from the environment.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.ca_file.empty()) {
      // The deployment's CA beside the system's store, which stays libcurl's folder of hashed
      // certificates, read as a chain needs them.
      ca_error = ca_file_problem(settings.ca_file);
      curl_easy_setopt(easy, CURLOPT_CAINFO, settings.ca_file.c_str());
    } else {
      // The system bundle alone: libcurl then decodes it once and keeps the store in the multi
      // handle for every later connection (it caches no store made with a folder).
      curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    if (!settings.user_agent.empty())
      curl_easy_setopt(easy, CURLOPT_USERAGENT, settings.user_agent.c_str());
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
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    job.easy = easy;
    job.read_timeout_ms = settings.read_timeout_ms;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    const size_t n = size * count;
    Engine::activity(self->job, false);
    if (n > self->settings.max_body - self->received) {
      self->too_large = true;
      return CURL_WRITEFUNC_ERROR;
    }
    self->received += n;
    if (!self->sink) {
      self->body.append(data, n);
    } else if (!self->sink(std::string_view(data, n))) {
      self->sink_failed = true;
      return CURL_WRITEFUNC_ERROR;
    }
    return n;
  }

  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    const size_t n = size * count;
    Engine::activity(self->job, false);
    std::string line(data, n);
    // Without the line end; HTTP/2 status lines also come with a trailing blank.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' ||
                             line.back() == '\t'))
      line.pop_back();
    // A status line starts the headers of a new response (redirect hop, 100 Continue).
    if (line.rfind("HTTP/", 0) == 0) self->headers.clear();
    if (!line.empty()) self->headers.push_back(std::move(line));
    return n;
  }

  static int on_prereq(void* user, char*, char*, int, int) {
    Engine::activity(static_cast<Impl*>(user)->job, true);
    return CURL_PREREQFUNC_OK;
  }

  static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
    auto* self = static_cast<Impl*>(user);
    if (ulnow != self->last_upload) {
      self->last_upload = ulnow;
      Engine::activity(self->job, false);
    }
    return 0;
  }

  Slist request_headers(bool post) const {
    // A line break in a value would start a header, or a request, of its sender's choosing.
    for (const std::string& line : extra_headers)
      if (line.find_first_of("\r\n") != std::string::npos)
        throw HttpError("Header line with a line break refused", 0, HttpFailure::Other);
    curl_slist* list = nullptr;
    auto add = [&list](const std::string& line) {
      curl_slist* next = curl_slist_append(list, line.c_str());
      if (!next) {
        curl_slist_free_all(list);
        throw HttpError("libcurl: out of memory", 0, HttpFailure::Other);
      }
      list = next;
    };
    // "Name:" with nothing after it removes a header libcurl would add by itself.
    add(settings.accept.empty() ? "Accept:" : "Accept: " + settings.accept);
    if (!settings.content_type.empty())
      add("Content-Type: " + settings.content_type);
    else if (post)
      add("Content-Type:");
    add("Expect:");
    for (const std::string& line : extra_headers) add(line);
    return Slist(list);
  }

  static std::future<std::string> failed(HttpError error) {
    std::promise<std::string> p;
    p.set_exception(std::make_exception_ptr(std::move(error)));
    return p.get_future();
  }

  // Starts one request; the future tells its end.
  std::future<std::string> start(const std::string& url, const std::string* post,
                                 std::function<bool(std::string_view)> body_sink) {
    {
      std::unique_lock lock(mutex);
      idle.wait(lock, [this] { return !busy; });
    }
    cut.reset();
    if (stop.stop_requested()) return failed(HttpError(kStopped, 0, HttpFailure::Other));
    try {
      ensure_handle();
    } catch (const HttpError& e) {
      return failed(e);
    }
    if (!ca_error.empty()) return failed(HttpError(ca_error, 0, HttpFailure::Certificate));
    headers.clear();
    body.clear();
    sink = std::move(body_sink);
    received = 0;
    too_large = false;
    sink_failed = false;
    last_upload = 0;
    error_buffer[0] = '\0';
    try {
      request_list = request_headers(post != nullptr);
    } catch (const HttpError& e) {
      return failed(e);
    }
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request_list.get());
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING,
                     settings.accept_encoding.empty() ? nullptr : settings.accept_encoding.c_str());
    if (post) {
      post_body = *post;
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(post_body.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, post_body.data());
    } else {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    promise = std::promise<std::string>();
    std::future<std::string> answer = promise.get_future();
    {
      const std::lock_guard lock(mutex);
      busy = true;
    }
    engine->start(job);
    // A stop from any thread ends the request at once; registered after the start, so that a
    // stop already requested ends this request and not the one before.
    if (stop.stop_possible()) cut.emplace(stop, [this] { engine->stop(job); });
    return answer;
  }

  // The request's outcome as the callers see it; reads the handle (out of the multi handle).
  std::string outcome(CURLcode result, JobEnd end) {
    if (end == JobEnd::Stopped) throw HttpError(kStopped, 0, HttpFailure::Other);
    if (end == JobEnd::ReadTimeout)
      throw HttpError(
          "Read timed out: no data for " + std::to_string(settings.read_timeout_ms) + " ms", 0,
          HttpFailure::TimedOut);
    if (result != CURLE_OK) {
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
    if (status < 200 || status > 299) {
      std::string line = headers.empty() ? "HTTP status " + std::to_string(status) : headers[0];
      throw HttpError(line, status, HttpFailure::Status);
    }
    return std::move(body);
  }

  // On the engine's thread, once the handle is out of the multi handle.
  void on_done(CURLcode result, JobEnd end) {
    std::exception_ptr error;
    std::string out;
    try {
      out = outcome(result, end);
    } catch (...) {
      error = std::current_exception();
    }
    // libcurl keeps pointers to these, not copies; they go with the request.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
    request_list.reset();
    sink = nullptr;
    std::promise<std::string> told = std::move(promise);
    {
      // The client may be gone as soon as this is released.
      const std::lock_guard lock(mutex);
      busy = false;
      idle.notify_all();
    }
    if (error)
      told.set_exception(error);
    else
      told.set_value(std::move(out));
  }
};

HttpClient::HttpClient(HttpSettings settings)
    : impl_(std::make_unique<Impl>(std::move(settings))) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
HttpClient::~HttpClient() = default;

std::string HttpClient::get(const std::string& url) {
  return impl_->start(url, nullptr, nullptr).get();
}

std::future<std::string> HttpClient::start_get(const std::string& url) {
  return impl_->start(url, nullptr, nullptr);
}

void HttpClient::get_to_file(const std::string& url, const std::filesystem::path& file) {
  const int fd = common::open_regular_for_writing(file);
  if (fd < 0) throw HttpError("Cannot create " + file.string(), 0, HttpFailure::Other);
  try {
    impl_
        ->start(url, nullptr, [fd](std::string_view bytes) { return common::write_all(fd, bytes); })
        .get();
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) throw HttpError("Cannot write " + file.string(), 0, HttpFailure::Other);
}

std::string HttpClient::post(const std::string& url, const std::string& body) {
  return impl_->start(url, &body, nullptr).get();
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

void HttpClient::set_accept_encoding(const std::string& encodings) {
  impl_->settings.accept_encoding = encodings;
}

void HttpClient::set_request_headers(std::vector<std::string> lines) {
  impl_->extra_headers = std::move(lines);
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
  std::vector<std::string> out;
  if (!impl_->easy) return out;
  curl_slist* list = nullptr;
  if (curl_easy_getinfo(impl_->easy, CURLINFO_COOKIELIST, &list) != CURLE_OK) return out;
  for (curl_slist* p = list; p; p = p->next) out.emplace_back(p->data);
  curl_slist_free_all(list);
  return out;
}

}  // namespace net
