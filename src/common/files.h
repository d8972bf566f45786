#pragma once
// Whole-file reads and crash-safe writes: data files are written to a temporary file in the
// same folder and renamed over the old one, so a crash never leaves half a file.
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace common {

struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Larger data files are refused: none of the programs' files comes near it, and one that did
// would be held in memory whole.
inline constexpr std::size_t kMaxReadSize = 64u << 20;

// Whole content as bytes; throws FileError naming the file when it cannot be opened or read,
// is not a regular file (a pipe or device would block or never end) or is larger than max_size.
std::string read_file(const std::filesystem::path& path, std::size_t max_size = kMaxReadSize);
// The message of that FileError: the file name followed by "を読み込めません" (UTF-8).
std::string cannot_read_message(const std::filesystem::path& path);
// Writes bytes to path.tmp-XXXX in the same folder, flushes, renames over path. Throws
// FileError (message: the file name followed by "に書き込めません" in UTF-8) on failure; the old
// file is then untouched.
void write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Writes all of bytes to fd, going on after interrupted and partial writes; false on an error.
bool write_all(int fd, std::string_view bytes);

// A file written where it stands, for transient files only (no rename, so a crash may leave
// part of it): opens path for writing, created if missing, emptied if not empty, and only if it
// is a regular file (a pipe of that name is not waited on). The descriptor, or -1.
int open_regular_for_writing(const std::filesystem::path& path);
// Writes bytes into path that way; false when it cannot be opened, written or closed.
bool write_file_in_place(const std::filesystem::path& path, std::string_view bytes);

}  // namespace common
