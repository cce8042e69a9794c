// What the Windows build of the tests cannot show, said where a test stops for it.
#pragma once

#include <gtest/gtest.h>

#ifdef _WIN32
// mingw's std::filesystem makes no symbolic links, and Wine reports one made through the system
// call without creating it, so a test that needs one would test nothing there. Such tests run on
// Linux.
#define IVRA_SKIP_WITHOUT_SYMLINKS() \
  GTEST_SKIP() << "needs symbolic links, which Wine reports made but does not create"
#else
#define IVRA_SKIP_WITHOUT_SYMLINKS() static_cast<void>(0)
#endif

#ifdef _WIN32
// GNU tar, zstd, b3sum and Python read the archives back on Linux; Wine runs no Linux program.
#define IVRA_SKIP_WITHOUT_LINUX_TOOLS() \
  GTEST_SKIP() << "reads the archive back with GNU tar and Python, which Wine cannot run"
#else
#define IVRA_SKIP_WITHOUT_LINUX_TOOLS() static_cast<void>(0)
#endif

#ifdef _WIN32
// Windows keeps no execute bits: a file's mode in the archive is always 0644 there.
#define IVRA_SKIP_WITHOUT_EXECUTE_BITS() \
  GTEST_SKIP() << "needs execute bits, which Windows files do not have"
#else
#define IVRA_SKIP_WITHOUT_EXECUTE_BITS() static_cast<void>(0)
#endif

#ifdef _WIN32
// Tests of the drive rules over POSIX mount points ("/mnt/games/" holding "/mnt/games/Ivra"),
// whose Path forms Windows spells with its own separators; the Windows drive rules are tested
// on their own (PathSyntax::windows) on both systems.
#define IVRA_SKIP_WITH_POSIX_MOUNTS() \
  GTEST_SKIP() << "written over POSIX mount points, which Windows paths cannot spell"
#else
#define IVRA_SKIP_WITH_POSIX_MOUNTS() static_cast<void>(0)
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

// Whether files carry execute bits (POSIX systems) or are programs by their names (Windows).
#ifdef _WIN32
inline constexpr bool HAS_EXECUTE_BITS = false;
#else
inline constexpr bool HAS_EXECUTE_BITS = true;
#endif

// Root reads every folder and may mount file systems; on Windows the tests never count as root.
inline bool running_as_root() {
#ifdef _WIN32
  return false;
#else
  return ::geteuid() == 0;
#endif
}

}  // namespace ivra::test
