/*
 * Turns the program's arguments into one action and, unless that action is to start, prints the
 * answer and gives the exit status. `answer_command_line` gets the action from
 * `read_command_line`; an empty result tells its caller to go on starting, and a number is the
 * status to exit with.
 */
#include "shell/command_line.hpp"

#include <string_view>

#include "ivra_config.hpp"

namespace ivra::shell {

namespace {

// The usual status of a mistake on the command line.
constexpr int USAGE_STATUS = 2;

}  // namespace

CommandLine read_command_line(int argc, const char* const* argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--hidden" || arg == "--automation") continue;
    if (arg == "--help" || arg == "-h") {
      // The action changes only from `run`, so the first of --help and --version wins: "--version
      // --help" prints the version.
      if (line.action == CommandLineAction::run) line.action = CommandLineAction::help;
    } else if (arg == "--version") {
      if (line.action == CommandLineAction::run) line.action = CommandLineAction::version;
    } else {
      // Returns at once with a fresh result, which drops a help or version action found earlier.
      return {CommandLineAction::refuse, std::string(arg)};
    }
  }
  return line;
}

// The list is written by hand, so an option added to `read_command_line` must be added here too.
std::string usage_text() {
  std::string text = "Usage: ivra [--hidden] [--automation]\n";
  text += "       ivra --help | --version\n\n";
  text += std::string(config::PRODUCT_NAME) +
          " puts the Steam games you are not playing to sleep in verified archives and wakes\n"
          "them back. It opens its window and puts its icon in the tray.\n\n";
  text +=
      "Options:\n"
      "  --hidden      start in the tray without showing the window (as at login)\n"
      "  --automation  let WebKitWebDriver drive the window (for tests)\n"
      "  -h, --help    print this help and exit\n"
      "  --version     print the version and exit\n";
  return text;
}

std::optional<int> answer_command_line(int argc, const char* const* argv, std::ostream& out,
                                       std::ostream& err) {
  const CommandLine line = read_command_line(argc, argv);
  switch (line.action) {
    case CommandLineAction::run:
      return std::nullopt;
    case CommandLineAction::help:
      out << usage_text() << std::flush;
      return 0;
    case CommandLineAction::version:
      out << config::PRODUCT_NAME << ' ' << config::VERSION << '\n' << std::flush;
      return 0;
    case CommandLineAction::refuse:
      // The first character picks the wording: "-x" is an unknown option, "file" an unexpected
      // argument.
      err << (line.unknown.starts_with('-') ? "ivra: unknown option '"
                                            : "ivra: unexpected argument '")
          << line.unknown << "'\n"
          << usage_text() << std::flush;
      return USAGE_STATUS;
  }
  return USAGE_STATUS;
}

}  // namespace ivra::shell
