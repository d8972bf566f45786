#pragma once
// The memory of a program as the user's system counts it: the resident memory of its process and
// of every descendant (Qt WebEngine's zygote, renderers and utility processes), read from /proc.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace bench {

// The text of a file of /proc; empty when it cannot be read, as when its process has just ended
// (a stream would throw then).
inline std::string read_proc_file(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(fd);
  return text;
}

struct TreeProcess {
  pid_t pid = 0;
  long rss_kb = 0;
  long anon_kb = 0;   // of which anonymous (heaps)
  long file_kb = 0;   // of which mapped files (code and data of the libraries)
  long shmem_kb = 0;  // of which shared memory
  std::string kind;   // Chromium's "--type=" of a QtWebEngineProcess, else the command's name
};

// `root` and all its descendants.
inline std::vector<TreeProcess> process_tree(pid_t root) {
  namespace fs = std::filesystem;
  std::map<pid_t, pid_t> parent;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string text = read_proc_file(entry.path() / "stat");
    const auto name_end = text.rfind(')');
    if (name_end == std::string::npos) continue;
    std::istringstream rest(text.substr(name_end + 1));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    parent[static_cast<pid_t>(std::stol(name))] = ppid;
  }
  std::vector<TreeProcess> out;
  for (const auto& [pid, ppid] : parent) {
    bool ours = false;
    for (pid_t p = pid; p > 1; p = parent.count(p) ? parent[p] : 0)
      if (p == root) {
        ours = true;
        break;
      }
    if (!ours) continue;
    TreeProcess t;
    t.pid = pid;
    const std::string dir = "/proc/" + std::to_string(pid);
    std::istringstream status(read_proc_file(dir + "/status"));
    for (std::string line; std::getline(status, line);) {
      const auto value = [&line](const char* key, long& to) {
        const std::size_t n = std::char_traits<char>::length(key);
        if (line.compare(0, n, key) == 0) to = std::strtol(line.c_str() + n, nullptr, 10);
      };
      value("VmRSS:", t.rss_kb);
      value("RssAnon:", t.anon_kb);
      value("RssFile:", t.file_kb);
      value("RssShmem:", t.shmem_kb);
    }
    // Chromium's processes rewrite their command line into one string, words and all.
    const std::string args = read_proc_file(dir + "/cmdline");
    if (const auto type = args.find("--type="); type != std::string::npos) {
      t.kind = args.substr(type + 7, args.find_first_of(std::string(" \0", 2), type) - type - 7);
    } else {
      t.kind = fs::path(args.substr(0, args.find_first_of(std::string(" \0", 2)))).filename();
    }
    out.push_back(t);
  }
  return out;
}

// Resident memory of `root` and of all its descendants, in kB.
inline long tree_rss_kb(pid_t root) {
  long total = 0;
  for (const TreeProcess& p : process_tree(root)) total += p.rss_kb;
  return total;
}

}  // namespace bench
