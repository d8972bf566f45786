#include "net/http_client.h"

#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string_view>

#include "common/files.h"
#include "net/net_helper.h"
#include "net/transfer.h"
#include "net/wire.h"

namespace net {

// The requests are carried out by the network helper, over a channel of this client's own that
// stays open between requests (the helper keeps the client's handle, and with it its connection
// and cookies, for as long as the channel lives). The client keeps what a caller may ask for
// afterwards, the last response's headers and the cookies, and hands the helper its cookies
// whenever a channel is new: after the helper has ended for lack of work, another one is
// started at the next request.
struct HttpClient::Impl {
  HttpSettings settings;
  std::vector<std::string> headers;
  std::vector<std::string> jar;
  std::stop_token stop;
  int channel = -1;
  unsigned long helper = 0;  // the helper the channel goes to

  explicit Impl(HttpSettings s) : settings(std::move(s)) {}
  ~Impl() { drop(); }

  void drop() {
    if (channel >= 0) ::close(channel);
    channel = -1;
  }

  [[noreturn]] void stopped() const { throw HttpError(kStopped, 0, HttpFailure::Other); }
  [[noreturn]] static void fail(const std::string& why) {
    throw HttpError("Network helper: " + why, 0, HttpFailure::Other);
  }

  // Runs one request to its end; `body` takes the body as it arrives. Throws HttpError.
  void perform(const std::string& url, const std::string* post_body, const BodySink& body) {
    if (stop.stop_requested()) stopped();
    wire::Request request;
    request.settings = settings;
    request.post = post_body != nullptr;
    request.url = url;
    if (post_body) request.body = *post_body;
    headers.clear();
    // A channel whose helper has ended or is ending (for lack of work, or otherwise) never
    // gets an acceptance: the request, which was not carried out, goes on a new channel to a
    // new helper, twice at most.
    for (int attempt = 0;; ++attempt) {
      const bool fresh = channel < 0;
      if (fresh) {
        std::string error;
        channel = open_helper_channel(error, helper);
        if (channel < 0) fail(error);
      }
      request.cookies = fresh ? jar : std::vector<std::string>();
      const int fd = channel;
      // A stop from another thread cuts the channel; the helper sees it end and stops too.
      // The callback is gone before the channel is closed, so that it never cuts a socket
      // that has taken the number since.
      std::optional<std::stop_callback<std::function<void()>>> cut;
      cut.emplace(stop, [fd] { ::shutdown(fd, SHUT_RDWR); });
      const auto close_channel = [&] {
        cut.reset();
        drop();
      };
      char type = 0;
      std::string payload;
      const bool accepted = wire::write_frame(fd, wire::kRequest, wire::encode(request)) &&
                            wire::read_frame(fd, type, payload) && type == wire::kAccepted;
      if (!accepted) {
        close_channel();
        if (stop.stop_requested()) stopped();
        // That helper is ending; the next channel goes to a new one.
        helper_refused(helper);
        if (attempt < 2) continue;
        fail("the request was not taken");
      }
      for (;;) {
        if (!wire::read_frame(fd, type, payload)) {
          close_channel();
          if (stop.stop_requested()) stopped();
          fail("ended during the request");
        }
        if (type == wire::kBody) {
          if (!body(payload)) {
            close_channel();  // the helper sees the channel end and stops the transfer
            throw HttpError(kWriteFailed, 0, HttpFailure::Other);
          }
          continue;
        }
        wire::Outcome outcome;
        if ((type != wire::kDone && type != wire::kFailed) || !wire::decode(payload, outcome)) {
          close_channel();
          fail("broken answer");
        }
        headers = std::move(outcome.headers);
        jar = std::move(outcome.cookies);
        if (type == wire::kFailed) throw HttpError(outcome.message, outcome.status, outcome.kind);
        return;
      }
    }
  }
};

HttpClient::HttpClient(HttpSettings settings)
    : impl_(std::make_unique<Impl>(std::move(settings))) {}

HttpClient::~HttpClient() = default;

std::string HttpClient::get(const std::string& url) {
  std::string body;
  impl_->perform(url, nullptr, [&body](std::string_view bytes) {
    body.append(bytes);
    return true;
  });
  return body;
}

void HttpClient::get_to_file(const std::string& url, const std::filesystem::path& file) {
  const int fd = common::open_regular_for_writing(file);
  if (fd < 0) throw HttpError("Cannot create " + file.string(), 0, HttpFailure::Other);
  try {
    impl_->perform(url, nullptr,
                   [fd](std::string_view bytes) { return common::write_all(fd, bytes); });
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) throw HttpError("Cannot write " + file.string(), 0, HttpFailure::Other);
}

std::string HttpClient::post(const std::string& url, const std::string& body) {
  std::string response;
  impl_->perform(url, &body, [&response](std::string_view bytes) {
    response.append(bytes);
    return true;
  });
  return response;
}

void HttpClient::set_stop(std::stop_token stop) {
  impl_->stop = std::move(stop);
}

void HttpClient::set_content_type(const std::string& content_type) {
  impl_->settings.content_type = content_type;
}

void HttpClient::set_headers(std::vector<std::string> lines) {
  for (const std::string& line : lines) {
    const size_t colon = line.find(':');
    if (colon == 0 || colon == std::string::npos ||
        line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      throw std::invalid_argument("HTTP header line refused");
  }
  impl_->settings.headers = std::move(lines);
}

const HttpSettings& HttpClient::settings() const {
  return impl_->settings;
}

const std::vector<std::string>& HttpClient::response_headers() const {
  return impl_->headers;
}

std::vector<std::string> HttpClient::cookies() const {
  return impl_->jar;
}

}  // namespace net
