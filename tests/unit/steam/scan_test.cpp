/*
 * Checks the library scan from its parts up to the command that the page calls: the size of a
 * folder, the choice of a cover, the list of games over all libraries, and the JSON answer. The
 * parts run on trees made for them, with links, pipes, locked folders and depths that a simple
 * walk would stumble over. The Scan fixture then lays out a Steam folder with its list of
 * libraries, and its tests add manifests and game folders before they call scan_worker. Tests that
 * rely on descriptors, stacks or address-space limits are built on POSIX systems only.
 */
#include "core/steam/scan.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "core/dispatcher.hpp"
#include "core/steam/vdf.hpp"
#include "platform/fake/fake_platform.hpp"
#include "support/fake_shell.hpp"
#include "support/native_paths.hpp"
#include "support/platform_skips.hpp"
#include "support/temp_dir.hpp"

namespace ivra {

// Declared by hand, so it must match the definition it links to. It stands outside the unnamed
// namespace, where it would declare a different function.
void register_steam_commands(Dispatcher& d);

namespace {

namespace fs = std::filesystem;

// Extends an empty file instead of writing its bytes, which makes a file of gigabytes cheap
// wherever the file system keeps holes.
void sized_file(const Path& path, std::uintmax_t size) {
  test::write_file(path, "");
  fs::resize_file(path, size);
}

TEST(FolderSize, CountsLogicalSizesAndNeverFollowsLinks) {
  IVRA_SKIP_WITHOUT_SYMLINKS();
  test::TempDir tmp;
  const Path game = tmp / "game";
  sized_file(game / "a.bin", 1000);
  sized_file(game / "sub/b.bin", 20);
  sized_file(game / "sub/deeper/c.bin", 3);
  sized_file(game / "sparse.pak", 5'000'000'000);  // a hole: the logical size counts
  fs::create_directories(game / "empty");
  IVRA_MAKE_FIFO_OR_SKIP(game / "pipe");
  sized_file(tmp / "outside/big.bin", 1'000'000);
  fs::create_directory_symlink(tmp / "outside", game / "linked-folder");
  fs::create_symlink(tmp / "outside/big.bin", game / "linked-file");
  fs::create_symlink(tmp / "nowhere", game / "broken-link");
  fs::create_directory_symlink(game, game / "sub/loop");

  // 1,000 + 20 + 3 + 5,000,000,000 = 5,000,001,023. Either link to the outside would add another
  // 1,000,000 if it were followed, and the loop would lead the walk back to where it began.
  EXPECT_EQ(folder_size(game), 5'000'001'023u);
  EXPECT_EQ(folder_size(game / "sub"), 23u);
  // A size is given for folders only: a file or a missing path is 0, not an error.
  EXPECT_EQ(folder_size(game / "a.bin"), 0u);
  EXPECT_EQ(folder_size(tmp / "missing"), 0u);
  // The folder asked for may itself be reached through a link.
  EXPECT_EQ(folder_size(game / "linked-folder"), 1'000'000u);

  if (!test::running_as_root()) {  // root reads every folder
    fs::permissions(game / "sub/deeper", fs::perms::none);
    // Only the 3 bytes of the locked folder are gone; the rest of the tree is still counted.
    EXPECT_EQ(folder_size(game), 5'000'001'020u);
    // A folder that can be listed but not entered: its files cannot be measured, and the walk
    // finds its way back out of it to the folders after it.
    for (int i = 0; i < 8; ++i) sized_file(game / ("more" + std::to_string(i)) / "x.bin", 100);
    fs::permissions(game / "sub/deeper", fs::perms::owner_read);
    // The eight new folders add 8 * 100 = 800 to the 5,000,001,020 from before, and the 3 bytes of
    // c.bin are still left out.
    EXPECT_EQ(folder_size(game), 5'000'001'820u);
  }
}

// Trees past the path limit, built and measured with descriptors, stacks and limits of POSIX
// systems.
#ifndef _WIN32
void* measure_on_small_stack(void* arg) {
  // A thread's start function gets one untyped pointer, so the pair carries the folder in and the
  // size out. It belongs to the caller, who must join the thread before reading the size or
  // letting the pair go.
  auto* folder = static_cast<std::pair<Path, std::uint64_t>*>(arg);
  folder->second = folder_size(folder->first);
  return nullptr;
}

// A chain of folders "d" below `top`, each made relative to its parent, so that it reaches
// past the system's path limit; `files` gives the size of a file "f" at some of its depths.
void make_chain(const Path& top, std::size_t levels, const std::map<std::size_t, off_t>& files) {
  // Only the deepest folder so far stays open. Each round makes and opens "d" relative to it and
  // then closes the parent, so no long path is ever passed to the system and no descriptors pile
  // up.
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (std::size_t depth = 1; depth <= levels; ++depth) {
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0) << depth;
    const int child = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = child;
    ASSERT_GE(fd, 0) << depth;
    // Depths count from 1, the first "d" below top.
    if (auto f = files.find(depth); f != files.end()) {
      const int file = ::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_GE(file, 0);
      ASSERT_EQ(::ftruncate(file, f->second), 0);
      ::close(file);
    }
  }
  ::close(fd);
}

// Removes such a chain, which removal by path cannot reach below the path limit.
void remove_chain(const Path& top) {
  // A failed open leaves fd negative, which ends either loop, so a chain that was built only in
  // part is handled too.
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::size_t depth = 0;
  // Walks down to the last "d" and counts the levels, closing each parent on the way.
  for (int child; fd >= 0 && (child = ::openat(fd, "d", O_RDONLY | O_DIRECTORY)) >= 0; ++depth) {
    ::close(fd);
    fd = child;
  }
  // Climbs back by "..", one level a round. The file goes first, because a folder must be empty to
  // be removed, and "d" can go only from its parent, once that is open. Most levels have no "f";
  // the call then fails, and its result is ignored.
  for (; fd >= 0 && depth > 0; --depth) {
    ::unlinkat(fd, "f", 0);
    const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = parent;
    if (fd >= 0) ::unlinkat(fd, "d", AT_REMOVEDIR);
  }
  if (fd >= 0) ::close(fd);
}

// The highest file descriptor open now.
int highest_open_descriptor() {
  // Reading /proc/self/fd takes a descriptor as well, which is listed among the others, so the
  // result can be higher than what stays open afterwards.
  int highest = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    highest = std::max(highest, std::stoi(e.path().filename().string()));
  }
  return highest;
}

TEST(FolderSize, DeepTreesAreMeasuredInFull) {
  test::TempDir tmp;
  sized_file(tmp / "game/top", 5);
  // At 3,000 levels the path is about 6,000 bytes long, past the system's limit of 4,096.
  make_chain(tmp / "game", 3000, {{1500, 7}, {2999, 0}, {3000, 11}});
  // Declared after tmp and so destroyed before it: the chain is gone when the temporary folder is
  // cleared by path. As a destructor it also runs when an ASSERT leaves the test early.
  struct Cleanup {
    Path top;
    ~Cleanup() { remove_chain(top); }
  } cleanup{tmp / "game"};

  // 64 KiB of stack, so that a walk that recursed once per level would overflow it, and a few
  // file descriptors, so that one that kept every level open would run out of them.
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  // The limit is one more than the highest number a descriptor may have, so this leaves seven free
  // above those in use. The hard limit stays as it was, which lets the old soft limit be set again
  // later.
  const rlimit few{static_cast<rlim_t>(highest_open_descriptor() + 8), before.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
  std::pair<Path, std::uint64_t> job{tmp / "game", 0};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 64 * 1024);
  pthread_t thread;
  // The result is kept and checked only after the old limit is back. An ASSERT in between would
  // return with the low limit still in force for the cleanup and the tests that follow.
  const int started = pthread_create(&thread, &attr, measure_on_small_stack, &job);
  if (started == 0) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
  ASSERT_EQ(started, 0);
  // 5 + 7 + 0 + 11 = 23: the file at the top and those at levels 1500, 2999 and 3000.
  EXPECT_EQ(job.second, 23u);
}
#endif

TEST(FindCover, NamesOuterFoldersInner) {
  struct Layout {
    const char* what;
    std::vector<const char*> files;    // below the app's folder
    std::vector<const char*> folders;  // below the app's folder
    std::optional<const char*> expected;
  };
  // The name counts before the place: library_600x900.jpg in a sub-folder beats
  // library_capsule.jpg in the app's own folder. The place decides only between equal names. The
  // search goes down one level, so x/y is never looked into.
  const Layout layouts[] = {
      {"nothing", {}, {}, std::nullopt},
      {"app folder alone", {"header.jpg", "library_capsule.jpg"}, {}, "library_capsule.jpg"},
      {"sub-folder's better name wins",
       {"library_capsule.jpg", "x/library_600x900.jpg"},
       {},
       "x/library_600x900.jpg"},
      {"app folder first for the same name",
       {"x/library_600x900.jpg", "library_600x900.jpg"},
       {},
       "library_600x900.jpg"},
      {"a folder is no cover", {"library_header.jpg"}, {"header.jpg"}, "library_header.jpg"},
      {"one level only", {"x/y/library_600x900.jpg", "x/header.jpg"}, {}, "x/header.jpg"},
      {"unknown names", {"cover.jpg", "library_600x900.png"}, {}, std::nullopt},
  };
  for (const auto& layout : layouts) {
    test::TempDir tmp;
    const Path cache = tmp / "librarycache";
    const Path app = cache / "570";
    for (const char* f : layout.files) test::write_file(app / f, "jpeg");
    for (const char* d : layout.folders) fs::create_directories(app / d);
    // Another app's folder holds a file of a winning name in every layout, and it must not turn up
    // for app 570.
    fs::create_directories(cache / "571");
    test::write_file(cache / "571/library_600x900.jpg", "other app");
    auto cover = find_cover(cache, 570);
    if (layout.expected) {
      EXPECT_EQ(cover, app / *layout.expected) << layout.what;
    } else {
      EXPECT_EQ(cover, std::nullopt) << layout.what;
    }
  }
}

TEST(FindCover, LinksAreFollowed) {
  IVRA_SKIP_WITHOUT_SYMLINKS();
  test::TempDir tmp;
  const Path app = tmp / "cache/10";
  test::write_file(tmp / "elsewhere/art/library_capsule.jpg", "jpeg");
  test::write_file(tmp / "elsewhere/file.jpg", "jpeg");
  fs::create_directories(app);
  fs::create_directory_symlink(tmp / "elsewhere/art", app / "linked");
  fs::create_symlink(tmp / "nowhere.jpg", app / "library_600x900.jpg");  // broken
  // The broken link has the better name but leads to no file, so the search moves on to the
  // capsule, found through a linked folder.
  EXPECT_EQ(find_cover(tmp / "cache", 10), app / "linked/library_capsule.jpg");
  fs::create_symlink(tmp / "elsewhere/file.jpg", app / "header.jpg");
  // The header now leads to a real file, yet its name ranks below the capsule's, so the answer
  // stays.
  EXPECT_EQ(find_cover(tmp / "cache", 10), app / "linked/library_capsule.jpg");
  fs::remove(app / "library_600x900.jpg");
  fs::create_symlink(tmp / "elsewhere/file.jpg", app / "library_600x900.jpg");
  EXPECT_EQ(find_cover(tmp / "cache", 10), app / "library_600x900.jpg");
  EXPECT_EQ(find_cover(tmp / "no-cache", 10), std::nullopt);
}

// The name follows from the id, "Game 10" for 10, and the default flags of 4 read as ready.
std::string manifest(std::uint32_t appid, std::string_view installdir, int flags = 4) {
  return "\"AppState\"\n{\n\t\"appid\"\t\t\"" + std::to_string(appid) +
         "\"\n\t\"name\"\t\t\"Game " + std::to_string(appid) + "\"\n\t\"installdir\"\t\t\"" +
         std::string(installdir) + "\"\n\t\"StateFlags\"\t\t\"" + std::to_string(flags) + "\"\n}\n";
}

// A Steam folder with two more libraries, the second one offline.
class Scan : public ::testing::Test {
 protected:
  Scan() : platform(tmp.path()) {
    fs::create_directories(steam() / "steamapps/common");
    fs::create_directories(lib2() / "steamapps/common");
    // The paths are written escaped, because a backslash begins an escape in this format and
    // Windows paths are full of them.
    test::write_file(steam() / "steamapps/libraryfolders.vdf",
                     "\"libraryfolders\"\n{\n\t\"0\" { \"path\" \"" +
                         test::escaped_text(steam().string()) + "\" }\n\t\"1\" { \"path\" \"" +
                         test::escaped_text(lib2().string()) + "\" }\n\t\"2\" { \"path\" \"" +
                         test::escaped_text((tmp / "unplugged").string()) + "\" }\n}\n");
    platform.steam_candidates = {tmp / "Steam"};
  }
  // Links are resolved, as they are in the root that the scan reports; otherwise comparisons would
  // fail wherever the temporary folder is itself reached through a link. The weak form also
  // accepts a folder that does not exist yet, as on the constructor's first call.
  Path steam() const { return fs::weakly_canonical(tmp / "Steam"); }
  // Left unresolved, since this library is expected back under the very path that the list gives.
  Path lib2() const { return tmp / "lib2"; }
  // The file name is given apart from the id, so that a test can let the two disagree.
  void game(const Path& library, std::string_view file, std::uint32_t appid, std::uintmax_t size,
            int flags = 4) {
    const std::string dir = "game" + std::to_string(appid);
    test::write_file(library / "steamapps" / file, manifest(appid, dir, flags));
    sized_file(library / "steamapps/common" / dir / "data.bin", size);
  }
  // The names of the manifests of a library in listing order.
  static std::vector<std::string> listing(const Path& library) {
    // A file system may list its entries in any order, so the tests read that order from the disk
    // instead of assuming one.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(library / "steamapps")) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }

  // Must stay above platform, which is built from its path: members are made in the order they are
  // declared.
  test::TempDir tmp;
  platform::FakePlatform platform;
};

TEST_F(Scan, LargestFirstWithTiesInLibraryThenListingOrder) {
  std::map<std::string, std::uint32_t> app_of_file;
  for (std::uint32_t i = 0; i < 24; ++i) {
    const std::uint32_t id = 100 + i;
    // Every third game here has 500 bytes, which makes 8 of the 24. The other 16 tie at 50 bytes
    // with all 24 of the second library.
    game(steam(), "appmanifest_" + std::to_string(id) + ".acf", id, i % 3 == 0 ? 500 : 50);
    app_of_file["appmanifest_" + std::to_string(id) + ".acf"] = id;
  }
  for (std::uint32_t i = 0; i < 24; ++i) {
    const std::uint32_t id = 200 + i;
    game(lib2(), "appmanifest_" + std::to_string(id) + ".acf", id, 50);
    app_of_file["appmanifest_" + std::to_string(id) + ".acf"] = id;
  }
  auto scan = scan_worker(platform);
  ASSERT_TRUE(scan) << message_display(scan.error());

  std::vector<std::uint32_t> expected;
  // The loops spell out the order wanted: size, then library, then place in the listing. A sort
  // that shuffled equal sizes would fail here.
  for (std::uintmax_t size : {500u, 50u}) {
    for (const Path& library : {steam(), lib2()}) {
      for (const auto& name : listing(library)) {
        // The listing also has the common folder and the list of libraries, which are no
        // manifests.
        if (!app_of_file.count(name)) continue;
        const std::uint32_t id = app_of_file[name];
        const bool big = id < 200 && (id - 100) % 3 == 0;
        // The first pass takes the big games and the second the rest: 103 goes into the first, as
        // (103 - 100) % 3 is 0, while 104 waits for the second.
        if ((size == 500u) == big) expected.push_back(id);
      }
    }
  }
  std::vector<std::uint32_t> got;
  for (const auto& g : scan->games) got.push_back(g.app_id);
  EXPECT_EQ(got, expected);
  ASSERT_EQ(scan->libraries.size(), 3u);
  EXPECT_TRUE(scan->libraries[0].online);
  EXPECT_TRUE(scan->libraries[1].online);
  // A library that is not there stays in the result, marked offline, and does not fail the scan.
  EXPECT_FALSE(scan->libraries[2].online);
  EXPECT_EQ(scan->libraries[2].path, tmp / "unplugged");
}

TEST_F(Scan, OnlyWellNamedParsableManifestsOfGamesAreListed) {
  IVRA_SKIP_WITHOUT_SYMLINKS();
  game(steam(), "appmanifest_10.acf", 10, 10);
  game(steam(), "appmanifest_x.acf", 11, 10);  // the id comes from the content
  game(steam(), "Appmanifest_12.acf", 12, 10);
  game(steam(), "appmanifest_13.ACF", 13, 10);
  game(steam(), "appmanifest_14.acf.ivra-tmp", 14, 10);
  game(steam(), "appmanifest_228980.acf", REDIST_APP_ID, 10);
  // 15 breaks off inside its block, 16 has no name, and 17 is not UTF-8. Each is left out without
  // failing the scan.
  test::write_file(steam() / "steamapps/appmanifest_15.acf", "\"AppState\" { \"appid\" ");
  test::write_file(steam() / "steamapps/appmanifest_16.acf", "\"AppState\" { \"appid\" \"16\" }");
  test::write_file(steam() / "steamapps/appmanifest_17.acf", "\xFF\xFE\"\0A\0");
  // Some editors write a byte-order mark: the manifest still reads.
  test::write_file(steam() / "steamapps/appmanifest_22.acf",
                   "\xEF\xBB\xBF" + manifest(22, "game22"));
  sized_file(steam() / "steamapps/common/game22/data.bin", 10);
  fs::create_directories(steam() / "steamapps/appmanifest_18.acf");
  // No game folder is made for 19, so it is listed as missing with 0 bytes, which puts it last.
  test::write_file(steam() / "steamapps/appmanifest_19.acf", manifest(19, "gone", 4));
  game(lib2(), "appmanifest_10.acf", 10, 30, 6);
  // A FIFO is skipped without waiting for a writer; a link to a manifest is read.
  IVRA_MAKE_FIFO_OR_SKIP(steam() / "steamapps/appmanifest_20.acf");
  test::write_file(tmp / "elsewhere/manifest.acf", manifest(21, "game21"));
  sized_file(steam() / "steamapps/common/game21/data.bin", 10);
  fs::create_symlink(tmp / "elsewhere/manifest.acf", steam() / "steamapps/appmanifest_21.acf");

  auto scan = scan_worker(platform);
  ASSERT_TRUE(scan);
  std::map<std::pair<std::uint32_t, Path>, const Game*> by;
  // Keyed by id and library, because app 10 is installed in both. The map points into scan->games,
  // which must stay unchanged while it is used.
  for (const auto& g : scan->games) by[{g.app_id, g.library}] = &g;
  // The six are 10, 11, 19, 21 and 22 in the Steam folder and 10 in the second library. The same
  // count in the list itself shows that no game is there twice.
  ASSERT_EQ(by.size(), 6u);
  ASSERT_EQ(scan->games.size(), 6u);
  EXPECT_EQ(by.at({21, steam()})->size_bytes, 10u);
  EXPECT_EQ(by.at({22, steam()})->name, "Game 22");
  const Game* g10 = by.at({10, steam()});
  EXPECT_EQ(g10->name, "Game 10");
  EXPECT_EQ(g10->install_path, steam() / "steamapps/common/game10");
  EXPECT_EQ(g10->size_bytes, 10u);
  EXPECT_EQ(g10->state, GameState::ready);
  EXPECT_EQ(by.at({11, steam()})->size_bytes, 10u);
  EXPECT_EQ(by.at({10, lib2()})->state, GameState::needs_update);
  const Game* g19 = by.at({19, steam()});
  EXPECT_EQ(g19->state, GameState::missing);
  EXPECT_EQ(g19->size_bytes, 0u);
  EXPECT_EQ(scan->games.front().library, lib2());  // 30 bytes
  EXPECT_EQ(scan->games.back().app_id, 19u);
}

#ifndef _WIN32
// Keeps the address space at what is mapped now plus a little, so that no thread stack fits.
void forbid_new_threads() {
  // The first number in statm is the size of the whole address space in pages.
  std::ifstream statm("/proc/self/statm");
  unsigned long pages = 0;
  statm >> pages;
  const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
  const rlimit limit{now + (2u << 20), now + (2u << 20)};
  // Lowers the hard limit as well, which an ordinary process cannot raise again, so this may be
  // called only in a process that is about to end.
  setrlimit(RLIMIT_AS, &limit);
}
#endif

// An app manifest as Steam writes it, with more keys than the program reads.
std::string full_manifest(std::uint32_t appid, std::string_view name, std::string_view installdir) {
  std::string text = R"ACF("AppState"
{
	"appid"		"@id"
	"universe"		"1"
	"LauncherPath"		"/home/u/.local/share/Steam/ubuntu12_32/steam"
	"name"		"@name"
	"StateFlags"		"4"
	"installdir"		"@dir"
	"LastUpdated"		"1700000000"
	"SizeOnDisk"		"1172029184"
	"InstalledDepots"
	{
		"@id1"
		{
			"manifest"		"5012345678901234567"
		}
	}
}
)ACF";
  // Each mark is replaced wherever it occurs. "@id" is also part of "@id1", so app 228980 gets the
  // depot 2289801.
  for (auto [mark, value] : {std::pair<std::string_view, std::string>{"@id", std::to_string(appid)},
                             {"@name", std::string(name)},
                             {"@dir", std::string(installdir)}}) {
    // Searches from the start each time, so a value must not contain its own mark, or the loop
    // would not end.
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) {
      text.replace(at, mark.size(), value);
    }
  }
  return text;
}

TEST_F(Scan, SteamsOwnToolsAreNoGames) {
  struct App {
    std::uint32_t appid;
    const char* name;
    const char* installdir;
    bool listed;
  };
  const App apps[] = {
      {228980, "Steamworks Common Redistributables", "Steamworks Shared", false},
      {1070560, "Steam Linux Runtime 1.0 (scout)", "SteamLinuxRuntime", false},
      {1391110, "Steam Linux Runtime 2.0 (soldier)", "SteamLinuxRuntime_soldier", false},
      {1628350, "Steam Linux Runtime 3.0 (sniper)", "SteamLinuxRuntime_sniper", false},
      {1493710, "Proton Experimental", "Proton - Experimental", false},
      {2180100, "Proton Hotfix", "Proton Hotfix", false},
      {2348590, "Proton 8.0", "Proton 8.0", false},
      // Builds released later, under ids not known here.
      {4100000, "Proton 11.0", "Proton 11.0", false},
      {4100001, "Steam Linux Runtime 4.0", "SteamLinuxRuntime_4", false},
      // Games whose names merely begin alike.
      {4100002, "Proton Pulse", "Proton Pulse", true},
      {4100003, "Protonwars", "Protonwars", true},
      {4100004, "Runtime", "Runtime", true},
  };
  std::vector<std::uint32_t> expected;
  for (const App& a : apps) {
    test::write_file(steam() / "steamapps" / ("appmanifest_" + std::to_string(a.appid) + ".acf"),
                     full_manifest(a.appid, a.name, a.installdir));
    sized_file(steam() / "steamapps/common" / a.installdir / "file", 1);
    if (a.listed) expected.push_back(a.appid);
  }
  auto scan = scan_worker(platform);
  ASSERT_TRUE(scan);
  std::vector<std::uint32_t> listed;
  for (const Game& g : scan->games) listed.push_back(g.app_id);
  // All the games are one byte large, so the scan gives them in listing order, which is not known
  // beforehand. Sorted, they match the table, whose listed ids ascend.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, expected);
}

// Address-space limits are a POSIX call.
#ifndef _WIN32
TEST_F(Scan, SizesAreMeasuredWhenNoThreadCanStart) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer reserves the address space that this test limits";
#endif
  game(steam(), "appmanifest_1.acf", 1, 111);
  game(lib2(), "appmanifest_2.acf", 2, 222);
  // In this style the child starts the test program anew instead of going on from a bare fork,
  // which is unreliable in a process that has other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in a child process, so the limit never touches the other tests. Exit code 0
  // means that both sizes were right without threads, 2 that a thread could still start, and 3
  // that the result was wrong.
  EXPECT_EXIT(
      {
        forbid_new_threads();
        try {
          std::thread([] {}).join();
          _exit(2);  // the limit did not hold: nothing would be tested
        } catch (const std::system_error&) {
        }
        auto scan = scan_worker(platform);
        const bool right = scan && scan->games.size() == 2 && scan->games[0].size_bytes == 222 &&
                           scan->games[1].size_bytes == 111;
        _exit(right ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

TEST_F(Scan, Errors) {
  // A damaged list of libraries fails the whole scan, unlike a damaged manifest, which costs only
  // its own game.
  test::write_file(steam() / "steamapps/libraryfolders.vdf", "\"libraryfolders\" {");
  EXPECT_EQ(scan_worker(platform).error(),
            Message(Code::file_damaged)
                .with_detail("path", test::preferred(steam() / "steamapps/libraryfolders.vdf"))
                .with_arg("detail", "unexpected end of file, missing '}'"));
  fs::remove(steam() / "steamapps/libraryfolders.vdf");
  game(steam(), "appmanifest_1.acf", 1, 1);
  // Without the list, the Steam folder still counts as the one library.
  auto alone = scan_worker(platform);
  ASSERT_TRUE(alone);
  ASSERT_EQ(alone->libraries.size(), 1u);
  EXPECT_EQ(alone->libraries[0].path, steam());
  EXPECT_EQ(alone->games.size(), 1u);

  platform.steam_candidates = {tmp / "no-steam"};
  EXPECT_EQ(scan_worker(platform).error(), Message(Code::steam_not_installed));
}

TEST_F(Scan, CommandGrantsTheCoverCache) {
  test::FakeShell shell;
  AppState state(platform, shell);
  Dispatcher d;
  register_steam_commands(d);
  game(steam(), "appmanifest_7.acf", 7, 5);

  Answer a = test::call(d, state, "scan_library");
  ASSERT_TRUE(a.ok) << a.json_text;
  auto json = json::Json::parse(a.json_text);
  EXPECT_EQ(json["steam_path"], steam().string());
  // A last play and a cover that are not known appear as null; the keys are not left out.
  EXPECT_EQ(
      json["games"][0].dump(),
      json::Json({{"app_id", 7},
                  {"name", "Game 7"},
                  {"library", steam().string()},
                  {"install_path", test::preferred(steam() / "steamapps/common/game7").string()},
                  {"size_bytes", 5},
                  {"last_played", nullptr},
                  {"state", "ready"},
                  {"cover", nullptr}})
          .dump());
  EXPECT_TRUE(shell.allowed_dirs.empty());  // no cover cache yet

  test::write_file(steam() / "appcache/librarycache/7/header.jpg", "jpeg");
  a = test::call(d, state, "scan_library");
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(json::Json::parse(a.json_text)["games"][0]["cover"],
            test::preferred(steam() / "appcache/librarycache/7/header.jpg").string());
  // The grant is for the cache folder as a whole, not for the single cover.
  EXPECT_EQ(shell.allowed_dirs, std::vector<Path>{steam() / "appcache/librarycache"});

  // The scan itself would succeed, but a refused grant fails the command, with the shell's words
  // as the detail.
  shell.grant_error = "scope refused";
  a = test::call(d, state, "scan_library");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json_text, R"({"code":"internal","args":{"detail":"scope refused"}})");

  // The shell would still refuse, yet the answer is about Steam: the scan fails before a grant is
  // asked for.
  platform.steam_candidates = {tmp / "no-steam"};
  a = test::call(d, state, "scan_library");
  EXPECT_EQ(a.json_text, R"({"code":"steam_not_installed","args":{}})");
}

}  // namespace
}  // namespace ivra
