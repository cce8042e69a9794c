#include <iostream>

#include "shell/command_line.hpp"
#include "shell/shell.hpp"

int main(int argc, char** argv) {
  // Before GTK: --help and --version need no display.
  if (auto status = ivra::shell::answer_command_line(argc, argv, std::cout, std::cerr)) {
    return *status;
  }
  ivra::shell::run(argc, argv);
}
