// The real volume list, read from a loop-mounted ext4 image (as root).
#include <gtest/gtest.h>

#include "core/drives/drives.hpp"
#include "core/drives/space.hpp"
#include "platform/linux/linux_platform.hpp"
#include "support/loop_volume.hpp"
#include "support/temp_dir.hpp"

namespace ivra {
namespace {

const platform::VolumeMount* find_mount(const std::vector<platform::VolumeMount>& volumes,
                                        const std::filesystem::path& mount_point) {
  for (const auto& v : volumes) {
    if (v.mount_point == mount_point.string() + "/") return &v;
  }
  return nullptr;
}

TEST(LinuxVolumes, LoopMountedImage) {
  if (auto why = test::LoopVolume::unavailable(); !why.empty()) GTEST_SKIP() << why;
  test::TempDir dir;
  // A space in the mount path comes escaped in mountinfo.
  test::LoopVolume loop(dir / "disk.img", dir / "my games");
  if (!loop.mount(32, "Ivra Test")) GTEST_SKIP() << "no loop device could be set up here";
  platform::LinuxPlatform system;

  const std::vector<platform::VolumeMount> volumes = system.list_volume_mounts();
  const platform::VolumeMount* v = find_mount(volumes, loop.mount_point());
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->label, "Ivra Test");
  EXPECT_NE(v->kind, platform::DriveKind::unknown) << "a loop device has a sysfs queue";
  EXPECT_FALSE(v->removable);
  EXPECT_FALSE(v->read_only);
  EXPECT_GT(v->total_bytes, 20u * 1024 * 1024);
  EXPECT_LE(v->total_bytes, 32u * 1024 * 1024);
  EXPECT_GT(v->free_bytes, 0u);
  EXPECT_LT(v->free_bytes, v->total_bytes);

  loop.unmount();
  const std::vector<platform::VolumeMount> after = system.list_volume_mounts();
  EXPECT_EQ(find_mount(after, loop.mount_point()), nullptr);
}

TEST(LinuxVolumes, TheMountThatReallyHoldsAPath) {
  if (auto why = test::LoopVolume::unavailable(); !why.empty()) GTEST_SKIP() << why;
  test::TempDir dir;
  test::LoopVolume loop(dir / "games.img", dir / "games");
  if (!loop.mount(16, "")) GTEST_SKIP() << "no loop device could be set up here";
  test::TmpfsMount ram(dir / "ram");
  ASSERT_TRUE(ram.mounted());
  std::filesystem::create_directories(dir / "games/sub");
  std::filesystem::create_directories(dir / "plain");
  std::filesystem::create_directory_symlink(dir / "games/sub", dir / "link");
  platform::LinuxPlatform system;
  const auto mount_of = [&](const std::filesystem::path& path) {
    auto m = system.mount_point_of(path);
    return m ? m->string() : std::string("(none)");
  };
  const std::string games = path_text(dir / "games") + "/";
  const std::string outer = mount_of(dir.path());  // the disk of the temporary folder
  ASSERT_NE(outer, "(none)");

  struct Case {
    std::filesystem::path path;
    std::string mount;
  };
  const Case cases[] = {
      {dir / "games", games},
      {dir / "games/sub", games},
      {dir / "games//sub/./", games},
      {dir / "link", games},  // a link leads to the disk it points to
      {dir / "ram", path_text(dir / "ram") + "/"},
      {dir / "plain", outer},
      // Missing: held only when its nearest folder is a mount point; below a plain folder it
      // may belong to a drive that is not plugged in.
      {dir / "games/gone", games},
      {dir / "games/sub/gone", "(none)"},
      {dir / "plain/gone/deeper", "(none)"},
      {"games/sub", "(none)"},
      {"", "(none)"},
  };
  for (const auto& c : cases) EXPECT_EQ(mount_of(c.path), c.mount) << c.path;

  // The drive logic answers that volume, or none for the tmpfs; the free space of a folder
  // reached through a link is that of its real disk.
  const std::vector<platform::VolumeMount> volumes = system.list_volume_mounts();
  const platform::VolumeMount* v = find_mount(volumes, loop.mount_point());
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(free_bytes_for_path(system, dir / "link"), v->free_bytes);
  EXPECT_EQ(disk_for_path(system, dir / "link"), drive_info(*v));
  EXPECT_EQ(free_bytes_for_path(system, dir / "ram"), 0u);
  EXPECT_EQ(disk_for_path(system, dir / "ram/x"), std::nullopt);

  // Unplugged: the empty mount point is a plain folder of the outer disk, and what was on the
  // drive is on none.
  loop.unmount();
  EXPECT_EQ(mount_of(dir / "games"), outer);
  EXPECT_EQ(mount_of(dir / "games/Ivra"), "(none)");
  EXPECT_EQ(mount_of(dir / "link"), "(none)");
}

TEST(LinuxVolumes, ReadOnlyMount) {
  if (auto why = test::LoopVolume::unavailable(); !why.empty()) GTEST_SKIP() << why;
  test::TempDir dir;
  test::LoopVolume loop(dir / "disk.img", dir / "ro");
  if (!loop.mount(16, "", true)) GTEST_SKIP() << "no loop device could be set up here";
  platform::LinuxPlatform system;
  const std::vector<platform::VolumeMount> volumes = system.list_volume_mounts();
  const platform::VolumeMount* v = find_mount(volumes, loop.mount_point());
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->read_only);
  EXPECT_EQ(v->label, "");
}

}  // namespace
}  // namespace ivra
