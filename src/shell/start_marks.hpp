// Where the start's time goes: with IVRA_START_MARKS set in the environment, each mark prints
// "ivra-start NAME MS" to standard error, MS the wall-clock time in milliseconds since 1970
// (the clock the page's performance.timeOrigin uses too), for the start benchmark. Without it a
// mark costs one test of a flag.
#pragma once

namespace ivra::shell {

void start_mark(const char* name);

}  // namespace ivra::shell
