/*
 * Checks how a folder is judged, described, stored and remembered as the archive folder. The free
 * tests use real temporary folders for the Steam check and the write test. The fixture joins such
 * a folder to a fake platform, whose volume list the tests rewrite to plug drives in and out. A
 * choice goes through the folder, write and Steam checks before the settings file changes, so the
 * tests read that file back after refusals too. The drive last seen for a folder is kept apart, in
 * archive_drives.json beside the settings.
 */
#include "core/drives/archive_folder.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "core/drives/drive_names.hpp"
#include "core/settings.hpp"
#include "platform/fake/fake_platform.hpp"
#include "support/platform_skips.hpp"
#include "support/system_disk.hpp"
#include "support/temp_dir.hpp"

namespace ivra {
namespace {

// The syntax is passed in by hand, so the Windows rules can be tested on a POSIX system too.
constexpr auto W = PathSyntax::windows;
constexpr auto P = PathSyntax::posix;

TEST(FolderInsideSteam, TheFolderOrBelowItByText) {
  struct Case {
    const char* path;
    const char* folder;
    PathSyntax syntax;
    bool inside;
  };
  // The folder's text must be followed by a separator or by nothing: "/lib/steamapps2" begins with
  // "/lib/steamapps", but the next character is "2", so it is outside. In the Windows rows only a
  // backslash counts as that separator, and in the posix rows letter case matters.
  const Case cases[] = {
      {"D:\\Lib\\steamapps", "D:\\Lib\\steamapps", W, true},
      {"D:\\Lib\\steamapps\\common", "D:\\Lib\\steamapps", W, true},
      {"D:\\Lib\\steamapps2", "D:\\Lib\\steamapps", W, false},
      {"D:\\Lib\\steamapps/common", "D:\\Lib\\steamapps", W, false},
      {"/lib/steamapps", "/lib/steamapps", P, true},
      {"/lib/steamapps/", "/lib/steamapps", P, true},
      {"/lib/steamapps/common/x", "/lib/steamapps", P, true},
      {"/lib/steamapps2", "/lib/steamapps", P, false},
      {"/lib/Steamapps", "/lib/steamapps", P, false},
      {"/lib", "/lib/steamapps", P, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_or_lies_in(c.path, c.folder, c.syntax), c.inside) << c.path;
  }
}

TEST(FolderInsideSteam, EverySpellingOfSteamappsIsRefused) {
  IVRA_SKIP_WITHOUT_SYMLINKS();
  test::TempDir dir;
  const Path steam = dir / ".local/share/Steam";
  std::filesystem::create_directories(steam / "steamapps/common");
  std::filesystem::create_directories(dir / ".steam");
  // The link gives steamapps a second spelling that does not begin with the library path passed
  // in, so comparing text cannot match the two; the links have to be resolved.
  std::filesystem::create_directory_symlink(steam, dir / ".steam/steam");
  // A second library whose steamapps is itself a link to another folder.
  std::filesystem::create_directories(dir / "big/apps/common");
  std::filesystem::create_directories(dir / "lib");
  std::filesystem::create_directory_symlink(dir / "big/apps", dir / "lib/steamapps");
  // The slash at the end of the second library checks that a library path may end in a separator.
  const std::vector<Path> libraries = {steam, dir / "lib/"};
  struct Case {
    std::string folder;
    bool inside;
  };
  const std::string s = path_text(steam);
  // The accepted rows matter as much as the refused ones. Going ".." from .steam/steam/steamapps
  // leads to the Steam folder itself, so adding /Ivra names Steam/Ivra, which is outside. The row
  // not-yet-made needs an answer for a path whose last part does not exist.
  const Case cases[] = {
      {s + "/steamapps", true},
      {s + "/steamapps/", true},
      {path_text(dir / ".steam/steam/steamapps"), true},  // through the link every install has
      {s + "//steamapps", true},
      {s + "/./steamapps/common", true},
      {s + "/steamapps/common/../common", true},
      {s + "/steamapps/common/not-yet-made", true},
      {path_text(dir / "lib/steamapps/common"), true},
      {path_text(dir / "big/apps"), true},  // where that library's steamapps really is
      {s, false},
      {s + "/Ivra", false},
      {s + "/steamapps2", false},
      {path_text(dir / ".steam/steam/steamapps/..") + "/Ivra", false},
      {path_text(dir / "big"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(folder_inside_steam(Path(c.folder), libraries), c.inside) << c.folder;
  }
  // The name steamapps does not decide by itself: with no libraries given, nothing is inside.
  EXPECT_FALSE(folder_inside_steam(steam / "steamapps", {}));
}

TEST(WriteTest, WritesAndRemovesTheTestFile) {
  test::TempDir dir;
  EXPECT_TRUE(write_test(test::disk(), dir.path()));
  EXPECT_FALSE(std::filesystem::exists(dir / ".ivra-write-test"));

  // A test file left behind must not make the folder look unwritable, and it must be gone
  // afterwards as well.
  test::write_file(dir / ".ivra-write-test", "leftover from an earlier run");
  EXPECT_TRUE(write_test(test::disk(), dir.path()));
  EXPECT_FALSE(std::filesystem::exists(dir / ".ivra-write-test"));

  // The folder asked about is not created for the test: a missing one answers false and stays
  // missing.
  EXPECT_FALSE(write_test(test::disk(), dir / "missing"));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(WriteTest, NeverWritesThroughALink) {
  IVRA_SKIP_WITHOUT_SYMLINKS();
  test::TempDir dir;
  test::write_file(dir / "victim", "keep me");
  std::filesystem::create_directories(dir / "folder");
  // The link carries the test file's name, so a plain write to that name would follow it and
  // overwrite victim. The test still has to succeed, which means the link is taken away and its
  // target left alone.
  std::filesystem::create_symlink(dir / "victim", dir / "folder/.ivra-write-test");
  EXPECT_TRUE(write_test(test::disk(), dir / "folder"));
  EXPECT_EQ(test::read_file(dir / "victim"), "keep me");
  // symlink_status looks at the link itself, so a link left behind is seen even if its target were
  // gone.
  EXPECT_FALSE(
      std::filesystem::exists(std::filesystem::symlink_status(dir / "folder/.ivra-write-test")));
}

TEST(WriteTest, FailsWhenTheNameCannotBeWritten) {
  test::TempDir dir;
  // A folder with content under the test file's name can be neither removed nor written, even
  // by root.
  test::write_file(dir / ".ivra-write-test/keep", "x");
  EXPECT_FALSE(write_test(test::disk(), dir.path()));
  // Clearing an old test file must not be recursive, or this content would be lost.
  EXPECT_TRUE(std::filesystem::exists(dir / ".ivra-write-test/keep"));
}

// The kind hdd and the sizes 1000 and 400 differ from the fallbacks "unknown" and 0, so a test can
// tell whether a description came from the volume.
platform::VolumeMount volume(const std::string& mount, std::string label, bool removable = false) {
  platform::VolumeMount v;
  v.mount_point = mount;
  v.label = std::move(label);
  v.kind = platform::DriveKind::hdd;
  v.removable = removable;
  v.total_bytes = 1000;
  v.free_bytes = 400;
  return v;
}

// Starts with a system drive at "/" and a removable drive labelled "Games" mounted at the
// temporary folder's d, where Ivra already exists. File operations are real; which drives are
// connected is whatever platform.volumes says.
class ArchiveFolderTest : public ::testing::Test {
 protected:
  ArchiveFolderTest() {
    std::filesystem::create_directories(dir / "d/Ivra");
    platform.volumes = {volume("/", ""), volume(d_root, "Games", true)};
  }
  // Loads the file anew on each call, so a test sees what was saved and not what a call returned.
  Settings stored() {
    return load_settings(platform, dir / "home/.config/app.ivra.desktop/settings.json");
  }
  // ASSERT_TRUE needs a function that returns void, and a failure leaves only this helper: the
  // calling test goes on.
  void store(const std::string& archive_dir) {
    Settings s;
    s.archive_dir = archive_dir;
    ASSERT_TRUE(save_settings(platform, dir / "home/.config/app.ivra.desktop/settings.json", s));
  }
  std::string text(const char* name) { return path_text(dir / name); }

  // The order of these members matters: platform and d_root are both built from dir, so it has to
  // be declared first.
  test::TempDir dir;
  platform::FakePlatform platform{dir / "home"};
  // Mount points end in a slash while text("d") does not, so the two name the same folder with
  // different text.
  std::string d_root = path_text(dir / "d") + "/";
};

TEST_F(ArchiveFolderTest, InfoOfAFolderOnALabelledDrive) {
  const ArchiveFolder info = archive_folder_info(platform, text("d/Ivra"), {dir / "d/Steam"});
  // The whole text is compared, which fixes the field names and their order. The paths go through
  // json::compact to get the same escaping as in the answer. The library d/Steam was never
  // created: the volume that would hold it is enough to say that the drive is shared.
  EXPECT_EQ(archive_folder_to_json(info),
            R"({"path":)" + json::compact(json::Json(text("d/Ivra"))) +
                R"(,"online":true,"writable":true,"drive_label":)" +
                json::compact(json::Json(d_root + " (Games)")) +
                R"(,"kind":"hdd","removable":true,"free_bytes":400,"total_bytes":1000,)"
                R"("shares_drive_with_library":true})");
  EXPECT_FALSE(std::filesystem::exists(dir / "d/Ivra/.ivra-write-test"));
}

TEST_F(ArchiveFolderTest, InfoWithoutLabelDeletedFolderAndNoDrive) {
  IVRA_SKIP_WITH_POSIX_MOUNTS();
  std::filesystem::create_directories(dir / "e");
  // Without a label, the drive label is the mount point alone, with no empty brackets after it.
  platform.volumes = {volume(path_text(dir / "e") + "/", "")};
  const ArchiveFolder unlabelled = archive_folder_info(platform, text("e"), {});
  EXPECT_EQ(unlabelled.drive_label, path_text(dir / "e") + "/");
  EXPECT_TRUE(unlabelled.online);
  EXPECT_FALSE(unlabelled.shares_drive_with_library);

  // A deleted folder on a connected drive keeps that drive's description.
  const ArchiveFolder deleted = archive_folder_info(platform, text("e/gone"), {});
  EXPECT_FALSE(deleted.online);
  EXPECT_FALSE(deleted.writable);
  EXPECT_EQ(deleted.kind, platform::DriveKind::hdd);
  EXPECT_EQ(deleted.total_bytes, 1000u);
  // Describing a missing folder must not bring it into being.
  EXPECT_FALSE(std::filesystem::exists(dir / "e/gone"));

  // No listed volume holds it (a drive not plugged in): the fallbacks, and no drive shared with
  // a library on "/".
  platform.volumes.push_back(volume("/", ""));
  // Declares a mount that is no volume. Without it the fake would find the folder on "/" and
  // report that drive's 400 free bytes.
  platform.unlisted_mounts = {Path("/media/u/usb/")};
  const ArchiveFolder offline =
      archive_folder_info(platform, "/media/u/usb/Ivra", {Path("/home/u/.steam/steam")});
  // The label falls back to the root of the path's text, so "/" here does not say that the folder
  // is on the system drive.
  EXPECT_EQ(archive_folder_to_json(offline),
            R"({"path":"/media/u/usb/Ivra","online":false,"writable":false,"drive_label":"/",)"
            R"("kind":"unknown","removable":false,"free_bytes":0,"total_bytes":0,)"
            R"("shares_drive_with_library":false})");
}

TEST_F(ArchiveFolderTest, SharesDriveWithALibrary) {
  platform.volumes = {volume("/", ""), volume("/mnt/d/", "")};
  platform.unlisted_mounts = {Path("/mnt/ram/")};
  const auto shares = [&](const char* folder, std::vector<Path> libraries) {
    return shares_drive_with_library(platform, platform.volumes, folder, libraries, P);
  };
  // One library on the same volume is enough, and /mnt/d counts as being on /mnt/d/ without its
  // last slash.
  EXPECT_TRUE(shares("/mnt/d/Ivra", {Path("/home/u/Steam"), Path("/mnt/d")}));
  EXPECT_FALSE(shares("/mnt/d/Ivra", {Path("/home/u/Steam")}));
  EXPECT_FALSE(shares("/mnt/d/Ivra", {}));
  // On no volume, a folder shares its drive with nothing, though both roots read "/".
  EXPECT_FALSE(shares("/mnt/ram/Ivra", {Path("/home/u/Steam"), Path("/mnt/ram/Steam")}));

  const std::vector<platform::VolumeMount> windows = {volume("C:\\", ""),
                                                      volume("C:\\mnt\\x\\", "")};
  const auto shares_windows = [&](const char* folder, const char* library) {
    return shares_drive_with_library(platform, windows, folder, {Path(library)}, W);
  };
  EXPECT_TRUE(shares_windows("D:\\Ivra", "d:\\steamlibrary"));
  EXPECT_TRUE(shares_windows("C:\\mnt\\x\\Ivra", "C:\\Steam"));
  EXPECT_FALSE(shares_windows("D:\\Ivra", "E:\\Steam"));
}

TEST_F(ArchiveFolderTest, ChecksRunInOrderAndKeepTheOldChoice) {
  // Stored first, so that the read after the refusals below can show that none of them touched it.
  store("/old/choice");
  auto missing = set_archive_folder(platform, text("d/none"), {});
  EXPECT_EQ(missing.error(), Message(Code::folder_missing));
  EXPECT_FALSE(std::filesystem::exists(dir / "d/none"));

  // A file is refused with the same error as a path that does not exist.
  test::write_file(dir / "d/file", "x");
  EXPECT_EQ(set_archive_folder(platform, text("d/file"), {}).error(),
            Message(Code::folder_missing));
  // A relative folder, even one that exists from where the program runs.
  const Path here = std::filesystem::current_path();
  // The working directory belongs to the whole process. The two checks below use EXPECT, which
  // carries on after a failure, so the line that restores it is still reached.
  std::filesystem::current_path(dir / "d");
  EXPECT_EQ(set_archive_folder(platform, "Ivra", {}).error(), Message(Code::folder_missing));
  EXPECT_EQ(set_archive_folder(platform, "./Ivra", {}).error(), Message(Code::folder_missing));
  std::filesystem::current_path(here);

  // A folder both unwritable and inside Steam: the write test comes first.
  test::write_file(dir / "d/Lib/steamapps/.ivra-write-test/keep", "x");
  EXPECT_EQ(set_archive_folder(platform, text("d/Lib/steamapps"), {dir / "d/Lib"}).error(),
            Message(Code::folder_not_writable));

  // This folder can be written, so the run gets past the write test and reaches the Steam check.
  std::filesystem::create_directories(dir / "d/Steam/steamapps/common");
  EXPECT_EQ(
      set_archive_folder(platform, text("d/Steam/steamapps/common"), {dir / "d/Steam"}).error(),
      Message(Code::folder_inside_steam));
  EXPECT_EQ(stored().archive_dir, "/old/choice");

  // d/Ivra is otherwise an accepted folder, so the error is about the platform's own folders and
  // is not blamed on the choice.
  platform.folders_resolve = false;
  EXPECT_EQ(set_archive_folder(platform, text("d/Ivra"), {}).error().code(), Code::internal);
}

TEST_F(ArchiveFolderTest, StoresTheTextUnchanged) {
  // The slash at the end has to survive both in the answer and in the settings file: the text is
  // not normalised.
  const std::string chosen = text("d/Ivra") + "/";
  auto info = set_archive_folder(platform, chosen, {dir / "d/Steam"});
  ASSERT_TRUE(info) << message_display(info.error());
  EXPECT_EQ(info->path, chosen);
  EXPECT_TRUE(info->writable);
  EXPECT_TRUE(info->shares_drive_with_library);
  EXPECT_EQ(stored().archive_dir, chosen);
  // The library folder itself is accepted.
  ASSERT_TRUE(set_archive_folder(platform, text("d"), {dir / "d"}));
  // Only what lies in a library's steamapps is refused, so d passes and replaces the earlier
  // choice.
  EXPECT_EQ(stored().archive_dir, text("d"));
}

TEST_F(ArchiveFolderTest, UseDriveMakesTheIvraFolder) {
  IVRA_SKIP_WITH_POSIX_MOUNTS();
  std::filesystem::create_directories(dir / "e");
  // The root ends in a slash, yet the result must have a single one before Ivra.
  auto with_slash = use_drive_for_archive(platform, text("e") + "/", {});
  ASSERT_TRUE(with_slash) << message_display(with_slash.error());
  EXPECT_EQ(with_slash->path, text("e") + "/Ivra");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "e/Ivra"));
  EXPECT_EQ(stored().archive_dir, text("e") + "/Ivra");

  // Missing parents are made; an existing folder is fine.
  ASSERT_TRUE(use_drive_for_archive(platform, text("f/g"), {}));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "f/g/Ivra"));
  ASSERT_TRUE(use_drive_for_archive(platform, text("f/g"), {}));

  // A file stands where the root should be, so h/Ivra cannot be made. The error names that folder
  // and not the root, and the last good choice stays stored.
  test::write_file(dir / "h", "a file");
  auto blocked = use_drive_for_archive(platform, text("h"), {});
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().code(), Code::write_failed);
  EXPECT_EQ(*blocked.error().arg("path"), text("h") + "/Ivra");
  EXPECT_EQ(stored().archive_dir, text("f/g") + "/Ivra");

  // A relative root is refused before anything is made.
  const Path here = std::filesystem::current_path();
  std::filesystem::current_path(dir / "e");
  // The empty root is the telling one: with "/Ivra" put after it, the text would read as an
  // absolute path. The root has to be judged before it is joined.
  for (const char* root : {"", "rel", "./"}) {
    EXPECT_EQ(use_drive_for_archive(platform, root, {}).error(), Message(Code::folder_missing))
        << root;
  }
  std::filesystem::current_path(here);
  EXPECT_FALSE(std::filesystem::exists(dir / "e/rel"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "e"), {}), 1);  // Ivra
  EXPECT_EQ(stored().archive_dir, text("f/g") + "/Ivra");

  // The folder made stays when a later check fails.
  std::filesystem::create_directories(dir / "lib/steamapps");
  EXPECT_EQ(use_drive_for_archive(platform, text("lib/steamapps"), {dir / "lib"}).error(),
            Message(Code::folder_inside_steam));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "lib/steamapps/Ivra"));
}

TEST_F(ArchiveFolderTest, GetArchiveDrive) {
  IVRA_SKIP_WITH_POSIX_MOUNTS();
  // The libraries come from a callback, and the count shows that it is not called while no folder
  // is stored.
  int asked = 0;
  auto libraries = [&] {
    ++asked;
    return std::vector<Path>{dir / "d/Steam"};
  };
  auto none = get_archive_drive(platform, libraries);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->is_null());
  EXPECT_EQ(asked, 0);

  store(text("d/Ivra"));
  auto online = get_archive_drive(platform, libraries);
  ASSERT_TRUE(online);
  // The answer must equal the description built directly from the stored folder and the same
  // library.
  EXPECT_EQ(json::compact(*online), archive_folder_to_json(archive_folder_info(
                                        platform, text("d/Ivra"), {dir / "d/Steam"})));
  EXPECT_EQ(asked, 1);

  // The drive is unplugged.
  platform.volumes = {volume("/", "")};
  // The folder goes away together with its volume here; the next test covers a mount point that
  // stays behind.
  std::filesystem::remove_all(dir / "d");
  auto offline = get_archive_drive(platform, libraries);
  ASSERT_TRUE(offline);
  EXPECT_FALSE((*offline)["online"].get<bool>());
  EXPECT_EQ((*offline)["drive_label"], "/");

  // A settings location that cannot be found is an error, so it is not mistaken for null, which
  // means that no folder was chosen.
  platform.folders_resolve = false;
  EXPECT_EQ(get_archive_drive(platform, libraries).error().code(), Code::internal);
}

TEST_F(ArchiveFolderTest, AFolderWhoseDriveWasPulledOutIsOfflineThoughItsEmptyMountPointStays) {
  IVRA_SKIP_WITH_POSIX_MOUNTS();
  const auto libraries = [] { return std::vector<Path>{}; };
  // The drive's own root chosen as the archive folder: seen there, under its label.
  ASSERT_TRUE(set_archive_folder(platform, text("d"), {}));
  // Setting the folder is what recorded its drive. The key is the folder's text as chosen, without
  // a slash, and the mount keeps its slash.
  EXPECT_EQ(archive_drives_seen(platform),
            (std::map<std::string, SeenDrive>{{text("d"), SeenDrive{"Games", d_root}}}));
  EXPECT_TRUE(archive_folder_online(platform, text("d")));
  // Unplugged: the mount point is an empty folder of the system drive now.
  platform.volumes = {volume("/", "")};
  // The folder still exists, so existence cannot tell the two states apart; the answer has to rest
  // on the listed volumes and the drive remembered for the folder.
  EXPECT_TRUE(std::filesystem::is_directory(dir / "d"));
  EXPECT_FALSE(archive_folder_online(platform, text("d")));
  auto offline = get_archive_drive(platform, libraries);
  ASSERT_TRUE(offline);
  EXPECT_FALSE((*offline)["online"].get<bool>());
  // Described while away, the drive as last seen is kept.
  EXPECT_EQ(archive_drives_seen(platform).at(text("d")), (SeenDrive{"Games", d_root}));
  // Plugged in again, under another label: online, and the new label is kept.
  platform.volumes = {volume("/", ""), volume(d_root, "Backup")};
  // Asking for the drive also refreshes what is remembered, so this call has to come before the
  // new label is read below.
  ASSERT_TRUE(get_archive_drive(platform, libraries));
  EXPECT_TRUE(archive_folder_online(platform, text("d")));
  EXPECT_EQ(archive_drives_seen(platform).at(text("d")), (SeenDrive{"Backup", d_root}));
  // A folder of the system drive is online whenever it is there; an unlabelled drive is named
  // by its mount point's folder.
  std::filesystem::create_directories(dir / "plain");
  EXPECT_TRUE(archive_folder_online(platform, text("plain")));
  // The last folder in d_root is "d". The mount "/" has no folder name, so it is its own name.
  EXPECT_EQ(drive_name(volume(d_root, "")), "d");
  EXPECT_EQ(drive_name(volume("/", "")), "/");
}

TEST_F(ArchiveFolderTest, ADriveSavedByAnotherCopyMeanwhileIsKept) {
  const Path config = dir / "home/.config/app.ivra.desktop";
  const Path lock = config / "archive_drives.json.lock";
  // Another copy saves its folder's drive while this one waits for the lock.
  platform.on_lock = [&](const Path& file) {
    // The hook is told which file is being locked, and any other lock is let through unchanged.
    if (file != lock) return;
    // The temporary stream closes at the end of this statement, so the file is complete when the
    // waiting call goes on. Had that call read the file before taking the lock, its own save would
    // drop the "Other" entry.
    std::ofstream(config / "archive_drives.json")
        << R"({"/srv/other/Ivra": {"name": "Other", "mount": "/srv/other/"}})";
  };
  ASSERT_TRUE(remember_archive_drive(platform, text("d/Ivra"), true));
  EXPECT_EQ(
      archive_drives_seen(platform),
      (std::map<std::string, SeenDrive>{{"/srv/other/Ivra", SeenDrive{"Other", "/srv/other/"}},
                                        {text("d/Ivra"), SeenDrive{"Games", d_root}}}));
  // A lock still held after the save would keep other copies waiting.
  EXPECT_FALSE(platform.holds_lock(lock));

  // A lock that cannot be taken is a failed write, and the file is left as it was.
  platform.on_lock = nullptr;
  platform.locking_fails = true;
  // This folder exists on a listed drive, so the lock is the only thing that can stop the save.
  std::filesystem::create_directories(dir / "d/Other");
  auto refused = remember_archive_drive(platform, text("d/Other"), true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), Code::write_failed);
  EXPECT_EQ(archive_drives_seen(platform).count(text("d/Other")), 0U);
}

}  // namespace
}  // namespace ivra
