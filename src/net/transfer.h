#pragma once
// One libcurl easy handle and its requests: the work behind HttpClient, done in the network
// helper process (net_helper_main.cpp), which keeps one Transfer per client while it runs.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"

namespace net {

// Takes the body's bytes as they arrive; false ends the request as a write failure.
using BodySink = std::function<bool(std::string_view)>;

inline constexpr char kStopped[] = "Request stopped";
inline constexpr char kWriteFailed[] = "Failed writing received data to disk/application";

class Transfer {
 public:
  explicit Transfer(HttpSettings settings);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Runs one request (a POST of *post_body, or a GET) to its end with the request's content type
  // and further header lines; throws HttpError on every failure. When cancel_fd (or -1) becomes
  // readable the request ends as stopped.
  void perform(const std::string& url, const std::string* post_body,
               const std::string& content_type, const std::vector<std::string>& headers,
               const BodySink& body, int cancel_fd);
  // Header lines of the last response (after redirects), status line first.
  const std::vector<std::string>& response_headers() const;
  // The cookies held, in libcurl's Netscape format lines; add_cookies takes such lines.
  std::vector<std::string> cookies() const;
  void add_cookies(const std::vector<std::string>& lines);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace net
