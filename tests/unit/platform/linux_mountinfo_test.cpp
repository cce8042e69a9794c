/*
 * Checks how the text of Linux's mountinfo becomes a list of mounts and how that list is used.
 * Lines are parsed and their escapes decoded; the result is then either filtered down to the
 * visible disk mounts or searched for the mount that holds a path. The input is fixed text, so the
 * tests do not depend on the mounts of the machine they run on.
 */
#include "platform/linux/mountinfo.hpp"

#include <gtest/gtest.h>

namespace ivra::platform::mountinfo {
namespace {

TEST(MountInfo, DecodesOctalEscapes) {
  struct Case {
    const char* text;
    std::string expected;
  };
  // An escape is a backslash and three octal digits that fit in one byte: \040 is 32, a space.
  // Anything else stays as written: 8 is no octal digit, \04 is too short, \477 would be 319, and
  // a lone backslash at the end has no digits.
  const Case cases[] = {
      {"/mnt/my\\040games", "/mnt/my games"},
      {"/a\\011b\\012c", "/a\tb\nc"},
      {"/back\\134slash", "/back\\slash"},
      {"/\\303\\251t\\303\\251", "/\xC3\xA9t\xC3\xA9"},  // bytes of UTF-8 "été"
      {"/not\\8escape", "/not\\8escape"},
      {"/short\\04", "/short\\04"},
      {"/over\\477", "/over\\477"},
      {"/end\\", "/end\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_escapes(c.text), c.expected) << c.text;
}

TEST(MountInfo, ParsesFieldsAroundTheOptionalOnes) {
  const std::string text =
      "28 1 254:0 / / rw,relatime shared:1 master:7 - ext4 /dev/vda rw,discard\n"
      "46 28 7:0 /sub /mnt/my\\040games ro,relatime - ext4 /dev/loop0 rw\n"
      "47 28 8:17 / /media/usb rw,nosuid - vfat /dev/sdb1 ro,fmask=0022\n"
      "48 28 0:45 / /srv rw - btrfs /dev/sda2 rw\n";
  // The number of optional fields varies: the first line has two (shared:1 and master:7), the
  // others none. The fields after the lone "-" must therefore be found from that separator and not
  // by a fixed position.
  const std::vector<MountLine> lines = parse(text);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].major, 254u);
  EXPECT_EQ(lines[0].minor, 0u);
  EXPECT_EQ(lines[0].root, "/");
  EXPECT_EQ(lines[0].mount_point, "/");
  EXPECT_EQ(lines[0].fs_type, "ext4");
  EXPECT_EQ(lines[0].source, "/dev/vda");
  EXPECT_FALSE(lines[0].read_only);
  EXPECT_EQ(lines[1].root, "/sub");
  EXPECT_EQ(lines[1].mount_point, "/mnt/my games");
  // Either side is enough to make a mount read-only: this line has "ro" only before the separator,
  // the next one only after it.
  EXPECT_TRUE(lines[1].read_only) << "read-only mount options";
  EXPECT_TRUE(lines[2].read_only) << "read-only super block";
  EXPECT_EQ(lines[3].major, 0u);
  EXPECT_EQ(lines[3].minor, 45u);
}

TEST(MountInfo, SkipsMalformedLines) {
  const std::string text =
      "\n"
      "1 2 3:4 / /a rw\n"                      // no separator and no file system
      "1 2 3:4 / /b rw - ext4\n"               // no source
      "1 2 x:4 / /c rw - ext4 /dev/sda1 rw\n"  // bad device number
      "1 2 34 / /d rw - ext4 /dev/sda1 rw\n"   // no colon
      "1 2 3:4 / relative rw - ext4 /dev/sda1 rw\n"
      "1 2 3:4 / /ok rw - ext4 /dev/sda1\n";  // super options may be missing
  // A malformed line is dropped without an error and does not stop the parse, as the good line
  // comes last.
  const std::vector<MountLine> lines = parse(text);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].mount_point, "/ok");
}

TEST(MountInfo, KeepsVisibleDiskMountsInListOrder) {
  const std::string text =
      "22 28 0:21 / /proc rw - proc proc rw\n"
      "23 28 0:22 / /sys rw - sysfs sysfs rw\n"
      "28 1 254:0 / / rw - ext4 /dev/vda rw\n"
      "30 28 0:26 / /tmp rw - tmpfs tmpfs rw\n"
      "31 28 0:27 / /home/u/nas rw - nfs4 server:/export rw\n"
      "32 28 11:0 / /media/cd ro - iso9660 /dev/sr0 ro\n"
      "33 28 7:1 / /snap/core/1 ro - squashfs /dev/loop1 ro\n"
      "34 28 0:40 / /home/u/remote rw - fuse.sshfs u@host: rw\n"
      "35 28 0:41 / /media/win rw - fuseblk /dev/sdb1 rw\n"
      "36 28 0:42 / /srv/data rw - btrfs /dev/sda2 rw\n"
      "37 28 0:43 / / rw - overlay overlay rw\n"
      "38 28 8:1 / /boot/efi rw - vfat /dev/sda1 rw\n"
      "39 28 0:44 / /tank rw - zfs tank/data rw\n"
      "40 28 8:3 / /mnt/over rw - ext4 /dev/sda3 rw\n"
      "41 40 0:45 / /mnt/over rw - tmpfs tmpfs rw\n"
      "42 28 0:46 / /mnt/under rw - tmpfs tmpfs rw\n"
      "43 42 8:4 / /mnt/under rw - xfs /dev/sda4 rw\n"
      "44 28 8:5 /games /srv/games rw - ext4 /dev/sda5 rw\n";
  std::vector<std::string> kept;
  // Hiding has to be judged on the full list, before other file systems are dropped: the overlay
  // and the tmpfs that cover "/" and /mnt/over are not disk mounts themselves. /mnt/under is the
  // reverse case, a disk mounted over a tmpfs, and is kept. A later mount on "/" does not hide
  // mounts at other points, such as /boot/efi.
  for (const MountLine& m : disk_mounts(parse(text))) kept.push_back(m.mount_point);
  // "/" is hidden by the overlay mounted over it later; /mnt/over is hidden by a tmpfs.
  const std::vector<std::string> expected = {"/media/win", "/srv/data", "/boot/efi", "/mnt/under",
                                             "/srv/games"};
  EXPECT_EQ(kept, expected);
}

TEST(MountInfo, DiskFileSystems) {
  // "fuseblk" counts but "fuse.sshfs" below does not, so a common prefix decides nothing. Names
  // are compared with their case: "EXT4" is refused.
  for (const char* t : {"ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "vfat", "exfat", "ntfs",
                        "ntfs3", "fuseblk"}) {
    EXPECT_TRUE(is_disk_file_system(t)) << t;
  }
  for (const char* t : {"tmpfs", "nfs", "cifs", "iso9660", "udf", "squashfs", "overlay",
                        "fuse.sshfs", "proc", "EXT4", ""}) {
    EXPECT_FALSE(is_disk_file_system(t)) << t;
  }
}

TEST(MountInfo, HoldingMountIsTheLongestMountPointAboveThePath) {
  const std::vector<MountLine> lines = parse(
      "28 1 254:0 / / rw - ext4 /dev/vda rw\n"
      "30 28 0:26 / /tmp rw - tmpfs tmpfs rw\n"
      "31 28 8:1 / /mnt/games rw - ext4 /dev/sda1 rw\n"
      "32 31 0:27 / /mnt/games/share rw - nfs4 server:/export rw\n"
      "40 28 8:3 / /mnt/stack rw - ext4 /dev/sda3 rw\n"
      "41 40 0:45 / /mnt/stack rw - tmpfs tmpfs rw\n");
  struct Case {
    const char* path;
    // nullopt stands for a path whose device is not known; the mount point alone then decides.
    std::optional<Device> device;
    const char* mount;  // "" for none
  };
  // A mount point matches only up to a whole path component: /mnt/games/shared is not below
  // /mnt/games/share and falls back to /mnt/games. Where several match, the longest wins, so
  // /mnt/games/share/Ivra belongs to the share and not to the disk above it.
  const Case cases[] = {
      {"/", Device{254, 0}, "/"},
      {"/home/u", std::nullopt, "/"},
      {"/tmp", Device{0, 26}, "/tmp"},
      {"/tmp/x/y", Device{0, 26}, "/tmp"},
      {"/tmpfoo", std::nullopt, "/"},  // a sibling whose name begins with the mount point's
      {"/mnt/games/Ivra", Device{8, 1}, "/mnt/games"},
      {"/mnt/games/share/Ivra", Device{0, 27}, "/mnt/games/share"},
      {"/mnt/games/shared", Device{8, 1}, "/mnt/games"},
      {"relative", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const MountLine* m = holding_mount(lines, c.path, c.device);
    // The conditional yields a std::string, so this compares text and not pointers, and a null
    // result reads as "".
    EXPECT_EQ(m == nullptr ? "" : m->mount_point, c.mount) << c.path;
  }
  // Stacked mounts: the one on the path's device; else the one listed last, on top.
  const auto major_of = [&](const char* path, std::optional<Device> device) {
    const MountLine* m = holding_mount(lines, path, device);
    return m == nullptr ? 0u : m->major;
  };
  // The ext4 mount is covered by the tmpfs, yet the device 8:3 still picks it.
  EXPECT_EQ(major_of("/mnt/stack/x", Device{8, 3}), 8u);
  EXPECT_EQ(major_of("/mnt/stack/x", Device{0, 45}), 0u);
  EXPECT_EQ(major_of("/mnt/stack/x", std::nullopt), 0u);
  // The list has no "/" line here, so nothing holds /home.
  EXPECT_EQ(holding_mount(parse("30 28 0:26 / /tmp rw - tmpfs tmpfs rw\n"), "/home", std::nullopt),
            nullptr);
}

// The root already ends with its slash and gets no second one, and repeated slashes at the end
// shrink to one.
TEST(MountInfo, MountPointsEndWithOneSlash) {
  EXPECT_EQ(with_trailing_slash("/"), "/");
  EXPECT_EQ(with_trailing_slash("/mnt/games"), "/mnt/games/");
  EXPECT_EQ(with_trailing_slash("/mnt/games//"), "/mnt/games/");
}

}  // namespace
}  // namespace ivra::platform::mountinfo
