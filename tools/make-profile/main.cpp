// make-profile: writes the distribution profile (init.tbx) of one distributor's copy, encrypted
// with the cipher key and vector of a deploy.ini. Arguments are UTF-8; the profile is code page
// 932. Refuses to write a profile the programs would not start with.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>

#include "common/cipher.h"
#include "common/codepage.h"
#include "common/deploy.h"
#include "common/files.h"
#include "common/profile.h"
#include "common/text.h"

namespace {

// Turns command-line options into one encrypted profile file, checking everything before it
// writes. parse_args collects the options as raw UTF-8 strings. run then checks which program they
// are for, loads the cipher settings and fills a Profile through to_profile_text, and gate_problem
// judges the result. The formatted line is encrypted, decrypted and parsed again in memory, and
// the file is written last. Problems travel as exceptions to main, which returns 2 and prints the
// usage for a UsageError, and returns 1 for other exceptions.
constexpr const char* kUsage =
    "usage: make-profile --deploy deploy.ini --program ripplecast|heatlist --out init.tbx\n"
    "                    --aff-type N --aff-id ID [--account NAME] [--title T]\n"
    "                    [--ad-img URL] [--ad-link URL] [--check C]\n"
    "\n"
    "  --aff-type  1 infotop, 2 infocart (a negative number selects no network)\n"
    "  --account   the distributor's Twitter screen name (ripplecast, required)\n"
    "  --ad-img    address of the distributor's advertisement picture (heatlist)\n"
    "  --ad-link   address the advertisement picture opens (heatlist)\n"
    "  --check     check character; by default the first character of the account\n"
    "              (ripplecast) or of the affiliate id (heatlist)\n";

// A mistake in the command line itself. It derives from runtime_error, so main has to catch it
// before std::exception or the usage text and exit code 2 would be lost.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// parse_args rejects a name that is not listed here, so a new option needs an entry as well as the
// code in run that reads it.
const char* const kOptions[] = {"--deploy",  "--program", "--out",    "--aff-type", "--aff-id",
                                "--account", "--title",   "--ad-img", "--ad-link",  "--check"};

std::map<std::string, std::string> parse_args(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    std::string value;
    bool inline_value = false;
    if (auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      inline_value = true;
    }
    if (std::find(std::begin(kOptions), std::end(kOptions), name) == std::end(kOptions))
      throw UsageError("unknown argument: " + name);
    // The flag, not an empty value, tells the two forms apart: "--title=" is a complete option
    // with an empty value. In the separate form the next argument is taken whatever it looks like,
    // which lets "--aff-type -1" work.
    if (!inline_value) {
      if (i + 1 >= argc) throw UsageError(name + " needs a value");
      value = argv[++i];
    }
    if (args.count(name)) throw UsageError(name + " given twice");
    args[name] = value;
  }
  // Checks presence only. An empty "--aff-id=" passes here and is refused later by gate_problem.
  for (const char* required : {"--deploy", "--program", "--out", "--aff-type", "--aff-id"})
    if (!args.count(required)) throw UsageError(std::string(required) + " is required");
  return args;
}

// UTF-8 argument -> trimmed 932 text; refuses characters 932 cannot hold (they would become "?").
common::Text to_profile_text(const std::string& option, const std::string& utf8) {
  const common::Text text = common::utf8_to_cp932(utf8);
  // Comparing counts keeps genuine question marks usable: an address with one has 1 before and 1
  // after, while a lost character makes it 1 against 2. Counting bytes is sound because neither
  // encoding uses the byte of "?" inside a longer character.
  if (std::count(text.begin(), text.end(), '?') != std::count(utf8.begin(), utf8.end(), '?'))
    throw std::runtime_error(option + ": holds characters that code page 932 cannot hold");
  return common::trim_blanks(text);
}

// Why the programs would refuse the profile, or empty.
std::string gate_problem(const common::Profile& p, common::ProfileLayout layout) {
  const bool ripplecast = layout == common::ProfileLayout::Ripplecast;
  // Negative numbers pass, as do 1 and 2; 0 and anything from 3 up are refused.
  if (p.aff_type == 0 || p.aff_type >= 3)
    return "--aff-type must be 1 (infotop), 2 (infocart) or a negative number";
  if (p.aff_id.empty()) return "--aff-id is empty";
  if (ripplecast && p.dist_account.empty()) return "--account is required for ripplecast";
  // Comes last, after the more specific checks, so that a refusal here can be put down to the
  // check character.
  if (!common::profile_gate(p, layout))
    return std::string("--check must be the first character of ") +
           (ripplecast ? "--account" : "--aff-id");
  return {};
}

int run(int argc, char** argv) {
  const auto args = parse_args(argc, argv);
  // Gives an empty string for an option that was not given. Where absent and empty must differ,
  // the code asks args.count instead.
  auto arg = [&](const char* name) {
    auto it = args.find(name);
    return it == args.end() ? std::string() : it->second;
  };

  common::ProfileLayout layout;
  if (arg("--program") == "ripplecast")
    layout = common::ProfileLayout::Ripplecast;
  else if (arg("--program") == "heatlist")
    layout = common::ProfileLayout::Heatlist;
  else
    throw UsageError("--program must be ripplecast or heatlist");
  const bool ripplecast = layout == common::ProfileLayout::Ripplecast;
  if (ripplecast && (args.count("--ad-img") || args.count("--ad-link")))
    throw UsageError("--ad-img and --ad-link are for heatlist only");
  if (!ripplecast && args.count("--account")) throw UsageError("--account is for ripplecast only");

  const common::DeploySettings deploy = common::load_deploy(arg("--deploy"));
  if (!deploy.loaded) throw std::runtime_error("cannot read " + arg("--deploy"));
  if (deploy.secret_text_key.empty())
    throw std::runtime_error(arg("--deploy") + ": [cipher] secret_text_key is missing");
  // Two hexadecimal digits make one byte, so the 16 digits in the message are the 8 bytes tested
  // here.
  if (deploy.secret_text_iv.size() != 8)
    throw std::runtime_error(arg("--deploy") +
                             ": [cipher] secret_text_iv must be 16 hexadecimal digits");

  common::Profile p;
  const common::Text aff_type = to_profile_text("--aff-type", arg("--aff-type"));
  p.aff_type = common::profile_int(aff_type);
  // A result of 0 is accepted only if the text is a plain zero, with or without a sign. Such a
  // zero goes on to gate_problem, which refuses it with the message about allowed types.
  if (p.aff_type == 0 && aff_type != "0" && aff_type != "-0" && aff_type != "+0")
    throw std::runtime_error("--aff-type is not a whole number: " + arg("--aff-type"));
  p.aff_id = to_profile_text("--aff-id", arg("--aff-id"));
  p.dist_account = to_profile_text("--account", arg("--account"));
  p.profile_title = to_profile_text("--title", arg("--title"));
  p.ad_img_url = to_profile_text("--ad-img", arg("--ad-img"));
  p.ad_link_url = to_profile_text("--ad-link", arg("--ad-link"));
  // An explicit check character is kept even when empty, and gate_problem decides on it. The
  // default is taken from the converted and trimmed field, so leading blanks in the argument do
  // not affect it.
  p.check_char = args.count("--check")
                     ? to_profile_text("--check", arg("--check"))
                     : common::profile_check_char(ripplecast ? p.dist_account : p.aff_id);
  if (const std::string problem = gate_problem(p, layout); !problem.empty())
    throw std::runtime_error(problem);

  common::Text line;
  try {
    line = common::format_profile(p, layout);
  } catch (const std::invalid_argument&) {
    throw std::runtime_error(
        "a value holds a double quote directly before a comma; "
        "the programs could not read it back");
  }
  const common::Text bytes = common::Encode(line, deploy.secret_text_key, deploy.secret_text_iv);
  // The same reading the programs do, before anything is written.
  if (!common::parse_profile(common::Decode(bytes, deploy.secret_text_key, deploy.secret_text_iv),
                             layout)
           .passed)
    throw std::runtime_error("the profile does not read back; nothing written");
  // Each check above throws before this point, so a refused profile leaves an existing output file
  // as it was.
  common::write_file_atomic(arg("--out"), bytes);
  std::cout << "wrote " << arg("--out") << " (" << arg("--program") << ")\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Handled before parse_args, which knows neither spelling and would also demand the required
  // options.
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  try {
    return run(argc, argv);
  } catch (const UsageError& e) {
    std::cerr << "make-profile: " << e.what() << "\n\n" << kUsage;
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "make-profile: " << e.what() << "\n";
    return 1;
  }
}
