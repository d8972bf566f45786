#pragma once
// Whole-file reads and crash-safe writes: data files are written to a temporary file in the
// same folder and renamed over the old one, so a crash never leaves half a file.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace common {

struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Whole content as bytes; throws FileError naming the file when it cannot be opened or read.
std::string read_file(const std::filesystem::path& path);
// The message of that FileError: the file name followed by "を読み込めません" (UTF-8).
std::string cannot_read_message(const std::filesystem::path& path);
// Writes bytes to path.tmp-XXXX in the same folder, flushes, renames over path. Throws
// FileError (message: the file name followed by "に書き込めません" in UTF-8) on failure; the old
// file is then untouched.
void write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

}  // namespace common
