#pragma once
// Data files read once at start and written back at exit. One that is there but cannot be read
// (no permission, a folder, pipe or dangling link in its place, a read error) is left alone at
// exit, so that what it holds is not lost; a missing one is simply written.
#include <filesystem>
#include <string>

namespace common {

enum class FileStatus {
  Missing,     // nothing at the path
  Loaded,      // read whole
  Unreadable,  // something is there that could not be read
};

// Whether a file read at start may be written at exit.
constexpr bool may_write_back(FileStatus status) {
  return status != FileStatus::Unreadable;
}

struct DataFile {
  FileStatus status = FileStatus::Missing;
  std::string bytes;  // Loaded: the whole content
  std::string error;  // Unreadable: why, naming the file (UTF-8), as FileError says it
};

// Reads the file at `path`. Only a regular file is opened: opening a pipe of that name would
// wait for a writer.
DataFile read_data_file(const std::filesystem::path& path);

}  // namespace common
