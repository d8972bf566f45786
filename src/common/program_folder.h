#pragma once
// Where a copy of a program keeps its data files.
//
// A portable copy (a folder handed out with the executable) keeps them beside the executable.
// An installed copy (the executable's folder is not writable, or the executable sits in
// <prefix>/bin of a prefix that has <prefix>/share/<program>/) keeps each user's files in
// $XDG_DATA_HOME/<program>/ (default ~/.local/share/<program>/), made at first start with mode
// 0700. There deploy.ini and init.tbx are read from the user's folder when present, else from the
// read-only package folder (<prefix>/share/<program>/, or the executable's folder itself).
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace common {

// Shown when the user's folder of an installed copy cannot be made or used (UTF-8); the folder and
// the reason follow on the next line.
inline constexpr const char* kNoDataFolderMessage =
    "データファイルを置くフォルダを使用できないため起動できません.";

enum class CopyKind { Portable, Installed };

struct ProgramFolder {
  CopyKind kind = CopyKind::Portable;
  // Data files, tmp/, the updater and the companion's marker files; the working folder.
  std::filesystem::path folder;
  std::filesystem::path deploy_file;   // the deploy.ini to read
  std::filesystem::path profile_file;  // the init.tbx to read
  // Installed copy: the read-only folder of a distributor's deploy.ini and init.tbx.
  std::filesystem::path package_folder;
};

// Neither place can be used; what() is kNoDataFolderMessage, a line break, folder and reason.
struct ProgramFolderError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What the decision looks at.
struct ProgramPlace {
  std::filesystem::path executable_folder;   // the running executable's real folder
  std::string program;                       // "ripplecast" or "heatlist": the folders' name
  std::optional<std::string> xdg_data_home;  // $XDG_DATA_HOME, when set
  std::optional<std::string> home;           // $HOME, else the account's home folder
  // Whether the program may create files in a folder; access(2) unless a test says otherwise.
  std::function<bool(const std::filesystem::path&)> writable{};
};

// The program folder of this copy. An installed copy's user folder is created when missing.
// Throws ProgramFolderError when an installed copy's user folder cannot be made or used.
ProgramFolder decide_program_folder(const ProgramPlace& place);

// An installed copy that finds neither deploy.ini nor init.tbx, in its user folder or in its
// package folder (nothing at all stands at the four paths): the line naming both files and both
// folders (UTF-8), shown under the profile message before the program ends. Nothing for a
// portable copy, or when either file stands in either folder (a profile that is there but fails
// is the gate's to report).
std::optional<std::string> missing_distribution_files(const ProgramFolder& place);

// The same for the running process, from its environment.
ProgramFolder program_folder(const std::filesystem::path& executable_folder,
                             const std::string& program);

}  // namespace common
