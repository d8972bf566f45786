/*
 * Answers the help and version options from a fixed record per program, writing to the given
 * stream. The scan returns an exit code once an option has been answered, or nullopt when the
 * caller should go on starting the program.
 */
#include "common/command_line.h"

#include <cstdio>
#include <string_view>

#include "common/maker.h"

namespace common {

// A const object at namespace scope is private to its source file by default; the extern
// declaration in the included header is what lets others link to this one.
const ProgramHelp kRipplecastHelp{
    "ripplecast", kRipplecastVersion,
    "ミルテオ　リプルキャスト (Ripplecast) extracts trend keywords from twenty Japanese ranking\n"
    "and buzzword feeds, ranks them by how many titles they occur in, and carries a small\n"
    "Twitter client."};
const ProgramHelp kHeatlistHelp{
    "heatlist", kHeatlistVersion,
    "ヒートリスト「フレアボード」 (Heatlist) collects a hot-trends page and eight search-ranking\n"
    "feeds into nine tabs and keeps them between runs."};

namespace {

void print_version(const ProgramHelp& help, std::ostream& out) {
  // The last two digits are the minor part, padded with a zero: 105 prints as 1.05, 120 as 1.20.
  char version[16];
  std::snprintf(version, sizeof version, "%d.%02d", help.version / 100, help.version % 100);
  out << help.program << ' ' << version << '\n';
}

void print_help(const ProgramHelp& help, std::ostream& out) {
  // One name fills the usage line, the data folders and the manual page reference, so it must
  // match the folder names in use.
  const std::string_view p = help.program;
  out << "Usage: " << p << " [--help | --version]\n\n"
      << help.about << "\n\n"
      << "Files:\n"
      << "  A portable copy (a folder the executable can write to, outside an install prefix)\n"
      << "  keeps deploy.ini, init.tbx and its data files beside the executable.\n"
      << "  An installed copy keeps each user's data files in $XDG_DATA_HOME/" << p << "/\n"
      << "  (default ~/.local/share/" << p << "/) and reads deploy.ini and init.tbx from there,\n"
      << "  else from the package's folder <prefix>/share/" << p << "/.\n\n"
      << "Environment:\n"
      << "  XDG_DATA_HOME      where an installed copy keeps each user's files\n"
      << "  RH_BROWSER_ENGINE  the browser engine module to load instead of the installed one\n\n"
      << "Options:\n"
      << "  -h, --help         show this text and end\n"
      << "      --version      show the version and end\n\n"
      << "See " << p << "(1).\n";
}

}  // namespace

std::optional<int> answer_command_line(int argc, const char* const* argv, const ProgramHelp& help,
                                       std::ostream& out) {
  // Starts after the program name and stops at the first match, so "--version --help" prints the
  // version alone. Unknown arguments are passed over, not rejected.
  for (int i = 1; i < argc; ++i) {
    // A string_view must not be built from a null pointer, so a null entry counts as empty text.
    const std::string_view a = argv[i] ? argv[i] : "";
    if (a == "--help" || a == "-h") {
      print_help(help, out);
      return 0;
    }
    if (a == "--version") {
      print_version(help, out);
      return 0;
    }
  }
  return std::nullopt;
}

}  // namespace common
