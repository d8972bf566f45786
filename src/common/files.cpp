#include "common/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>

namespace common {

namespace {

const char kCannotWrite[] =
    "\xE3\x81\xAB\xE6\x9B\xB8\xE3\x81\x8D\xE8\xBE\xBC\xE3\x82\x81"
    "\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93";  // に書き込めません
const char kCannotRead[] =
    "\xE3\x82\x92\xE8\xAA\xAD\xE3\x81\xBF\xE8\xBE\xBC\xE3\x82\x81"
    "\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93";  // を読み込めません

[[noreturn]] void fail_write(const std::filesystem::path& path) {
  throw FileError(path.string() + kCannotWrite);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now; false when close reports a (delayed write) error.
  bool close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

std::string random_suffix() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 gen{std::random_device{}()};
  std::uniform_int_distribution<int> pick(0, sizeof kChars - 2);
  std::string s;
  for (int i = 0; i < 6; ++i) s.push_back(kChars[pick(gen)]);
  return s;
}

}  // namespace

std::string cannot_read_message(const std::filesystem::path& path) {
  return path.string() + kCannotRead;
}

std::string read_file(const std::filesystem::path& path, std::size_t max_size) {
  // O_NONBLOCK: opening a pipe must not wait for a writer; it is refused below.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) throw FileError(path.string() + kCannotRead);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uintmax_t>(st.st_size) > max_size)
    throw FileError(path.string() + kCannotRead);
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError(path.string() + kCannotRead);
    }
    // The file may grow while it is read.
    if (static_cast<size_t>(n) > max_size - out.size())
      throw FileError(path.string() + kCannotRead);
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

void write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  // A directory in the way would make rename fail anyway; refuse before creating anything.
  struct stat target {};
  bool exists = ::stat(path.c_str(), &target) == 0;
  if (exists && S_ISDIR(target.st_mode)) fail_write(path);

  std::filesystem::path tmp;
  int raw = -1;
  for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
    tmp = path;
    tmp += ".tmp-" + random_suffix();
    // 0666 lets the umask decide the mode, as for a file created directly.
    raw = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (raw < 0 && errno != EEXIST) break;
  }
  if (raw < 0) fail_write(path);
  Fd fd(raw);
  auto discard = [&] { ::unlink(tmp.c_str()); };
  // Keep the permissions of the file being replaced.
  if (exists) (void)::fchmod(fd.get(), target.st_mode & 07777);
  if (!write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0 || !fd.close()) {
    discard();
    fail_write(path);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    discard();
    fail_write(path);
  }
  // Make the rename itself durable.
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) (void)::fsync(dir.get());
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

int open_regular_for_writing(const std::filesystem::path& path) {
  // O_NONBLOCK: a pipe of that name must not wait for a reader; only a regular file is written.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return -1;
  struct stat st {};
  // An empty file is left as it is: on ext4 a truncation to zero makes the close write the file
  // out to the disk at once, which for a file read back and deleted a moment later costs more
  // than the rest of its life.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      (st.st_size != 0 && ::ftruncate(fd, 0) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool write_file_in_place(const std::filesystem::path& path, std::string_view bytes) {
  Fd fd(open_regular_for_writing(path));
  if (fd.get() < 0) return false;
  if (!write_all(fd.get(), bytes)) return false;
  return fd.close();
}

}  // namespace common
