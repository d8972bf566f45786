// One program run as far as its data files go, in a process of its own so that a test can kill
// it (kill -9), drop its rights, or give it a disk that is full:
//
//   fault_writer save-new|save-loaded ripplecast|heatlist FOLDER [options]
//
// It loads every data file of the program with the program's own loaders, then saves the
// "new" data set (save-new) or what it loaded (save-loaded) with the program's own savers, in
// the order the window saves them. Output: JSON lines on stdout.
//   --wait          after loading, print {"loaded":...} and wait for a line on stdin
//   --as-nobody     when root, run as user and group 65534 (folder permissions then hold)
//   --disk-full SRC BIG
//                   FOLDER becomes a small disk of its own (a tmpfs in a private mount
//                   namespace; where that is not permitted, a file size limit) seeded with the
//                   files of SRC; the new data set has a large BIG. The verdicts are printed,
//                   since only this process sees that disk.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fault_data.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

bool write_text(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// A private tmpfs at `folder`, or (not permitted here) a limit on the size of written files.
std::string make_small_disk(const fs::path& folder) {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  bool own_namespace = ::unshare(CLONE_NEWNS) == 0;
  if (!own_namespace && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
    // Unprivileged: be root inside a user namespace of our own.
    own_namespace = write_text("/proc/self/setgroups", "deny") &&
                    write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
                    write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  }
  if (own_namespace && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
      ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") == 0)
    return "tmpfs";
  const rlimit limit{200u << 10, 200u << 10};
  ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
  ::setrlimit(RLIMIT_FSIZE, &limit);
  return "file size limit";
}

json list_of(const std::vector<std::string>& v) {
  json out = json::array();
  for (const auto& s : v) out.push_back(s);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 4) {
    std::cerr << "usage: fault_writer save-new|save-loaded ripplecast|heatlist FOLDER [options]\n";
    return 2;
  }
  const std::string mode = argv[1];
  const std::string program = argv[2];
  const fs::path folder = argv[3];
  bool wait = false, as_nobody = false;
  std::string seed, big, disk;
  for (int i = 4; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--wait") wait = true;
    if (a == "--as-nobody") as_nobody = true;
    if (a == "--disk-full" && i + 2 < argc) {
      seed = argv[++i];
      big = argv[++i];
    }
  }
  if (!seed.empty()) {
    disk = make_small_disk(folder);
    for (const auto& e : fs::directory_iterator(seed))
      fs::copy_file(e.path(), folder / e.path().filename(), fs::copy_options::overwrite_existing);
  }
  if (as_nobody && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 3;

  const faults::Data fresh = faults::make_data(true, big);
  const common::DeploySettings settings = faults::deploy();
  gui::KeychainStore store(QStringLiteral("RHFaultTest"), 2000);
  std::vector<std::string> load_errors, messages;
  json statuses = json::array();

  if (program == "ripplecast") {
    ripplecast::AccountSettings account(folder, settings, store);
    ripplecast::Account loaded = account.load(load_errors);
    account.secrets().read_now();
    loaded.token_secret = account.token_secret().value();
    loaded.password = account.password().value();
    std::vector<ripplecast::KeywordRow> rows;
    std::string list_error;
    const bool list_readable = common::may_write_back(
        ripplecast::Load_List(folder / ripplecast::kKeywordListFile, rows, list_error));
    if (!list_readable) load_errors.push_back(list_error);
    if (wait) {
      std::cout << json{{"loaded", true}, {"load_errors", list_of(load_errors)}}.dump()
                << std::endl;
      std::string go;
      std::getline(std::cin, go);
    }
    const bool keep = mode == "save-loaded";
    const gui::SecretsSaved saved = account.save(keep ? loaded : fresh.account);
    messages = saved.errors;
    if (!saved.notice.empty()) messages.push_back(saved.notice);
    if (list_readable) {
      try {
        ripplecast::Save_List(folder / ripplecast::kKeywordListFile, keep ? rows : fresh.keywords);
      } catch (const std::exception& e) {
        messages.emplace_back(e.what());
      }
    }
  } else {
    heatlist::HeatLists lists;
    const heatlist::ListStatuses st = heatlist::load_lists(folder, lists);
    for (const auto s : st)
      statuses.push_back(s == heatlist::ListFileStatus::Loaded    ? "loaded"
                         : s == heatlist::ListFileStatus::Missing ? "missing"
                                                                  : "unreadable");
    if (wait) {
      std::cout << json{{"loaded", true}, {"statuses", statuses}}.dump() << std::endl;
      std::string go;
      std::getline(std::cin, go);
    }
    messages = heatlist::save_lists(folder, mode == "save-loaded" ? lists : fresh.lists,
                                    heatlist::writable_pages(st));
  }

  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  json out{{"messages", list_of(messages)},
           {"load_errors", list_of(load_errors)},
           {"statuses", statuses},
           {"max_rss_kb", usage.ru_maxrss}};
  if (!seed.empty()) {
    out["disk"] = disk;
    json v = json::object();
    for (const auto& [name, verdict] :
         faults::verdicts(folder, program == "ripplecast" ? faults::ripplecast_files()
                                                          : faults::heatlist_files()))
      v[name] = verdict;
    out["verdicts"] = v;
    out["temporary"] = list_of(faults::temporary_files(folder));
  }
  std::cout << out.dump() << std::endl;
  return 0;
}
