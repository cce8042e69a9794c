/*
 * Checks how a path is tied to its drive and how the platform's volume list becomes the drives on
 * offer, along with free space and the errors for failed removals and renames. The volumes are
 * made up: tests fill platform.volumes and unlisted_mounts, and the fake finds the holding mount
 * from both. One rule runs through the lookups: a path on a mount that is no listed volume has no
 * drive, even when a listed volume's mount point begins its text.
 */
#include "core/drives/drives.hpp"

#include <gtest/gtest.h>

#include "core/drives/space.hpp"
#include "platform/fake/fake_platform.hpp"
#include "support/platform_skips.hpp"
#include "support/system_disk.hpp"
#include "support/temp_dir.hpp"

namespace ivra {
namespace {

constexpr auto W = PathSyntax::windows;
constexpr auto P = PathSyntax::posix;

// Total comes before free. Tests give their volumes different free counts, so the number shows
// which entry answered.
VolumeMount volume(std::string mount, std::uint64_t total, std::uint64_t free,
                   std::string label = "", DriveKind kind = DriveKind::ssd) {
  VolumeMount v;
  v.mount_point = std::move(mount);
  v.label = std::move(label);
  v.kind = kind;
  v.total_bytes = total;
  v.free_bytes = free;
  return v;
}

// The platform says which mount holds a path (the fake by text, over its volumes and the
// mounts that are no volumes); the drive logic answers only for listed volumes.
class VolumeLookup : public ::testing::Test {
 protected:
  // Sets up the edge cases used below: /mnt/games/ listed twice with 20 and 30 bytes free, a
  // volume without sizes, and an unlisted mount inside a listed volume.
  VolumeLookup() {
    platform.volumes = {volume("/", 100, 10), volume("/mnt/games/", 200, 20),
                        volume("/mnt/games/", 300, 30), volume("/media/u/usb/", 0, 0)};
    platform.unlisted_mounts = {Path("/tmp/ram/"), Path("/mnt/games/share/")};
  }
  // Turns a null answer into "(none)", so that finding no volume can be compared like any other
  // result.
  std::string root_of(const char* path, PathSyntax s = P) {
    const VolumeMount* v = volume_for_path(platform, platform.volumes, path, s);
    return v == nullptr ? "(none)" : path_text(v->mount_point);
  }
  test::TempDir home;
  platform::FakePlatform platform{home.path()};
};

TEST_F(VolumeLookup, PosixAnswersTheListedVolumeOfTheHoldingMount) {
  IVRA_SKIP_WITH_POSIX_MOUNTS();
  struct Case {
    const char* path;
    const char* root;
    std::uint64_t free;
  };
  // The path /mnt/gamesX begins with "/mnt/games" but not with "/mnt/games/", so it belongs to "/"
  // and has 10 bytes free.
  const Case cases[] = {
      {"/home/u", "/", 10},
      {"/mnt/games/Ivra", "/mnt/games/", 30},  // listed twice: the later entry
      {"/mnt/games", "/mnt/games/", 30},
      {"/media/u/usb/x", "/media/u/usb/", 0},  // a failed size query is still answered
      {"/mnt/gamesX", "/", 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(root_of(c.path), c.root) << c.path;
    // This call takes the volumes from the platform itself and has to agree with the lookup over a
    // list passed in.
    auto info = disk_for_path(platform, c.path);
    ASSERT_TRUE(info) << c.path;
    EXPECT_EQ(info->root, c.root) << c.path;
    EXPECT_EQ(info->free_bytes, c.free) << c.path;
  }
  // A mount that is no volume, also one inside a volume, and relative paths: no volume, not
  // the volume whose mount point begins the text.
  for (const char* path : {"/tmp/ram", "/tmp/ram/Ivra", "/mnt/games/share/Ivra", "arch", ""}) {
    EXPECT_EQ(root_of(path), "(none)") << path;
    EXPECT_FALSE(disk_for_path(platform, path)) << path;
  }
  // With nothing listed even "/" has no disk: none is made up for it.
  platform.volumes.clear();
  EXPECT_FALSE(disk_for_path(platform, "/"));
}

TEST_F(VolumeLookup, WindowsPrefixRule) {
  // The Windows rule ignores letter case, takes "/" for a backslash and prefers the deeper mount
  // point. The mount's closing backslash must be in the path: C:\mnt\games lacks it and falls to
  // C:\, and "D:" alone is on no volume.
  platform.volumes = {volume("C:\\", 1, 1), volume("D:\\", 2, 2), volume("C:\\mnt\\games\\", 3, 3)};
  EXPECT_EQ(root_of("D:", W), "(none)");
  EXPECT_EQ(root_of("D:\\", W), "D:\\");
  EXPECT_EQ(root_of("d:/Games", W), "D:\\");
  EXPECT_EQ(root_of("C:\\mnt\\games\\x", W), "C:\\mnt\\games\\");
  EXPECT_EQ(root_of("C:\\mnt\\games", W), "C:\\");
  EXPECT_EQ(root_of("\\\\server\\share\\x", W), "(none)");
}

TEST_F(VolumeLookup, DriveRootText) {
  const std::vector<VolumeMount>& volumes = platform.volumes;
  // The answer is the mount point of the volume that holds the path. Where there is none, as for
  // /tmp/ram/x or an empty list, it is the root read from the text.
  EXPECT_EQ(drive_root_text(platform, volumes, "/mnt/games/SteamLibrary", P), "/mnt/games/");
  EXPECT_EQ(drive_root_text(platform, volumes, "/mnt/games", P), "/mnt/games/");
  EXPECT_EQ(drive_root_text(platform, volumes, "/home/u", P), "/");
  EXPECT_EQ(drive_root_text(platform, volumes, "/tmp/ram/x", P), "/");
  EXPECT_EQ(drive_root_text(platform, {}, "/mnt/games/x", P), "/");
  EXPECT_EQ(drive_root_text(platform, volumes, "", W), "");
  EXPECT_EQ(drive_root_text(platform, volumes, "\\Games", W), "\\\\");
  EXPECT_EQ(drive_root_text(platform, volumes, "d:\\x", W), "d:\\");
}

TEST_F(VolumeLookup, ADriveRootIsTheMountPointItself) {
  IVRA_SKIP_WITH_POSIX_MOUNTS();
  struct Case {
    const char* root;
    const char* volume;
  };
  // Being held by a volume is not enough here: /mnt/games/Ivra/ is on one but is not its mount
  // point. Doubled slashes, "." parts and a missing last slash make no difference.
  const Case cases[] = {
      {"/mnt/games/", "/mnt/games/"},
      {"/mnt/games", "/mnt/games/"},
      {"/mnt//games/./", "/mnt/games/"},
      {"/", "/"},
      {"//", "/"},  // the key "/" of the root volume with a "/" added
      {"/mnt/games/Ivra/", "(none)"},
      {"/home/", "(none)"},
      {"/tmp/ram/", "(none)"},
      {"", "(none)"},
      {"mnt/games/", "(none)"},
  };
  for (const auto& c : cases) {
    const VolumeMount* v = volume_of_root(platform, platform.volumes, c.root, P);
    EXPECT_EQ(v == nullptr ? "(none)" : path_text(v->mount_point), c.volume) << c.root;
  }
  // Windows: the drive that holds it, as disk_for_path chooses.
  platform.volumes = {volume("D:\\", 2, 2)};
  EXPECT_NE(volume_of_root(platform, platform.volumes, "D:\\Games", W), nullptr);
  EXPECT_EQ(volume_of_root(platform, platform.volumes, "D:", W), nullptr);
}

// Keeps the order of the list, because the tests check the sorting as well as which drives are in
// it.
std::vector<std::string> roots(const std::vector<Drive>& drives) {
  std::vector<std::string> out;
  for (const Drive& d : drives) out.push_back(d.root);
  return out;
}

class DrivesOnFakePlatform : public ::testing::Test {
 protected:
  test::TempDir home;
  platform::FakePlatform platform{home.path()};
};

TEST_F(DrivesOnFakePlatform, PosixListLeavesOutTheSystemAndSizelessMounts) {
  // The system drive, the three boot mounts and the volume of size 0 must go. /bootstrap/ only
  // shares its first letters with /boot/ and has to stay.
  std::vector<VolumeMount> volumes = {
      volume("/", 1000, 900),          volume("/boot/", 100, 50),
      volume("/boot/efi/", 100, 60),   volume("/efi/", 100, 70),
      volume("/bootstrap/", 100, 10),  volume("/mnt/ro/", 100, 80),
      volume("/mnt/b/", 100, 30),      volume("/mnt/a/", 100, 30),
      volume("/mnt/big/", 2000, 1000), volume("/mnt/unknown/", 0, 0),
  };
  // Index 5 is /mnt/ro/. With 80 bytes free it would come second in the list if it could be
  // written.
  volumes[5].read_only = true;
  // The drive with the most free bytes comes first: 1000, then 30 twice, then 10.
  const std::vector<Drive> drives = list_drives(platform, volumes, {}, "/", P);
  // Equal free bytes keep the volume-list order.
  const std::vector<std::string> expected = {"/mnt/big/", "/mnt/b/", "/mnt/a/", "/bootstrap/"};
  EXPECT_EQ(roots(drives), expected);
}

TEST_F(DrivesOnFakePlatform, WindowsListSystemDriveAndFolderMounts) {
  const std::vector<VolumeMount> volumes = {volume("C:\\", 100, 10), volume("E:\\", 100, 20),
                                            volume("c:\\mnt\\e\\", 100, 20),
                                            volume("D:\\", 100, 30)};
  EXPECT_EQ(roots(list_drives(platform, volumes, {}, "C:", W)),
            (std::vector<std::string>{"D:\\", "E:\\"}));
  EXPECT_EQ(roots(list_drives(platform, volumes, {}, "D:", W)),
            (std::vector<std::string>{"E:\\", "c:\\mnt\\e\\", "C:\\"}));
}

TEST_F(DrivesOnFakePlatform, SteamLibrariesOnTheDrives) {
  platform.volumes = {volume("/", 100, 5), volume("/mnt/games/", 100, 10),
                      volume("/mnt/lib/", 100, 20), volume("/mnt/other/", 100, 30)};
  platform.unlisted_mounts = {Path("/mnt/other/share/")};
  // On no drive: a library beside a mount point, and one on a share mounted inside a drive.
  const std::vector<Path> posix_libs = {"/mnt/games2/SteamLibrary", "/mnt/lib",
                                        "/mnt/games/SteamLibrary", "/mnt/other/share/Steam"};
  std::vector<bool> has;
  for (const Drive& d : list_drives(platform, platform.volumes, posix_libs, "/", P)) {
    has.push_back(d.has_steam_library);
  }
  // /mnt/other, /mnt/lib (the library is the mount point itself), /mnt/games
  EXPECT_EQ(has, (std::vector<bool>{false, true, true}));

  const std::vector<VolumeMount> windows = {volume("D:\\", 100, 10),
                                            volume("D:\\Games\\", 100, 20)};
  const std::vector<Path> windows_libs = {"d:/SteamLibrary", "D:\\Games2\\SteamLibrary"};
  has.clear();
  for (const Drive& d : list_drives(platform, windows, windows_libs, "C:", W)) {
    has.push_back(d.has_steam_library);
  }
  EXPECT_EQ(has, (std::vector<bool>{false, true}));
}

TEST(DriveJson, FieldsInOrder) {
  Drive d{"/mnt/games/", "Games", DriveKind::hdd, true, 2000, 1000, true};
  // Compared as text, so a renamed or reordered field fails the test.
  EXPECT_EQ(json::compact(write_drive(d)),
            R"({"root":"/mnt/games/","name":"Games","kind":"hdd","removable":true,)"
            R"("total_bytes":2000,"free_bytes":1000,"has_steam_library":true})");
  DriveInfo info{"/", DriveKind::unknown, 3, 2};
  EXPECT_EQ(json::compact(write_drive_info(info)),
            R"({"root":"/","kind":"unknown","total_bytes":3,"free_bytes":2})");
}

TEST_F(DrivesOnFakePlatform, LabelsThatAreNotUtf8AreMended) {
  // The byte E9 starts a longer UTF-8 sequence that never comes, so it is replaced by U+FFFD, the
  // bytes EF BF BD.
  const std::vector<VolumeMount> volumes = {volume("/mnt/x/", 10, 5, "Caf\xE9")};
  const std::vector<Drive> drives = list_drives(platform, volumes, {}, "/", P);
  ASSERT_EQ(drives.size(), 1u);
  EXPECT_EQ(drives[0].name, "Caf\xEF\xBF\xBD");
  // Writing JSON can throw on text that is not UTF-8, so the label has to be mended before it gets
  // this far.
  EXPECT_NO_THROW(json::compact(write_drive(drives[0])));
}

TEST_F(DrivesOnFakePlatform, MainDriveFollowsSteamOrTheRoot) {
  IVRA_SKIP_WITH_POSIX_MOUNTS();
  platform.volumes = {volume("/", 100, 10, "", DriveKind::hdd), volume("/mnt/games/", 50, 5)};
  platform.unlisted_mounts = {Path("/mnt/ram/")};
  // Steam's folder decides when there is one; without it the drive of "/" is taken.
  EXPECT_EQ(json::compact(main_drive_json(platform, Path("/mnt/games/Steam"))),
            R"({"root":"/mnt/games/","kind":"ssd","total_bytes":50,"free_bytes":5})");
  EXPECT_EQ(json::compact(main_drive_json(platform, std::nullopt)),
            R"({"root":"/","kind":"hdd","total_bytes":100,"free_bytes":10})");
  // Steam on a file system that is no volume has no main drive, not the root's.
  EXPECT_TRUE(main_drive_json(platform, Path("/mnt/ram/Steam")).is_null());
  platform.volumes = {volume("/mnt/games/", 50, 5)};
  // Neither path is on a listed volume now, and the answer is null instead of the one drive left.
  EXPECT_TRUE(main_drive_json(platform, std::nullopt).is_null());
  EXPECT_TRUE(main_drive_json(platform, Path("/home/u/.steam/steam")).is_null());
}

TEST_F(DrivesOnFakePlatform, ArchiveDrivesJsonIsAnArray) {
  IVRA_SKIP_WITH_POSIX_MOUNTS();
  // With no volumes the answer is an empty array and not null.
  EXPECT_EQ(json::compact(archive_drives_json(platform, {})), "[]");
  platform.volumes = {volume("/", 100, 10), volume("/mnt/a/", 100, 20, "A")};
  // "/" is listed too but is missing from the answer, as the system drive.
  EXPECT_EQ(json::compact(archive_drives_json(platform, {Path("/mnt/a/SteamLibrary")})),
            R"([{"root":"/mnt/a/","name":"A","kind":"ssd","removable":false,)"
            R"("total_bytes":100,"free_bytes":20,"has_steam_library":true}])");
}

TEST_F(DrivesOnFakePlatform, FreeBytesForPath) {
  IVRA_SKIP_WITH_POSIX_MOUNTS();
  platform.volumes = {volume("/", 100, 10), volume("/mnt/d/", 100, 20),
                      volume("/mnt/d/games/", 100, 30)};
  platform.unlisted_mounts = {Path("/mnt/ram/")};
  // Three mounts begin this path, and the innermost one answers: 30, not 20 or 10.
  EXPECT_EQ(free_bytes_for_path(platform, "/mnt/d/games/Ivra/570"), 30u);
  EXPECT_EQ(free_bytes_for_path(platform, "/mnt/d/other"), 20u);
  // Zero also means that no volume holds the path, so it does not prove that a drive is full.
  EXPECT_EQ(free_bytes_for_path(platform, "/mnt/ram/Ivra"), 0u);
  platform.volumes = {volume("/mnt/d/", 100, 20)};
  EXPECT_EQ(free_bytes_for_path(platform, "/home/u"), 0u);
}

TEST(RemovalErrors, RemoveFailed) {
  const Message m = remove_failed_error("/a/570.removing", IoError::from_errno(EACCES));
  EXPECT_EQ(m.code(), Code::remove_failed);
  // The path and the system's text are separate arguments of the message, so each can be read by
  // itself.
  EXPECT_EQ(*m.arg("path"), "/a/570.removing");
  EXPECT_EQ(*m.arg("detail"), io_error_text(IoError::from_errno(EACCES)));
}

TEST(RemovalErrors, RenameFailedRemovesTheSource) {
  test::TempDir dir;
  test::write_file(dir / "570.partial/game.tar.zst", "x");
  test::write_file(dir / "570.partial/sub/files.json", "y");
  // A failed rename also clears up its source, subfolders included. The error names the target
  // dir/570 and not the source.
  const Message m = rename_failed_error(test::disk(), dir / "570.partial", dir / "570",
                                        IoError::from_errno(EEXIST));
  EXPECT_FALSE(std::filesystem::exists(dir / "570.partial"));
  EXPECT_EQ(m, write_failed_error(dir / "570", IoError::from_errno(EEXIST)));

  // A source that cannot be removed (its parent is a file) still gives the target's error.
  test::write_file(dir / "file", "z");
  // Two things go wrong here: the rename, given as EIO, and the removal of a path below a plain
  // file. Only the first is reported, and the file itself stays.
  const Message n =
      rename_failed_error(test::disk(), dir / "file/inner", dir / "t", IoError::from_errno(EIO));
  EXPECT_EQ(n, write_failed_error(dir / "t", IoError::from_errno(EIO)));
  EXPECT_TRUE(std::filesystem::exists(dir / "file"));
}

}  // namespace
}  // namespace ivra
