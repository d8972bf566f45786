// The network helper: carries out the HTTP requests of one program process, which starts it
// when it needs it (net_helper.cpp). The program keeps neither libcurl nor TLS in its own
// memory; the helper ends when it has had nothing to do for a while and is started again at
// the next request. fd 3 is the control socket: a datagram per client's channel, with the
// channel's socket attached; a channel carries its client's requests one after another.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "net/transfer.h"
#include "net/wire.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kControl = 3;
// How long the helper waits for more work before it ends.
constexpr auto kIdle = std::chrono::milliseconds(1000);

std::atomic<int> active{0};  // requests under way
std::atomic<Clock::rep> last_work{Clock::now().time_since_epoch().count()};

// One client's channel: its requests one after another, with one handle (its connection and
// cookies) for as long as the channel is open.
void serve(int channel) {
  std::unique_ptr<net::Transfer> transfer;
  for (;;) {
    char type = 0;
    std::string payload;
    net::wire::Request request;
    if (!net::wire::read_frame(channel, type, payload) || type != net::wire::kRequest ||
        !net::wire::decode(payload, request))
      return;
    ++active;
    struct Done {
      ~Done() {
        last_work = Clock::now().time_since_epoch().count();
        --active;
      }
    } done;
    if (!net::wire::write_frame(channel, net::wire::kAccepted, {})) return;
    net::wire::Outcome outcome;
    bool ok = false;
    try {
      if (!transfer) {
        transfer = std::make_unique<net::Transfer>(request.settings);
        transfer->add_cookies(request.cookies);
      }
      const net::BodySink body = [channel](std::string_view bytes) {
        return net::wire::write_frame(channel, net::wire::kBody, bytes);
      };
      transfer->perform(request.url, request.post ? &request.body : nullptr,
                        request.settings.content_type, request.settings.headers, body, channel);
      ok = true;
    } catch (const net::HttpError& e) {
      outcome.message = e.what();
      outcome.status = e.status;
      outcome.kind = e.kind;
    } catch (const std::exception& e) {
      outcome.message = e.what();
    }
    if (transfer) {
      outcome.headers = transfer->response_headers();
      outcome.cookies = transfer->cookies();
    }
    if (!net::wire::write_frame(channel, ok ? net::wire::kDone : net::wire::kFailed,
                                net::wire::encode(outcome)))
      return;
  }
}

// The next control datagram; false when the program has gone.
bool take_control() {
  char data[16];
  char space[CMSG_SPACE(sizeof(int))];
  iovec iov{data, sizeof data};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = space;
  msg.msg_controllen = sizeof space;
  ssize_t n;
  do n = ::recvmsg(kControl, &msg, MSG_CMSG_CLOEXEC);
  while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  int channel = -1;
  for (cmsghdr* h = CMSG_FIRSTHDR(&msg); h; h = CMSG_NXTHDR(&msg, h))
    if (h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_RIGHTS &&
        h->cmsg_len == CMSG_LEN(sizeof(int)))
      std::memcpy(&channel, CMSG_DATA(h), sizeof(int));
  if (data[0] == net::wire::kChannel && channel >= 0) {
    std::thread([channel] {
      serve(channel);
      ::close(channel);
    }).detach();
  } else if (channel >= 0) {
    ::close(channel);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], net::wire::kProtocol) != 0) {
    std::fprintf(stderr, "rh-net-helper: started by a program of another version\n");
    return 2;
  }
  // Nothing of the program's stays open here but the control socket (a lock file the program
  // holds must go with the program).
  ::close_range(kControl + 1, ~0U, 0);
  ::signal(SIGPIPE, SIG_IGN);
  for (;;) {
    pollfd p{kControl, POLLIN, 0};
    const int ready = ::poll(&p, 1, 100);
    if (ready > 0) {
      if (!take_control()) break;
      continue;
    }
    // Open channels do not keep it: their clients open new ones when theirs has gone.
    const auto idle = Clock::now() - Clock::time_point(Clock::duration(last_work.load()));
    if (active == 0 && idle >= kIdle) break;
  }
  // Threads may still be at work for a program that has gone; nothing of theirs needs to end.
  ::_exit(0);
}
