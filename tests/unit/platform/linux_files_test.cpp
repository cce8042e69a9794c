// The Linux platform's file services that the operations rely on: permission bits and process
// locks.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "platform/linux/linux_platform.hpp"
#include "support/temp_dir.hpp"

namespace ivra::platform {
namespace {

using test::TempDir;
using test::write_file;
namespace fs = std::filesystem;

mode_t mode_of(const Path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(SetPermissions, GivesAFileOrFolderExactlyItsPermissionBits) {
  struct Case {
    bool folder;
    mode_t before, asked, after;
  };
  const Case cases[] = {
      {false, 0644, 0600, 0600},
      {false, 0644, 0444, 0444},
      {false, 0600, 0755, 0755},
      {false, 0755, 0644, 0644},
      {false, 0644, 0644, 0644},
      // setuid, setgid and sticky are never given.
      {false, 0644, 06755, 0755},
      {true, 0755, 0700, 0700},
      {true, 0700, 01777, 0777},
      {true, 0755, 0500, 0500},
  };
  LinuxPlatform platform;
  for (const auto& c : cases) {
    TempDir t;
    const Path entry = t / "e";
    if (c.folder) {
      fs::create_directory(entry);
    } else {
      write_file(entry, "x");
    }
    ASSERT_EQ(::chmod(entry.c_str(), c.before), 0);
    EXPECT_TRUE(platform.set_permissions(entry, c.asked)) << std::oct << c.asked;
    EXPECT_EQ(mode_of(entry), c.after) << std::oct << c.asked;
    (void)::chmod(entry.c_str(), 0755);  // so that the folder can be removed
  }
}

TEST(SetPermissions, NeverFollowsALink) {
  LinuxPlatform platform;
  TempDir t;
  write_file(t / "target", "x");
  ASSERT_EQ(::chmod((t / "target").c_str(), 0644), 0);
  fs::create_symlink(t / "target", t / "link");
  auto link = platform.set_permissions(t / "link", 0600);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().code.value(), ELOOP);
  EXPECT_EQ(mode_of(t / "target"), 0644u);
  EXPECT_FALSE(platform.set_permissions(t / "missing", 0600));
}

TEST(ProcessLocks, ExcludeEveryOtherHolderUntilReleasedOrTheProcessEnds) {
  LinuxPlatform platform;
  TempDir t;
  const Path file = t / "440.lock";
  {
    auto first = platform.try_lock_file(file);
    ASSERT_TRUE(first && *first);
    // A second lock of the same process is refused like another process's.
    auto second = platform.try_lock_file(file);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, nullptr);
    EXPECT_TRUE(platform.try_lock_file(t / "570.lock").value());
  }
  EXPECT_TRUE(platform.try_lock_file(file).value()) << "not released with its holder";

  // Another process holds it until it is killed.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Plain system calls only, as after a fork of a process with threads.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    const int fd = ::open(file.c_str(), O_RDWR);
    const char ok = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &whole) == 0 ? '1' : '0';
    if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  char got = 0;
  ASSERT_EQ(::read(ready[0], &got, 1), 1);
  EXPECT_EQ(got, '1');
  EXPECT_EQ(platform.try_lock_file(file).value(), nullptr);
  // A waiting lock gets it only once its holder is gone.
  std::atomic<bool> taken{false};
  std::thread waiter([&] {
    auto lock = platform.lock_file(file);
    taken = lock && *lock;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(taken.load()) << "taken while another process held it";
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  waiter.join();
  EXPECT_TRUE(taken.load());
  EXPECT_TRUE(platform.try_lock_file(file).value());
  ::close(ready[0]);
  ::close(ready[1]);

  auto missing = platform.try_lock_file(t / "no/such/folder/1.lock");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code.value(), ENOENT);
}

}  // namespace
}  // namespace ivra::platform
