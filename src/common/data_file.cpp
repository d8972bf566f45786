#include "common/data_file.h"

#include <system_error>

#include "common/files.h"

namespace common {

DataFile read_data_file(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  DataFile file;
  std::error_code ec;
  // Anything at the path counts, a link to nowhere too: it is not replaced unseen.
  if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return file;
  file.status = FileStatus::Unreadable;
  const fs::file_status target = fs::status(path, ec);
  if (ec || target.type() != fs::file_type::regular) {
    file.error = cannot_read_message(path);
    return file;
  }
  try {
    file.bytes = read_file(path);
  } catch (const FileError& e) {
    file.error = e.what();
    return file;
  }
  file.status = FileStatus::Loaded;
  return file;
}

}  // namespace common
