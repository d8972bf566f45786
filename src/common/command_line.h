#pragma once
// The programs' own command-line options, answered before anything of the window system starts:
// "--help" and "--version" need no display and never meet the running copy.
#include <optional>
#include <ostream>

namespace common {

struct ProgramHelp {
  const char* program;  // the executable's name, e.g. "ripplecast"
  int version;          // the own version number (version times 100)
  const char* about;    // one paragraph (UTF-8)
};

extern const ProgramHelp kRipplecastHelp;
extern const ProgramHelp kHeatlistHelp;

// "--help"/"-h" prints the usage, "--version" the version, both to out, and gives the exit code
// (0). Anything else, including the window system's own options, gives nullopt: the program runs.
std::optional<int> answer_command_line(int argc, const char* const* argv, const ProgramHelp& help,
                                       std::ostream& out);

}  // namespace common
