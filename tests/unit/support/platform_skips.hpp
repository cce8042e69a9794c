// What the Windows build of the tests cannot show, said where a test stops for it.
#pragma once

#include <gtest/gtest.h>

#ifdef _WIN32
// Wine reports a symbolic link as made but does not create it, so a test that needs one would
// test nothing there. Such tests run on Linux.
#define IVRA_SKIP_WITHOUT_SYMLINKS() \
  GTEST_SKIP() << "needs symbolic links, which Wine reports made but does not create"
#else
#define IVRA_SKIP_WITHOUT_SYMLINKS() static_cast<void>(0)
#endif

#ifdef _WIN32
// A FIFO (or any other special file of POSIX systems) has no counterpart on Windows.
#define IVRA_MAKE_FIFO_OR_SKIP(path) \
  GTEST_SKIP() << "needs a FIFO, a file of POSIX systems that Windows does not have"
#else
#include <sys/stat.h>
#define IVRA_MAKE_FIFO_OR_SKIP(path) ASSERT_EQ(::mkfifo((path).c_str(), 0600), 0)
#endif

#ifndef _WIN32
#include <unistd.h>
#endif

namespace ivra::test {

// Root reads every folder and may mount file systems; on Windows the tests never count as root.
inline bool running_as_root() {
#ifdef _WIN32
  return false;
#else
  return ::geteuid() == 0;
#endif
}

}  // namespace ivra::test
