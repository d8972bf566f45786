// The options a program answers before its window system starts.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/command_line.h"

using namespace common;

TEST(CommandLine, HelpAndVersionAnswerEverythingElseRuns) {
  struct Case {
    std::vector<const char*> args;  // after the program name
    const ProgramHelp* help;
    bool answered;
    const char* printed;  // a part of what is printed
  };
  // The rows fix two rules: an option is found anywhere after the program name, even behind Qt's
  // own arguments, and it must match exactly, so "--helpme", "-help" and "help" are passed over.
  const Case cases[] = {
      {{}, &kRipplecastHelp, false, ""},
      {{"--help"}, &kRipplecastHelp, true, "Usage: ripplecast [--help | --version]"},
      {{"-h"}, &kHeatlistHelp, true, "$XDG_DATA_HOME/heatlist/"},
      {{"-platform", "offscreen", "--help"}, &kHeatlistHelp, true, "<prefix>/share/heatlist/"},
      {{"--version"}, &kRipplecastHelp, true, "ripplecast 4.07\n"},
      {{"--version"}, &kHeatlistHelp, true, "heatlist 1.00\n"},
      {{"-platform", "offscreen"}, &kHeatlistHelp, false, ""},
      {{"--helpme", "-help", "help"}, &kRipplecastHelp, false, ""},
  };
  for (const Case& c : cases) {
    // Built as main() receives it, with the program name first, so an empty `args` still gives a
    // count of 1.
    std::vector<const char*> argv{c.help->program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::ostringstream out;
    const auto code = answer_command_line(static_cast<int>(argv.size()), argv.data(), *c.help, out);
    EXPECT_EQ(code.has_value(), c.answered) << argv.size();
    if (!c.answered) {
      // When the program is to go on and run, nothing may have been printed.
      EXPECT_EQ(out.str(), "");
      continue;
    }
    EXPECT_EQ(*code, 0);
    // `printed` is only a part of the output, so the help text can grow without breaking these
    // rows.
    EXPECT_NE(out.str().find(c.printed), std::string::npos) << out.str();
  }
}
