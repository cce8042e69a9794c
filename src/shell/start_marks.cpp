/*
 * Prints a timed line to standard error for each mark, but reads the environment once, at the
 * first mark, and keeps that answer.
 */
#include "shell/start_marks.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace ivra::shell {

void start_mark(const char* name) {
  static const bool on = std::getenv("IVRA_START_MARKS") != nullptr;
  if (!on) return;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const double ms = std::chrono::duration<double, std::milli>(now).count();
  std::fprintf(stderr, "ivra-start %s %.3f\n", name, ms);
  std::fflush(stderr);
}

}  // namespace ivra::shell
