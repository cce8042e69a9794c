// The real volume list, read from a loop-mounted ext4 image (as root).
#include <gtest/gtest.h>

#include "drives/loop_volume.hpp"
#include "platform/linux/linux_platform.hpp"
#include "support/temp_dir.hpp"

namespace ivra {
namespace {

// Listed mount points end in a slash, so one is added before comparing. The result points into the
// given vector and is valid only while that vector lives unchanged; null means not mounted.
const platform::VolumeMount* find_mount(const std::vector<platform::VolumeMount>& volumes,
                                        const std::filesystem::path& mount_point) {
  for (const auto& v : volumes) {
    if (v.mount_point == mount_point.string() + "/") return &v;
  }
  return nullptr;
}

TEST(LinuxVolumes, LoopMountedImage) {
  // The reason for not being able to run is reported as a skip, so an ordinary user's run does not
  // fail here.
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
  // The file system's own structures take part of the 32 MiB image, so the capacity is checked as
  // a range.
  EXPECT_GT(v->total_bytes, 20u * 1024 * 1024);
  EXPECT_LE(v->total_bytes, 32u * 1024 * 1024);
  EXPECT_GT(v->free_bytes, 0u);
  EXPECT_LT(v->free_bytes, v->total_bytes);

  loop.unmount();
  // The list is read afresh: the earlier vector still holds the volume after unmounting.
  const std::vector<platform::VolumeMount> after = system.list_volume_mounts();
  EXPECT_EQ(find_mount(after, loop.mount_point()), nullptr);
}

TEST(LinuxVolumes, ReadOnlyMount) {
  if (auto why = test::LoopVolume::unavailable(); !why.empty()) GTEST_SKIP() << why;
  test::TempDir dir;
  test::LoopVolume loop(dir / "disk.img", dir / "ro");
  // The last argument asks for a read-only mount, and the empty label must come back as empty, not
  // as some substitute name.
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
