#include "common/program_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

namespace common {

namespace fs = std::filesystem;

namespace {

bool can_write(const fs::path& folder) {
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

[[noreturn]] void fail(const fs::path& folder, const std::string& reason) {
  throw ProgramFolderError(std::string(kNoDataFolderMessage) + "\n" + folder.string() + ": " +
                           reason);
}

// Anything standing at the path counts, so that an unreadable file is reported by its reader
// instead of being passed over for another one.
bool present(const fs::path& file) {
  std::error_code ec;
  const fs::file_status s = fs::symlink_status(file, ec);
  if (ec) return ec != std::errc::no_such_file_or_directory;
  return s.type() != fs::file_type::not_found;
}

fs::path first_present(const fs::path& own, const fs::path& packaged) {
  if (present(own) || !present(packaged)) return own;
  return packaged;
}

// <prefix>/bin of a prefix that carries this program's package folder.
std::optional<fs::path> package_folder_of(const fs::path& executable_folder,
                                          const std::string& program) {
  if (executable_folder.filename() != "bin") return std::nullopt;
  const fs::path share = executable_folder.parent_path() / "share" / program;
  std::error_code ec;
  if (!fs::is_directory(share, ec)) return std::nullopt;
  return share;
}

// An absolute path from the environment; relative values are invalid there and ignored.
std::optional<fs::path> absolute_or_none(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  fs::path p(*value);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

// Creates the missing folders of path from the top down, each private to the user.
void make_folders(const fs::path& folder) {
  std::vector<fs::path> missing;
  for (fs::path p = folder; !p.empty() && !present(p); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) fail(*it, std::strerror(errno));
}

}  // namespace

ProgramFolder decide_program_folder(const ProgramPlace& place) {
  const auto writable = place.writable ? place.writable : can_write;
  const fs::path& exe = place.executable_folder;
  const std::optional<fs::path> packaged = package_folder_of(exe, place.program);

  ProgramFolder out;
  if (!packaged && writable(exe)) {
    out.kind = CopyKind::Portable;
    out.folder = exe;
    out.deploy_file = exe / "deploy.ini";
    out.profile_file = exe / "init.tbx";
    return out;
  }

  out.kind = CopyKind::Installed;
  // A read-only portable folder still holds what its distributor put in it.
  out.package_folder = packaged ? *packaged : exe;
  fs::path base;
  if (auto xdg = absolute_or_none(place.xdg_data_home)) {
    base = *xdg;
  } else if (auto home = absolute_or_none(place.home)) {
    base = *home / ".local" / "share";
  } else {
    fail("$XDG_DATA_HOME", "neither it nor the home folder is set");
  }
  out.folder = base / place.program;
  make_folders(out.folder);
  std::error_code ec;
  if (!fs::is_directory(out.folder, ec)) fail(out.folder, std::strerror(ENOTDIR));
  if (!writable(out.folder)) fail(out.folder, std::strerror(EACCES));
  out.deploy_file = first_present(out.folder / "deploy.ini", out.package_folder / "deploy.ini");
  out.profile_file = first_present(out.folder / "init.tbx", out.package_folder / "init.tbx");
  return out;
}

std::optional<std::string> missing_distribution_files(const ProgramFolder& place) {
  if (place.kind != CopyKind::Installed) return std::nullopt;
  for (const fs::path& folder : {place.folder, place.package_folder})
    for (const char* name : {"deploy.ini", "init.tbx"})
      if (present(folder / name)) return std::nullopt;
  return "deploy.ini と init.tbx が見つかりません（探したフォルダ: " + place.folder.string() +
         "、" + place.package_folder.string() + "）";
}

ProgramFolder program_folder(const fs::path& executable_folder, const std::string& program) {
  ProgramPlace place;
  place.executable_folder = executable_folder;
  place.program = program;
  if (const char* v = std::getenv("XDG_DATA_HOME")) place.xdg_data_home = v;
  if (const char* v = std::getenv("HOME"); v && *v) {
    place.home = v;
  } else {
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
      place.home = found->pw_dir;
  }
  return decide_program_folder(place);
}

}  // namespace common
