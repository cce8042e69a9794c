/*
 * Feeds argument lists to the command-line reader and checks the action it picks, then the text
 * and exit status that follow from it. One table covers which arguments are accepted and which
 * mistake is named; the other captures both output streams in strings. A last check ties the usage
 * text to the options.
 */
#include "shell/command_line.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "ivra_config.hpp"

namespace ivra::shell {
namespace {

using Action = CommandLineAction;

TEST(CommandLine, ReadsTheProgramsOptionsAndRefusesAnythingElse) {
  struct Case {
    std::vector<const char*> argv;
    Action action;
    // Names the refused argument and stays empty otherwise. For an empty argument it is empty too,
    // so there the action alone tells a refusal from a run.
    const char* unknown;
  } cases[] = {
      {{"/usr/bin/ivra"}, Action::run, ""},
      {{"/usr/bin/ivra", "--hidden"}, Action::run, ""},
      // WebKitWebDriver may pass the switch once more itself.
      {{"/usr/bin/ivra", "--automation", "--hidden", "--automation"}, Action::run, ""},
      {{"/usr/bin/ivra", "--help"}, Action::help, ""},
      {{"/usr/bin/ivra", "-h"}, Action::help, ""},
      {{"/usr/bin/ivra", "--version"}, Action::version, ""},
      // The first of the two answers counts.
      {{"/usr/bin/ivra", "--version", "--help"}, Action::version, ""},
      {{"/usr/bin/ivra", "--hidden", "--help"}, Action::help, ""},
      // Look-alikes of an option are not it; the program path is never read as an option.
      {{"--help"}, Action::run, ""},
      {{"/usr/bin/ivra", "--Hidden"}, Action::refuse, "--Hidden"},
      {{"/usr/bin/ivra", "-hidden"}, Action::refuse, "-hidden"},
      {{"/usr/bin/ivra", "--hidden=1"}, Action::refuse, "--hidden=1"},
      {{"/usr/bin/ivra", "--help=all"}, Action::refuse, "--help=all"},
      {{"/usr/bin/ivra", "-v"}, Action::refuse, "-v"},
      {{"/usr/bin/ivra", ""}, Action::refuse, ""},
      {{"/usr/bin/ivra", "game.tar.zst"}, Action::refuse, "game.tar.zst"},
      // A mistake is refused even beside an answer, and the first one is named.
      {{"/usr/bin/ivra", "--help", "--bogus", "-x"}, Action::refuse, "--bogus"},
  };
  for (const auto& c : cases) {
    // The vector has no closing null pointer as a real argv does, so the reader has to stop by the
    // count.
    const CommandLine line = read_command_line(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(line.action, c.action) << c.argv.back();
    EXPECT_EQ(line.unknown, c.unknown) << c.argv.back();
  }
}

TEST(CommandLine, AnswersOnTheRightStreamWithTheRightStatus) {
  // Built from the configuration, so a new version number needs no change here.
  const std::string version =
      std::string(config::PRODUCT_NAME) + " " + std::string(config::VERSION) + "\n";
  struct Case {
    std::vector<const char*> argv;
    // No value means nothing was answered and the program should go on to start; 0 follows an
    // answer, 2 a refusal.
    std::optional<int> status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"ivra"}, std::nullopt, "", ""},
      {{"ivra", "--hidden"}, std::nullopt, "", ""},
      {{"ivra", "--help"}, 0, usage_text(), ""},
      {{"ivra", "--version"}, 0, version, ""},
      {{"ivra", "--bogus"}, 2, "", "ivra: unknown option '--bogus'\n" + usage_text()},
      {{"ivra", "extra"}, 2, "", "ivra: unexpected argument 'extra'\n" + usage_text()},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(answer_command_line(static_cast<int>(c.argv.size()), c.argv.data(), out, err),
              c.status)
        << c.argv.back();
    EXPECT_EQ(out.str(), c.out) << c.argv.back();
    EXPECT_EQ(err.str(), c.err) << c.argv.back();
  }
}

TEST(CommandLine, TheUsageNamesEveryOption) {
  const std::string usage = usage_text();
  // "-h, --help" is searched for as one piece, so both spellings must stand together in the usage.
  for (const char* option : {"--hidden", "--automation", "-h, --help", "--version"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace ivra::shell
