#pragma once
// One HTTP client: what the programs' Indy clients offered, over one libcurl easy handle of the
// client's own (its settings and cookies) that the process's network engine runs (engine.h),
// sharing its connections. Blocking calls throw HttpError on every failure; start_get runs a
// request while the caller goes on.
#include <cstddef>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace net {

// What kind of failure ended a request, so that callers can tell the user in their words.
enum class HttpFailure {
  TimedOut,     // no connection, no data or too little data in time, or the whole-request ceiling
  Refused,      // nothing to connect to: refused, unreachable, unknown host
  Certificate,  // the server's certificate was refused, or the CA file cannot be used
  Status,       // an answer other than 2xx; `status` holds it
  TooLarge,     // the body passed the cap
  Protocol,     // a broken or cut-off answer, a refused or looping redirect, a failed handshake
  Other,        // local: the target file, memory, libcurl itself
};

struct HttpError : std::runtime_error {
  // message: the status line ("HTTP/1.1 401 Unauthorized") or the transport error text.
  HttpError(const std::string& message, long status)
      : HttpError(message, status, status != 0 ? HttpFailure::Status : HttpFailure::Other) {}
  HttpError(const std::string& message, long status, HttpFailure kind)
      : std::runtime_error(message), status(status), kind(kind) {}
  long status;  // HTTP status, 0 for transport failures (refused, time-out, TLS, cap)
  HttpFailure kind;
};

// A server that keeps a request alive with a byte now and then never trips the read time-out:
// averaging less than this over a read time-out ends the request.
inline constexpr long kMinBytesPerSecond = 128;
// The longest any request may take, redirects included: far above what a large answer needs
// on a slow link, so it only ends what would otherwise never end.
inline constexpr long kRequestCeilingMs = 5 * 60 * 1000;

struct HttpSettings {
  long read_timeout_ms = 15000;  // no data for this long ends the request
  long connect_timeout_ms = 15000;
  long min_bytes_per_s = kMinBytesPerSecond;  // over a read time-out; 0: no floor
  long total_timeout_ms = kRequestCeilingMs;  // the whole request; 0: no limit
  bool follow_redirects = true;               // at most 10, only to http/https
  bool allow_https = true;                    // false: the client speaks plain HTTP only
  std::string user_agent;
  std::string accept = "text/html, */*";
  std::string content_type = "text/html";
  // Compressed answers accepted ("gzip, deflate") and decoded; empty: none asked for.
  std::string accept_encoding;
  std::string ca_file;  // extra CA file (PEM) besides the system store
  std::size_t max_body = 32u << 20;
};

class HttpClient {
 public:
  explicit HttpClient(HttpSettings settings);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Response body of a GET.
  std::string get(const std::string& url);
  // GET into a file (created or truncated); on failure the file holds what arrived.
  void get_to_file(const std::string& url, const std::filesystem::path& file);
  // POST of `body` with the current request content type; response body.
  std::string post(const std::string& url, const std::string& body);
  // Starts a GET and returns at once: the future gives the body or throws HttpError. The
  // client takes its next request once this one is done; destroying it stops the request.
  std::future<std::string> start_get(const std::string& url);

  // Header lines ("If-None-Match: \"x\"") sent with every later request besides the client's
  // own, until set again. A request whose lines hold a CR or LF fails without being sent.
  void set_request_headers(std::vector<std::string> lines);

  void set_content_type(const std::string& content_type);
  // The compressed encodings later requests accept ("gzip, deflate"); empty: none.
  void set_accept_encoding(const std::string& encodings);
  // A stop request through `stop` ends the request under way at once and refuses later ones
  // (HttpFailure::Other, "Request stopped"). For a client that works on a thread of its own.
  void set_stop(std::stop_token stop);
  const HttpSettings& settings() const;
  // Header lines of the last response (after redirects), without CR LF, status line first.
  const std::vector<std::string>& response_headers() const;
  // Cookies the client holds, in libcurl's Netscape format lines (for tests).
  std::vector<std::string> cookies() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace net
