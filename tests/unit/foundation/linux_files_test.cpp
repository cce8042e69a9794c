// The Linux platform's file services that the operations rely on: execute bits.
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/linux/linux_platform.hpp"
#include "support/temp_dir.hpp"

namespace ivra::platform {
namespace {

using test::TempDir;
using test::write_file;
namespace fs = std::filesystem;

// lstat describes a link itself rather than its target. The mask drops the file type and keeps the
// permission, set-id and sticky bits, so the result compares directly with literals such as 0644.
mode_t mode_of(const Path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(MakeExecutable, AddsTheExecuteBitsOfThoseWhoMayRead) {
  struct Case {
    mode_t before, after;
  };
  // An execute bit is added for each class that has the read bit: 0640 lets owner and group read,
  // so it gains 0110 and becomes 0750, with others still shut out.
  const Case cases[] = {{0644, 0755}, {0600, 0700}, {0640, 0750}, {0755, 0755}, {0400, 0500}};
  LinuxPlatform platform;
  for (const auto& c : cases) {
    TempDir t;
    write_file(t / "f", "x");
    // The mode is set explicitly because the umask shapes that of a newly created file.
    ASSERT_EQ(::chmod((t / "f").c_str(), c.before), 0);
    EXPECT_TRUE(platform.make_executable(t / "f")) << std::oct << c.before;
    EXPECT_EQ(mode_of(t / "f"), c.after) << std::oct << c.before;
  }
}

TEST(MakeExecutable, NeverFollowsALinkNorTouchesAFolder) {
  LinuxPlatform platform;
  TempDir t;
  write_file(t / "target", "x");
  ASSERT_EQ(::chmod((t / "target").c_str(), 0644), 0);
  fs::create_symlink(t / "target", t / "link");
  fs::create_directories(t / "dir");
  ASSERT_EQ(::chmod((t / "dir").c_str(), 0700), 0);
  auto link = platform.make_executable(t / "link");
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().code.value(), ELOOP);
  EXPECT_EQ(mode_of(t / "target"), 0644u);
  auto dir = platform.make_executable(t / "dir");
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().code.value(), EINVAL);
  EXPECT_FALSE(platform.make_executable(t / "missing"));
}

}  // namespace
}  // namespace ivra::platform
