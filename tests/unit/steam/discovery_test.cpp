/*
 * Checks how the Steam folder is found, how Steam is started from it, and how running processes
 * are matched to Steam or to a game's folder. The tests fill the candidate folders and the process
 * list of a FakePlatform and read back what it was asked to spawn. Folders and links are real ones
 * in a temporary folder wherever the lookup goes to the disk. The start of Steam has one test for
 * each path syntax, and each skips itself on the other system.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "base/path_utf8.hpp"
#include "core/steam/steam.hpp"
#include "core/steam/vdf.hpp"
#include "platform/fake/fake_platform.hpp"
#include "support/platform_skips.hpp"
#include "support/temp_dir.hpp"

namespace ivra {
namespace {

namespace fs = std::filesystem;
using platform::FakePlatform;
using platform::ProcessEntry;

TEST(FindSteamRoot, FirstExistingFolderWinsWithLinksResolved) {
  IVRA_SKIP_WITHOUT_SYMLINKS();
  test::TempDir tmp;
  fs::create_directories(tmp / "real/Steam");
  test::write_file(tmp / "a-file", "x");
  fs::create_directory_symlink(tmp / "real/Steam", tmp / "link");
  fs::create_directory_symlink(tmp / "gone", tmp / "broken");
  FakePlatform p(tmp.path());

  // The first three must be passed over: a path with nothing there, a plain file and a link to
  // nothing. The link comes fourth and wins over the real folder after it, and the answer is its
  // target, not the path of the link.
  p.steam_candidates = {tmp / "missing", tmp / "a-file", tmp / "broken", tmp / "link",
                        tmp / "real"};
  EXPECT_EQ(find_steam_root(p), fs::canonical(tmp / "real/Steam"));

  p.steam_candidates = {tmp / "missing", tmp / "a-file", tmp / "broken"};
  EXPECT_EQ(find_steam_root(p), std::nullopt);
}

TEST(OpenSteam, StartsSteamShWhenPresentElseSteamFromPath) {
  test::TempDir tmp;
  FakePlatform p(tmp.path());
  p.steam_candidates = {tmp / "Steam"};

  // The candidate does not exist yet, so the call is refused before anything is spawned.
  EXPECT_EQ(open_steam(p).error(), Message(Code::steam_not_installed));
  EXPECT_TRUE(p.spawned.empty());
  if constexpr (NATIVE_SYNTAX == PathSyntax::windows) {
    GTEST_SKIP() << "Windows starts steam.exe (OpenSteam.StartsSteamExeInTheFolderAsRead)";
  }

  fs::create_directories(tmp / "Steam");
  ASSERT_TRUE(open_steam(p));
  // This makes steam.sh itself a folder. Only a file of that name may be started, so the call
  // falls back to plain steam.
  fs::create_directories(tmp / "Steam/steam.sh/not-a-file");
  ASSERT_TRUE(open_steam(p));
  fs::remove_all(tmp / "Steam/steam.sh");
  test::write_file(tmp / "Steam/steam.sh", "#!/bin/sh\n");
  ASSERT_TRUE(open_steam(p));
  // In the order of the calls: no steam.sh, steam.sh as a folder, steam.sh as a file. Only the
  // last is started by its full path.
  ASSERT_EQ(p.spawned.size(), 3u);
  EXPECT_EQ(p.spawned[0].first, Path("steam"));
  EXPECT_EQ(p.spawned[1].first, Path("steam"));
  EXPECT_EQ(p.spawned[2].first, fs::canonical(tmp / "Steam") / "steam.sh");
  EXPECT_TRUE(p.spawned[2].second.empty());

  p.spawn_fails = true;
  auto failed = open_steam(p);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), Message(Code::steam_start_failed)
                                .with_arg("detail", "No such file or directory (os error 2)"));
}

// On Windows: steam.exe in the folder whose text the registry gave, a "\\" added between them
// unless that text ends with a separator; steam.sh plays no part.
TEST(OpenSteam, StartsSteamExeInTheFolderAsRead) {
  if constexpr (NATIVE_SYNTAX != PathSyntax::windows) {
    GTEST_SKIP()
        << "Linux starts steam.sh or steam (OpenSteam.StartsSteamShWhenPresentElseSteamFromPath)";
  }
  test::TempDir tmp;
  fs::create_directories(tmp / "Steam");
  test::write_file(tmp / "Steam/steam.sh", "#!/bin/sh\n");
  const std::string folder = path_text(tmp.path()) + "/Steam";
  struct Case {
    std::string read;
    std::string started;
  };
  const Case cases[] = {
      {folder, folder + "\\steam.exe"},
      {folder + "/", folder + "/steam.exe"},
      {folder + "\\", folder + "\\steam.exe"},
  };
  for (const auto& c : cases) {
    FakePlatform p(tmp.path());
    p.steam_candidates = {path_from_utf8(c.read)};
    EXPECT_EQ(find_steam_root(p), path_from_utf8(c.read)) << "the text as read";
    ASSERT_TRUE(open_steam(p)) << c.read;
    ASSERT_EQ(p.spawned.size(), 1u);
    // Compared as text, because two paths on Windows are equal whichever separator they use, and a
    // wrong one would go unnoticed.
    EXPECT_EQ(path_text(p.spawned[0].first), c.started);
    EXPECT_TRUE(p.spawned[0].second.empty());
  }
}

TEST(ProcessChecks, SteamProcessNames) {
  struct Case {
    const char* name;
    bool steam;
  };
  // Case counts. "steam" has to be the whole name, so "steam " and "steamwebhelper" are refused,
  // while "steam.exe" may stand inside a longer one, as in "xsteam.exe.old".
  const Case cases[] = {
      {"steam", true},      {"steam.exe", true}, {"xsteam.exe.old", true},
      {"Steam.exe", false}, {"Steam", false},    {"steamwebhelper", false},
      {"steam ", false},    {"steam.ex", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_steam_process_name(c.name), c.steam) << c.name;

  FakePlatform p("/nowhere");
  EXPECT_FALSE(is_steam_running(p));
  p.processes = {{"bash", {}, {}}, {"Steam.exe", {}, {}}};
  EXPECT_FALSE(is_steam_running(p));
  // Another account's Steam on the same machine is not ours.
  p.processes.push_back({"steam", {}, {}, false});
  p.processes.push_back({"steam.exe", {}, {}, false});
  EXPECT_FALSE(is_steam_running(p));
  // The entry leaves out its fourth value, which then counts as our own account, so the name
  // refused above is now accepted.
  p.processes.push_back({"steam", {}, {}});
  EXPECT_TRUE(is_steam_running(p));
}

TEST(ProcessChecks, AGameRunByAnotherAccountStillRuns) {
  // Its files are the ones a sleep would remove, whoever runs them.
  FakePlatform p("/nowhere");
  p.processes = {{"hl2", Path("/lib/steamapps/common/Game/hl2"), {}, false}};
  EXPECT_TRUE(is_game_running(p, Path("/lib/steamapps/common/Game")));
}

TEST(ProcessChecks, FolderPrefixRulesOfBothSyntaxes) {
  constexpr auto win = PathSyntax::windows;
  constexpr auto posix = PathSyntax::posix;
  for (const char* folder :
       {"D:\\Games\\Foo", "D:\\Games\\Foo\\", "d:/games/foo", "D:/Games/Foo//"}) {
    // All four spellings meet in one form: lower case, backslashes, and exactly one separator at
    // the end.
    EXPECT_EQ(folder_prefix(folder, win), "d:\\games\\foo\\") << folder;
  }
  EXPECT_EQ(folder_prefix("/games/Foo//", posix), "/games/Foo/");
  // The root is nothing but its separator, which must be neither dropped nor doubled.
  EXPECT_EQ(folder_prefix("/", posix), "/");

  struct Case {
    const char* path;
    const char* folder;
    PathSyntax syntax;
    bool under;
  };
  // The separator at the end of the prefix keeps FooBar out of Foo: "d:\games\foobar\x.exe" does
  // not begin with "d:\games\foo\". On POSIX the case is kept, so /games/foo and /games/Foo are
  // two folders.
  const Case cases[] = {
      {"D:\\Games\\Foo\\bin\\foo.exe", "d:/games/foo", win, true},
      {"d:/GAMES/foo/x.exe", "D:\\Games\\Foo\\", win, true},
      {"D:\\Games\\FooBar\\x.exe", "D:\\Games\\Foo", win, false},
      {"/games/Foo/bin/foo", "/games/Foo/", posix, true},
      {"/games/FooBar/x", "/games/Foo", posix, false},
      {"/games/foo/bin/foo", "/games/Foo", posix, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lies_under(c.path, folder_prefix(c.folder, c.syntax), c.syntax), c.under)
        << c.path << " in " << c.folder;
  }
}

TEST(ProcessChecks, GameRunsWhenItsExecutableOrWorkingFolderIsInside) {
  IVRA_SKIP_WITHOUT_SYMLINKS();
  test::TempDir tmp;
  fs::create_directories(tmp / "real/Foo");
  fs::create_directory_symlink(tmp / "real", tmp / "lib");
  const Path foo = tmp / "lib/Foo";  // reached through a link; processes show real paths
  const Path real = fs::canonical(foo);
  FakePlatform p(tmp.path());

  struct Case {
    std::optional<Path> exe;
    std::optional<Path> cwd;
    bool running;
  };
  // The folder counts both by its real path and by the path through the link. A working folder may
  // be the game's folder itself, while an executable must lie below it. In the last case the
  // program is wine, outside the game, and only the working folder gives the game away.
  const Case cases[] = {
      {std::nullopt, std::nullopt, false},
      {real / "bin/foo", std::nullopt, true},
      {foo / "foo", std::nullopt, true},
      {std::nullopt, real, true},
      {std::nullopt, real / "sub", true},
      {real.parent_path() / "FooBar/x", real.parent_path() / "FooBar", false},
      {real, std::nullopt, false},  // an executable is a file: the folder itself is not inside
      {Path("/usr/bin/wine"), real / "bin", true},
  };
  for (const auto& c : cases) {
    p.processes = {{"game", c.exe, c.cwd}};
    EXPECT_EQ(is_game_running(p, foo), c.running)
        << (c.exe ? c.exe->string() : "-") << " " << (c.cwd ? c.cwd->string() : "-");
    // Appending an empty name adds a trailing separator, which must not change the answer.
    EXPECT_EQ(is_game_running(p, foo / ""), c.running);
  }
}

}  // namespace
}  // namespace ivra
