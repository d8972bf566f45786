/*
 * Finds and starts the helper program, and for each channel asked for hands it one end of a new
 * socket pair and the caller the other. One Link serves the whole process, its mutex covering the
 * control socket and the helper's number. A helper is started only when no control socket is held;
 * a failed send, or a refusal reported for the current helper, drops the socket so that another is
 * started.
 */
#include "net/net_helper.h"

#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "net/wire.h"

// Declared outside the namespaces, so that it names the C library's variable; the helper gets this
// environment.
extern char** environ;

namespace net {
namespace {

constexpr char kHelperName[] = "rh-net-helper";

bool is_executable_file(const std::string& path) {
  // stat follows symbolic links, so a link to a program counts. The regular file test keeps out
  // folders, which carry the execute bit too.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string executable_folder() {
  std::error_code ec;
  // The link names the running program whatever argv[0] or the working folder is. On failure the
  // empty result leaves out the places beside the executable.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

class Link {
 public:
  int open_channel(std::string& error, unsigned long& helper) {
    std::lock_guard lock(mutex_);
    // Two rounds: a send to a helper that has ended fails, and the second round starts a new one.
    // A failure to start ends the call at once.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (control_ < 0 && !start(error)) return -1;
      int pair[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        error = std::string("socketpair: ") + std::strerror(errno);
        return -1;
      }
      // Our copy of the sent end is closed either way: a message under way holds its own
      // reference, and a copy kept here would hide the helper's closing from the reader of
      // pair[0].
      const bool sent = send_control(wire::kChannel, pair[1], {});
      ::close(pair[1]);
      if (sent) {
        // Read under the lock, so the number belongs to the helper that was sent the channel.
        helper = generation_;
        return pair[0];
      }
      ::close(pair[0]);
      // The helper has ended since the last channel was opened: a new one takes this one.
      stopped();
    }
    error = "it does not take requests";
    return -1;
  }

  void refused(unsigned long helper) {
    std::lock_guard lock(mutex_);
    // Only the helper that refused: a newer one is left alone.
    if (helper == generation_) stopped();
  }

 private:
  bool start(std::string& error) {
    // Called with mutex_ held and control_ at -1, as it overwrites control_.
    std::string looked_at;
    const std::string path = helper_path(looked_at);
    if (path.empty()) {
      error = "not found; looked for " + looked_at;
      return false;
    }
    int pair[2];
    // SOCK_SEQPACKET keeps message borders, so each type byte arrives together with its own
    // descriptor, and the helper still sees when this end closes.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
      error = std::string("socketpair: ") + std::strerror(errno);
      return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 onto fd 3 clears close-on-exec there; everything else of this process closes.
    posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
    // argv takes pointers to writable characters, hence these copies, which must last until the
    // spawn returns.
    std::string arg0 = path;
    std::string protocol = wire::kProtocol;
    char* argv[] = {arg0.data(), protocol.data(), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
    // posix_spawn returns the error number itself and does not report through errno.
    if (rc != 0) {
      ::close(pair[0]);
      error = path + " cannot be started: " + std::strerror(rc);
      return false;
    }
    control_ = pair[0];
    // Counted only once a helper runs: the first is 1, and 0 stands for none.
    ++generation_;
    // Reaped when it ends, so that no finished helper lingers in the process table.
    std::thread([pid] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return true;
  }

  bool send_control(char type, int fd, const std::string& payload) {
    // The type byte makes the datagram at least one byte long; the helper takes an empty read for
    // the end of the program.
    std::string data(1, type);
    data += payload;
    iovec iov{data.data(), data.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    char space[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
      msg.msg_control = space;
      // CMSG_SPACE counts the padding and sizes the buffer; CMSG_LEN below does not, and the
      // helper compares against exactly that length.
      msg.msg_controllen = sizeof space;
      cmsghdr* h = CMSG_FIRSTHDR(&msg);
      h->cmsg_level = SOL_SOCKET;
      h->cmsg_type = SCM_RIGHTS;
      h->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(h), &fd, sizeof(int));
    }
    ssize_t n;
    // MSG_NOSIGNAL turns a send to an ended helper into an error here instead of a SIGPIPE, which
    // would by default end the program.
    do n = ::sendmsg(control_, &msg, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(data.size());
  }

  void stopped() {
    // Called with mutex_ held. Closing tells a helper still running that no more channels come,
    // and -1 makes the next open_channel start another.
    if (control_ >= 0) ::close(control_);
    control_ = -1;
  }

  std::mutex mutex_;
  int control_ = -1;
  unsigned long generation_ = 0;  // the number of the helper control_ speaks to
};

Link& link() {
  // Kept to the end of the process: clients may be destroyed during exit.
  static Link* l = new Link;
  return *l;
}

}  // namespace

std::string helper_path(std::string& looked_at) {
  std::vector<std::string> candidates;
  // A set variable shuts out the other places, even when the file it names cannot be run.
  if (const char* named = std::getenv("RH_NET_HELPER"); named && *named) {
    candidates.push_back(named);
  } else {
    const std::string exe = executable_folder();
    if (!exe.empty()) {
      candidates.push_back(exe + "/" + kHelperName);
#ifdef RH_NET_HELPER_INSTALLED
      candidates.push_back(exe + "/" RH_NET_HELPER_INSTALLED "/" + kHelperName);
#endif
      // An installed program never runs code from the build tree.
      if (exe.rfind(RH_BUILD_TREE "/", 0) == 0) candidates.push_back(RH_NET_HELPER_BUILT);
    }
  }
  looked_at.clear();
  for (const std::string& c : candidates) {
    if (is_executable_file(c)) return c;
    // Collects the places passed over, in the order tried, for the "not found" message of start.
    looked_at += (looked_at.empty() ? "" : ", ") + c;
  }
  return {};
}

int open_helper_channel(std::string& error, unsigned long& helper) {
  // The caller owns the returned descriptor and keeps the number for helper_refused.
  return link().open_channel(error, helper);
}

void helper_refused(unsigned long helper) {
  link().refused(helper);
}

}  // namespace net
