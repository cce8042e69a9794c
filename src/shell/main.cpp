/*
 * Starts the desktop shell without any extra commands registered.
 */
#include "shell/shell.hpp"

int main(int argc, char** argv) {
  ivra::shell::run(argc, argv);
}
