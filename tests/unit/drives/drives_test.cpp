#include "core/drives/drives.hpp"

#include <gtest/gtest.h>

#include "core/drives/space.hpp"
#include "platform/fake/fake_platform.hpp"
#include "support/temp_dir.hpp"

namespace ivra {
namespace {

constexpr auto W = PathSyntax::windows;
constexpr auto P = PathSyntax::posix;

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

std::string root_of(const std::vector<VolumeMount>& volumes, const char* path, PathSyntax s) {
  const VolumeMount* v = volume_for_path(volumes, path, s);
  return v == nullptr ? "(none)" : path_text(v->mount_point);
}

TEST(DiskForPath, PosixLongestMountPointWins) {
  const std::vector<VolumeMount> volumes = {
      volume("/", 100, 10),           volume("/mnt/games/", 200, 20),
      volume("/mnt/games/", 300, 30), volume("/mnt/games2/", 400, 40),
      volume("/media/u/usb/", 0, 0),
  };
  struct Case {
    const char* path;
    std::string root;
    std::uint64_t free;
  };
  const Case cases[] = {
      {"/home/u", "/", 10},
      {"/mnt/games/Ivra", "/mnt/games/", 30},  // equal length: the later entry
      {"/mnt/games", "/mnt/games/", 30},       // the mount point without its "/"
      {"/mnt/games/", "/mnt/games/", 30},
      {"/mnt/games2/lib", "/mnt/games2/", 40},
      {"/mnt/gamesX", "/", 10},
      {"/media/u/usb/x", "/media/u/usb/", 0},  // a failed size query is still answered
  };
  for (const auto& c : cases) {
    auto info = disk_for_path(volumes, c.path, P);
    ASSERT_TRUE(info) << c.path;
    EXPECT_EQ(info->root, c.root) << c.path;
    EXPECT_EQ(info->free_bytes, c.free) << c.path;
  }
  EXPECT_FALSE(disk_for_path(std::vector<VolumeMount>{volume("/mnt/games/", 1, 1)}, "/home", P));
  EXPECT_FALSE(disk_for_path(std::vector<VolumeMount>{}, "/", P));
}

TEST(DiskForPath, WindowsPrefixRule) {
  const std::vector<VolumeMount> volumes = {volume("C:\\", 1, 1), volume("D:\\", 2, 2),
                                            volume("C:\\mnt\\games\\", 3, 3)};
  EXPECT_EQ(root_of(volumes, "D:", W), "(none)");
  EXPECT_EQ(root_of(volumes, "D:\\", W), "D:\\");
  EXPECT_EQ(root_of(volumes, "d:/Games", W), "D:\\");
  EXPECT_EQ(root_of(volumes, "C:\\mnt\\games\\x", W), "C:\\mnt\\games\\");
  EXPECT_EQ(root_of(volumes, "C:\\mnt\\games", W), "C:\\");
  EXPECT_EQ(root_of(volumes, "\\\\server\\share\\x", W), "(none)");
}

TEST(DriveRootText, BothSyntaxes) {
  const std::vector<VolumeMount> volumes = {volume("/", 1, 1), volume("/mnt/games/", 2, 2)};
  EXPECT_EQ(drive_root_text(volumes, "/mnt/games/SteamLibrary", P), "/mnt/games/");
  EXPECT_EQ(drive_root_text(volumes, "/mnt/games", P), "/mnt/games/");
  EXPECT_EQ(drive_root_text(volumes, "/home/u", P), "/");
  EXPECT_EQ(drive_root_text({}, "/mnt/games/x", P), "/");
  EXPECT_EQ(drive_root_text(volumes, "", W), "");
  EXPECT_EQ(drive_root_text(volumes, "\\Games", W), "\\\\");
  EXPECT_EQ(drive_root_text(volumes, "d:\\x", W), "d:\\");
}

std::vector<std::string> roots(const std::vector<Drive>& drives) {
  std::vector<std::string> out;
  for (const Drive& d : drives) out.push_back(d.root);
  return out;
}

TEST(ListDrives, PosixLeavesOutTheSystemAndSizelessMounts) {
  std::vector<VolumeMount> volumes = {
      volume("/", 1000, 900),          volume("/boot/", 100, 50),
      volume("/boot/efi/", 100, 60),   volume("/efi/", 100, 70),
      volume("/bootstrap/", 100, 10),  volume("/mnt/ro/", 100, 80),
      volume("/mnt/b/", 100, 30),      volume("/mnt/a/", 100, 30),
      volume("/mnt/big/", 2000, 1000), volume("/mnt/unknown/", 0, 0),
  };
  volumes[5].read_only = true;
  const std::vector<Drive> drives = list_drives(volumes, {}, "/", P);
  // Equal free bytes keep the volume-list order.
  const std::vector<std::string> expected = {"/mnt/big/", "/mnt/b/", "/mnt/a/", "/bootstrap/"};
  EXPECT_EQ(roots(drives), expected);
}

TEST(ListDrives, WindowsSystemDriveAndFolderMounts) {
  const std::vector<VolumeMount> volumes = {volume("C:\\", 100, 10), volume("E:\\", 100, 20),
                                            volume("c:\\mnt\\e\\", 100, 20),
                                            volume("D:\\", 100, 30)};
  EXPECT_EQ(roots(list_drives(volumes, {}, "C:", W)), (std::vector<std::string>{"D:\\", "E:\\"}));
  EXPECT_EQ(roots(list_drives(volumes, {}, "D:", W)),
            (std::vector<std::string>{"E:\\", "c:\\mnt\\e\\", "C:\\"}));
}

TEST(ListDrives, SteamLibraries) {
  const std::vector<VolumeMount> posix = {
      volume("/mnt/games/", 100, 10), volume("/mnt/lib/", 100, 20), volume("/mnt/other/", 100, 30)};
  const std::vector<Path> posix_libs = {"/mnt/games2/SteamLibrary", "/mnt/lib",
                                        "/mnt/games/SteamLibrary"};
  std::vector<bool> has;
  for (const Drive& d : list_drives(posix, posix_libs, "/", P)) has.push_back(d.has_steam_library);
  // /mnt/other, /mnt/lib (the library is the mount point itself), /mnt/games
  EXPECT_EQ(has, (std::vector<bool>{false, true, true}));

  const std::vector<VolumeMount> windows = {volume("D:\\", 100, 10),
                                            volume("D:\\Games\\", 100, 20)};
  const std::vector<Path> windows_libs = {"d:/SteamLibrary", "D:\\Games2\\SteamLibrary"};
  has.clear();
  for (const Drive& d : list_drives(windows, windows_libs, "C:", W)) {
    has.push_back(d.has_steam_library);
  }
  EXPECT_EQ(has, (std::vector<bool>{false, true}));
}

TEST(DriveJson, FieldsInOrder) {
  Drive d{"/mnt/games/", "Games", DriveKind::hdd, true, 2000, 1000, true};
  EXPECT_EQ(json::compact(write_drive(d)),
            R"({"root":"/mnt/games/","name":"Games","kind":"hdd","removable":true,)"
            R"("total_bytes":2000,"free_bytes":1000,"has_steam_library":true})");
  DriveInfo info{"/", DriveKind::unknown, 3, 2};
  EXPECT_EQ(json::compact(write_drive_info(info)),
            R"({"root":"/","kind":"unknown","total_bytes":3,"free_bytes":2})");
}

TEST(DriveJson, LabelsThatAreNotUtf8AreMended) {
  const std::vector<VolumeMount> volumes = {volume("/mnt/x/", 10, 5, "Caf\xE9")};
  const std::vector<Drive> drives = list_drives(volumes, {}, "/", P);
  ASSERT_EQ(drives.size(), 1u);
  EXPECT_EQ(drives[0].name, "Caf\xEF\xBF\xBD");
  EXPECT_NO_THROW(json::compact(write_drive(drives[0])));
}

class DrivesOnFakePlatform : public ::testing::Test {
 protected:
  test::TempDir home;
  platform::FakePlatform platform{home.path()};
};

TEST_F(DrivesOnFakePlatform, MainDriveFollowsSteamOrTheRoot) {
  platform.volumes = {volume("/", 100, 10, "", DriveKind::hdd), volume("/mnt/games/", 50, 5)};
  EXPECT_EQ(json::compact(main_drive_json(platform, Path("/mnt/games/Steam"))),
            R"({"root":"/mnt/games/","kind":"ssd","total_bytes":50,"free_bytes":5})");
  EXPECT_EQ(json::compact(main_drive_json(platform, std::nullopt)),
            R"({"root":"/","kind":"hdd","total_bytes":100,"free_bytes":10})");
  platform.volumes = {volume("/mnt/games/", 50, 5)};
  EXPECT_TRUE(main_drive_json(platform, std::nullopt).is_null());
  EXPECT_TRUE(main_drive_json(platform, Path("/home/u/.steam/steam")).is_null());
}

TEST_F(DrivesOnFakePlatform, ArchiveDrivesJsonIsAnArray) {
  EXPECT_EQ(json::compact(archive_drives_json(platform, {})), "[]");
  platform.volumes = {volume("/", 100, 10), volume("/mnt/a/", 100, 20, "A")};
  EXPECT_EQ(json::compact(archive_drives_json(platform, {Path("/mnt/a/SteamLibrary")})),
            R"([{"root":"/mnt/a/","name":"A","kind":"ssd","removable":false,)"
            R"("total_bytes":100,"free_bytes":20,"has_steam_library":true}])");
}

TEST_F(DrivesOnFakePlatform, FreeBytesForPath) {
  platform.volumes = {volume("/", 100, 10), volume("/mnt/d/", 100, 20),
                      volume("/mnt/d/games/", 100, 30)};
  EXPECT_EQ(free_bytes_for_path(platform, "/mnt/d/games/Ivra/570"), 30u);
  EXPECT_EQ(free_bytes_for_path(platform, "/mnt/d/other"), 20u);
  platform.volumes = {volume("/mnt/d/", 100, 20)};
  EXPECT_EQ(free_bytes_for_path(platform, "/home/u"), 0u);
}

TEST(RemovalErrors, RemoveFailed) {
  const Message m = remove_failed_error("/a/570.removing", IoError::from_errno(EACCES));
  EXPECT_EQ(m.code(), Code::remove_failed);
  EXPECT_EQ(*m.arg("path"), "/a/570.removing");
  EXPECT_EQ(*m.arg("detail"), io_error_text(IoError::from_errno(EACCES)));
}

TEST(RemovalErrors, RenameFailedRemovesTheSource) {
  test::TempDir dir;
  test::write_file(dir / "570.partial/game.tar.zst", "x");
  test::write_file(dir / "570.partial/sub/files.json", "y");
  const Message m =
      rename_failed_error(dir / "570.partial", dir / "570", IoError::from_errno(EEXIST));
  EXPECT_FALSE(std::filesystem::exists(dir / "570.partial"));
  EXPECT_EQ(m, write_failed_error(dir / "570", IoError::from_errno(EEXIST)));

  // A source that cannot be removed (its parent is a file) still gives the target's error.
  test::write_file(dir / "file", "z");
  const Message n = rename_failed_error(dir / "file/inner", dir / "t", IoError::from_errno(EIO));
  EXPECT_EQ(n, write_failed_error(dir / "t", IoError::from_errno(EIO)));
  EXPECT_TRUE(std::filesystem::exists(dir / "file"));
}

}  // namespace
}  // namespace ivra
