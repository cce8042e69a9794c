/*
 * Builds small folder trees on disk, scans them and checks the resulting lists: folders and files
 * by their "/"-separated path below the scanned folder, in byte order, with size, time and execute
 * bit for the files. A link, a special file, a name that is not UTF-8 or a folder that cannot be
 * listed must turn the whole scan into an error that names the entry, not into a shorter list. The
 * last test touches no disk and checks which differences make two lists unequal.
 */
#include "core/archive/folder_scan.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include <gtest/gtest.h>

#include "support/archive_support.hpp"
#include "support/native_paths.hpp"
#include "support/os_texts.hpp"
#include "support/platform_skips.hpp"

namespace ivra {
namespace {

using test::TempDir;
using test::write_file;

// Keeps the scan's own order, so comparing the result checks order and content at once.
std::vector<std::string> relatives(const FolderScan& scan) {
  std::vector<std::string> out;
  for (const auto& f : scan.files) out.push_back(f.relative);
  return out;
}

TEST(FolderScan, SortsByByteOrderWhateverTheListingOrder) {
  TempDir t;
  const auto game = t / "game";
  // `b` is made before `a`, so the order of creation is not the expected one.
  std::filesystem::create_directories(game / "b");
  std::filesystem::create_directories(game / "a" / "c");
  std::filesystem::create_directories(game / "empty");
  write_file(game / "b" / "x", "xx");
  write_file(game / "a" / "c" / "y", "y");
  write_file(game / "a" / "z", "");
  // "/" sorts after "-" and "." and before the digits.
  write_file(game / "a0", "0");
  write_file(game / "a-b", "1");
  write_file(game / "a.b", "2");
  write_file(game / path_from_utf8("\xC3\xA9t\xC3\xA9"), "3");  // after every ASCII text
  // Set after the write, which would otherwise replace the time with the current one.
  test::set_mtime_nanos(game / "b" / "x", 1'600'000'000'123'456'789);
  std::filesystem::permissions(game / "b" / "x", std::filesystem::perms::group_exec,
                               std::filesystem::perm_options::add);

  auto scan = scan_folder(game);
  ASSERT_TRUE(scan) << message_display(scan.error());
  EXPECT_EQ(scan->dirs, (std::vector<std::string>{"a", "a/c", "b", "empty"}));
  // The bytes are "-" 2D, "." 2E, "/" 2F and "0" 30, which gives a-b, a.b, a/c/y, a0. Comparing
  // path part by path part would put everything in `a` ahead of a-b instead.
  EXPECT_EQ(relatives(*scan), (std::vector<std::string>{"a-b", "a.b", "a/c/y", "a/z", "a0", "b/x",
                                                        "\xC3\xA9t\xC3\xA9"}));
  // Index 5 is b/x, the one file given an execute bit; index 4, checked below, is a0.
  const ScannedFile& x = scan->files[5];
  EXPECT_EQ(x.absolute, game / "b" / "x");
  EXPECT_EQ(x.size, 2u);
  // Compared with the time as the file system keeps it, which may be coarser than the nanoseconds
  // asked for.
  EXPECT_EQ(x.modified, test::stored_mtime(1'600'000'000'123'456'789));
  EXPECT_EQ(x.executable, test::HAS_EXECUTE_BITS);
  EXPECT_FALSE(scan->files[4].executable);
  // 2 bytes in b/x, none in a/z and 1 in each of the other five files.
  EXPECT_EQ(size_total(*scan), 7u);
}

// Folders are listed side by side: every entry of a wide tree comes once, and a bad entry deep
// in one folder still fails the whole scan.
TEST(FolderScan, AWideTreeIsListedWholeAndOnce) {
  TempDir t;
  const auto game = t / "game";
  std::vector<std::string> expected_dirs;
  std::vector<std::string> expected_files;
  // Gives 24 top folders and 72 below them, so 96 folders, and 5 files in each of the 72, so 360
  // files.
  for (int a = 0; a < 24; ++a) {
    const std::string top = "d" + std::to_string(a);
    expected_dirs.push_back(top);
    for (int b = 0; b < 3; ++b) {
      const std::string sub = top + "/s" + std::to_string(b);
      expected_dirs.push_back(sub);
      for (int f = 0; f < 5; ++f) {
        const std::string file = sub + "/f" + std::to_string(f);
        // Each file holds its own relative path as its data, so the expected total size is the sum
        // of the path lengths.
        write_file(game / path_from_utf8(file), file);
        expected_files.push_back(file);
      }
    }
  }
  // The loops count in number order, which is not byte order: "d10" sorts before "d2".
  std::sort(expected_dirs.begin(), expected_dirs.end());
  std::sort(expected_files.begin(), expected_files.end());
  auto scan = scan_folder(game);
  ASSERT_TRUE(scan) << message_display(scan.error());
  EXPECT_EQ(scan->dirs, expected_dirs);
  EXPECT_EQ(relatives(*scan), expected_files);
  // One mode for each listed folder.
  EXPECT_EQ(scan->dir_modes.size(), expected_dirs.size());
  std::uint64_t bytes = 0;
  for (const auto& f : expected_files) bytes += f.size();
  EXPECT_EQ(size_total(*scan), bytes);

  // Added only after the good scan, so the same tree passes without the pipe and fails with it.
  IVRA_MAKE_FIFO_OR_SKIP(game / "d17" / "s2" / "pipe");
  auto refused = scan_folder(game);
  ASSERT_FALSE(refused);
  // A special file is reported by its full path, while links and bad names are reported relative
  // to the scanned folder.
  EXPECT_EQ(*refused.error().arg("path"), path_text(game / "d17" / "s2" / "pipe"));
}

TEST(FolderScan, EmptyFolderGivesEmptyLists) {
  TempDir t;
  std::filesystem::create_directories(t / "game");
  auto scan = scan_folder(t / "game");
  // A folder with nothing in it is a success, not an error.
  ASSERT_TRUE(scan);
  EXPECT_TRUE(scan->dirs.empty());
  EXPECT_TRUE(scan->files.empty());
  EXPECT_EQ(size_total(*scan), 0u);
}

TEST(FolderScan, RefusesLinksAtAnyDepth) {
  IVRA_SKIP_WITHOUT_SYMLINKS();
  struct Case {
    std::string link;    // relative to the game folder
    std::string target;  // what it points at
  };
  // The link itself is refused, so its target does not matter, not even whether it exists. The
  // last one points at its own folder: a scan that followed it would meet the same link again and
  // again.
  const Case cases[] = {
      {"redist/link", "../bin/game.exe"},  // to a file
      {"redist/dirlink", "../bin"},        // to a folder
      {"top", "/nonexistent"},             // dangling, at the top
      {"redist/deep/er/link", "."},
  };
  for (const auto& c : cases) {
    TempDir t;
    const auto game = t / "game";
    write_file(game / "bin" / "game.exe", "exe");
    // Creating a link does not create its parent folders. For "top" the parent is the game folder,
    // which already exists, and that is no error.
    std::filesystem::create_directories((game / c.link).parent_path());
    std::filesystem::create_symlink(c.target, game / c.link);
    auto scan = scan_folder(game);
    ASSERT_FALSE(scan) << c.link;
    EXPECT_EQ(scan.error(), Message(Code::link_unsupported).with_arg("path", c.link));
  }
}

TEST(FolderScan, RefusesNamesThatAreNotUtf8WithTheirLossyText) {
  struct Case {
    Path create;       // a file, relative to the game folder
    std::string path;  // the refusal's path
  };
#ifdef _WIN32
  // Windows names are UTF-16: what is no text there is an unpaired surrogate, which Wine cannot
  // keep (it stores names as UTF-8 on the host).
  GTEST_SKIP() << "needs a name with an unpaired surrogate, which Wine cannot store";
  const Case cases[] = {
      {test::with_invalid_unit("caf", ""), "caf\xEF\xBF\xBD"},
      {Path("sub") / test::with_invalid_unit("d", "e") / "x",
       "sub/d\xEF\xBF\xBD"
       "e"},
  };
#else
  // Each invalid piece becomes one replacement character, EF BF BD. E9 lacks the bytes that should
  // follow it and gives one; FF and FE can never occur in UTF-8 and give two; C3 is cut short by
  // 28, which stays as "(". In the second case the folder's name is bad, so the path ends there,
  // without "/x".
  const Case cases[] = {
      {"caf\xE9", "caf\xEF\xBF\xBD"},
      {"sub/d\xFF\xFE/x", "sub/d\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"ok/\xC3\x28.txt", "ok/\xEF\xBF\xBD(.txt"},
  };
#endif
  for (const auto& c : cases) {
    TempDir t;
    const auto game = t / "game";
    // A good file beside the bad one must not turn the refusal into a partial list.
    write_file(game / "fine.txt", "f");
    write_file(game / c.create, "x");
    auto scan = scan_folder(game);
    ASSERT_FALSE(scan) << c.path;
    EXPECT_EQ(scan.error(), Message(Code::unsafe_path).with_arg("path", c.path));
  }
}

TEST(FolderScan, RefusesSpecialFiles) {
  TempDir t;
  const auto game = t / "game";
  std::filesystem::create_directories(game / "sub");
  IVRA_MAKE_FIFO_OR_SKIP(game / "sub" / "pipe");
  auto scan = scan_folder(game);
  ASSERT_FALSE(scan);
  EXPECT_EQ(scan.error().code(), Code::read_failed);
  EXPECT_EQ(*scan.error().arg("path"), path_text(game / "sub" / "pipe"));
}

// Permission bits, user switches and folders opened relative to open folders are POSIX calls.
#ifndef _WIN32
TEST(FolderScan, UnlistableSubfolderIsReadFailed) {
  TempDir t;
  const auto game = t / "game";
  write_file(game / "locked" / "f", "f");
  // The child may run as another user, who must be able to pass through these two folders to reach
  // `locked`; otherwise the error would name the wrong place.
  std::filesystem::permissions(t.path(), std::filesystem::perms::all);
  std::filesystem::permissions(game, std::filesystem::perms::all);
  // With no permission bits even the owner cannot list it. In the child below, the group is
  // changed before the user, since giving up root first would take away the right to change the
  // group. It exits with 3 if that switch fails, with 4 if the scan wrongly succeeds and with 0
  // after the expected refusal.
  std::filesystem::permissions(game / "locked", std::filesystem::perms::none);
  // Root lists anything; the scan runs as an unprivileged user in a child process.
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(3);
        auto scan = scan_folder(game);
        if (scan) std::_Exit(4);
        std::cerr << message_display(scan.error());
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      "read_failed\\(detail=Permission denied \\(os error 13\\), path=.*/game/locked\\)");
}

TEST(FolderScan, DeepTreeIsWalked) {
  TempDir t;
  const auto game = t / "game";
  std::filesystem::create_directories(game);
  // Built level by level from open handles: one path of this depth is near the system's limit.
  constexpr int depth = 1500;
  // Grows along with the folders and ends at 2999 bytes: 1500 letters and 1499 slashes.
  std::string relative;
  int fd = ::open(game.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
    // Opened through the parent's handle, so the parent may be closed only after this. No more
    // than two of these handles are open at a time, whatever the depth.
    int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    relative += i == 0 ? "d" : "/d";
  }
  int file = ::openat(fd, "f", O_WRONLY | O_CREAT, 0644);
  ::close(file);
  ::close(fd);
  auto scan = scan_folder(game);
  ASSERT_TRUE(scan) << message_display(scan.error());
  EXPECT_EQ(scan->dirs.size(), static_cast<std::size_t>(depth));
  // A folder's path is a prefix of the paths below it and sorts before them, so the deepest folder
  // comes last.
  EXPECT_EQ(scan->dirs.back(), relative);
  ASSERT_EQ(scan->files.size(), 1u);
  EXPECT_EQ(scan->files[0].relative, relative + "/f");
}
#endif

TEST(FolderScan, Comparisons) {
  const ScannedFile base{"a/b", "/x/a/b", 5, 100};
  // Changes a fresh copy of `base`, so each case differs from it in that one field.
  auto with = [&](auto change) {
    ScannedFile f = base;
    change(f);
    return f;
  };
  struct Case {
    const char* what;
    std::vector<ScannedFile> other;
    bool equal;
  };
  // The absolute path is the one field that may differ, so a moved folder still matches. A time
  // differing by a single unit is already a change, and so is a time present on one side only.
  const Case cases[] = {
      {"same", {base}, true},
      {"moved install folder", {with([](ScannedFile& f) { f.absolute = "/y/a/b"; })}, true},
      {"one tick later", {with([](ScannedFile& f) { f.modified = 101; })}, false},
      {"time absent", {with([](ScannedFile& f) { f.modified.reset(); })}, false},
      {"size", {with([](ScannedFile& f) { f.size = 6; })}, false},
      {"execute bit", {with([](ScannedFile& f) { f.executable = true; })}, false},
      {"name", {with([](ScannedFile& f) { f.relative = "a/c"; })}, false},
      {"longer", {base, base}, false},
      {"empty", {}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(files_equal({base}, c.other), c.equal) << c.what;
  }
  ScannedFile no_time = with([](ScannedFile& f) { f.modified.reset(); });
  // Two absent times count as equal, so a file whose time could not be read still matches itself.
  EXPECT_TRUE(files_equal({no_time}, {no_time}));

  EXPECT_TRUE(dirs_equal({"a", "b"}, {"a", "b"}));
  // Names are compared exactly, with upper and lower case kept apart.
  EXPECT_FALSE(dirs_equal({"a", "b"}, {"a", "B"}));
  // A list that is only the beginning of the other is not equal to it.
  EXPECT_FALSE(dirs_equal({"a"}, {"a", "b"}));
}

}  // namespace
}  // namespace ivra
