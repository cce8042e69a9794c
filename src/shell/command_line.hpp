// The program's own options, read before GTK starts so that --help and --version answer without
// a display and a mistyped option is refused instead of opening the window.
#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace ivra::shell {

enum class CommandLineAction { run, help, version, refuse };

struct CommandLine {
  CommandLineAction action = CommandLineAction::run;
  std::string unknown;  // the first argument not understood, for `refuse`
};

// Reads the arguments after the program's path. --hidden and --automation start the program
// (the shell reads them itself); --help (-h) and --version answer; anything else, the
// look-alikes of an option included, is refused, even beside --help.
CommandLine read_command_line(int argc, const char* const* argv);

// The usage: the options and what each does.
std::string usage_text();

// Answers the command line: the help or the version on `out` (status 0), a refused argument
// with the usage on `err` (status 2). Nothing when the program is to start.
std::optional<int> answer_command_line(int argc, const char* const* argv, std::ostream& out,
                                       std::ostream& err);

}  // namespace ivra::shell
