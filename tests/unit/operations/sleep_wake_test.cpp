// Sleep and wake through the dispatcher, on real folders with a fake volume list and process
// list.
#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "core/archive/records.hpp"
#include "core/archive/tar.hpp"
#include "core/archive/zstd_stream.hpp"
#include "core/operations/game_lock.hpp"
#include "core/operations/game_paths.hpp"
#include "operations/ops_fixture.hpp"
#include "platform/file.hpp"
#include "support/archive_support.hpp"
#include "support/loop_volume.hpp"
#include "support/native_paths.hpp"
#include "support/platform_skips.hpp"

namespace ivra {
namespace {

using test::read_file;
using test::write_file;
namespace fs = std::filesystem;

// This is 512 MiB. The tests add it to the game's size to find the free space an operation needs:
// 70,031 + 536,870,912 = 536,940,943 bytes are enough, and one byte less is refused, for a sleep
// as for a wake.
constexpr std::uint64_t MARGIN = 536'870'912;
// The size total of the game `install` lays down.
constexpr std::uint64_t GAME_SIZE = 70'031;

// Equality is defaulted, so two files match only when bytes, time and execute bit all agree. A new
// member joins every tree comparison without further code.
struct TreeFile {
  std::string bytes;
  std::int64_t mtime;
  bool executable;
  bool operator==(const TreeFile&) const = default;
};

// Every folder and every file (bytes, last-write second, execute bit) below a folder.
struct Tree {
  // Folders are kept apart from files so that an empty one, such as valve/save, counts in a
  // comparison too. Both containers are sorted, so the order in which the disk lists entries does
  // not matter.
  std::set<std::string> dirs;
  std::map<std::string, TreeFile> files;
  bool operator==(const Tree&) const = default;
};

// GoogleTest finds this by its name when a comparison of trees fails. It prints sizes instead of
// contents, as hl.exe alone would fill the output with 70,000 characters; two files that differ
// only in their bytes therefore print alike.
void PrintTo(const Tree& t, std::ostream* os) {
  for (const auto& d : t.dirs) *os << "\n  dir " << d;
  for (const auto& [path, f] : t.files) {
    *os << "\n  file " << path << " (" << f.bytes.size() << " bytes, t=" << f.mtime
        << (f.executable ? ", executable)" : ")");
  }
}

// The walk does not go into linked folders, but is_directory() looks through a link. A link to a
// folder, such as the one to / in a later test, is thus listed as a folder and its target is not
// read. The root must exist, or the iterator throws.
Tree snapshot(const Path& root) {
  Tree t;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string rel = fs::relative(it->path(), root).generic_string();
    if (it->is_directory()) {
      t.dirs.insert(rel);
    } else {
      // Times are compared in whole seconds, so a fraction lost on the way through the archive is
      // no difference. The floor rounds down for negative counts too, which occur where the file
      // clock's epoch lies in the future; a plain cast would round those towards zero.
      const auto mtime =
          std::chrono::floor<std::chrono::seconds>(it->last_write_time().time_since_epoch())
              .count();
      // Only the owner's execute bit goes into the snapshot. The other permission bits have a test
      // of their own, which reads the modes directly.
      const bool executable =
          (it->status().permissions() & fs::perms::owner_exec) != fs::perms::none;
      t.files[rel] = {read_file(it->path()), mtime, executable};
    }
  }
  return t;
}

// Holds one game, app 70, and the paths at which the tests look for it. A test installs the game,
// sends commands through run() as JSON, and then checks the answer, the disk, the journal and the
// busy flag.
struct SleepWakeTest : test::OpsFixture {
  const std::string dir = "Half-Life";
  Path folder() { return common() / dir; }
  Path manifest() { return steamapps() / "appmanifest_70.acf"; }

  // The six files add up to GAME_SIZE: 70,000 + 8 + 0 + 9 + 4 + 10 = 70,031, so a change here must
  // change the constant as well. The name of 124 characters is longer than the 100 bytes of the
  // classic tar name field. With flags 4 a sleep goes ahead; 2 is refused as incomplete and 6 as a
  // pending update.
  void install(int flags = 4) {
    install_game(70, "Half-Life", dir,
                 {{"hl.exe", std::string(70'000, 'x')},
                  {"valve/maps/c1a0.bsp", "map data"},
                  {"valve/empty.txt", ""},
                  {std::string(120, 'n') + ".dat", "long name"},
                  {"hl_linux",
                   "\x7f"
                   "ELF"},
                  {"valve/run.sh", "#!/bin/sh\n"}},
                 flags);
    // Added to the usual 0644 these bits make 0754 here and 0744 for run.sh, the two modes the
    // round trip expects to be asked for. They differ so that a wake giving one fixed mode to all
    // programs would be noticed.
    fs::permissions(folder() / "hl_linux", fs::perms::owner_exec | fs::perms::group_exec,
                    fs::perm_options::add);
    fs::permissions(folder() / "valve/run.sh", fs::perms::owner_exec, fs::perm_options::add);
    // No file lies in this folder, so it can come back only if the archive records folders by
    // themselves.
    fs::create_directories(folder() / "valve/save");
    // The other files were written a moment ago, so a wake that left the current time on them
    // could pass by luck. A time 1,000 hours back shows whether write times are really restored.
    fs::last_write_time(folder() / "hl.exe",
                        fs::file_time_type::clock::now() - std::chrono::hours(1000));
  }
  // Parsing is told not to throw, and an answer without a code is returned whole. A comparison
  // with the expected code then fails with the full answer in its message.
  std::string error_code(const Answer& a) {
    const auto v = nlohmann::json::parse(a.json_text, nullptr, false);
    return v.is_object() && v.contains("code") ? v["code"].get<std::string>() : a.json_text;
  }
};

TEST_F(SleepWakeTest, RoundTripGivesBackTheSameTreeAndManifest) {
  install();
  const Tree before = snapshot(folder());
  const std::string manifest_text = read_file(manifest());
  // The cached picture is put in place before the sleep, which has to find it and store it as
  // cover.jpg in the archive.
  write_file(steam_root() / "appcache/librarycache/70/library_600x900.jpg", "jpeg");

  const auto slept = run("sleep_game", sleep_payload(70, 123));
  ASSERT_TRUE(slept.ok) << slept.json_text;
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_FALSE(fs::exists(manifest()));
  for (const char* name : {"appmanifest_70.acf", "game.tar.zst", "files.json", "ivra.json"}) {
    EXPECT_TRUE(fs::is_regular_file(archive() / "70" / name)) << name;
  }
  EXPECT_EQ(read_file(archive() / "70/cover.jpg"), "jpeg");
  EXPECT_FALSE(state.busy.load());
  // Phases in order, one total.
  EXPECT_FALSE(events_of("archiving").empty());
  EXPECT_FALSE(events_of("verifying").empty());
  // Counted before the wake runs, because the events of all operations gather in the same list.
  EXPECT_EQ(events_of("cleaning").size(), 2u);

  const auto listed = run("list_sleeping");
  ASSERT_TRUE(listed.ok);
  // The listing is JSON text, so the path must be searched for in its escaped form: a backslash in
  // a Windows path is written twice there.
  EXPECT_NE(listed.json_text.find("\"cover\":\"" + test::escaped_text(path_text(test::preferred(
                                                       archive() / "70/cover.jpg")))),
            std::string::npos);

  const auto woke = run("wake_game", "{\"appId\":70}");
  ASSERT_TRUE(woke.ok) << woke.json_text;
  // The wake must answer with exactly the text of the sleep, so the size and the other values
  // given at sleep time have to survive in the archive.
  EXPECT_EQ(woke.json_text, slept.json_text);
  EXPECT_EQ(snapshot(folder()), before);
  // Only files and folders of other than the usual modes ask for theirs.
#ifdef _WIN32
  // Windows keeps no permission bits: the programs are known by their names.
  EXPECT_EQ(platform.permissions_set, (std::vector<std::pair<Path, std::uint32_t>>{
                                          {common() / (dir + ".ivra-waking") / "hl.exe", 0755}}));
#else
  // The paths lie in the waking folder, so modes are given before that folder is renamed to the
  // game's name. The vector also fixes number and order: 0644 with 0110 added is 0754, with 0100
  // added it is 0744, and a file left at 0644 must not appear.
  EXPECT_EQ(platform.permissions_set, (std::vector<std::pair<Path, std::uint32_t>>{
                                          {common() / (dir + ".ivra-waking/hl_linux"), 0754},
                                          {common() / (dir + ".ivra-waking/valve/run.sh"), 0744}}));
#endif
  EXPECT_EQ(read_file(manifest()), manifest_text);
  EXPECT_FALSE(fs::exists(archive() / "70"));
  EXPECT_FALSE(fs::exists(archive() / "70.removing"));
  EXPECT_FALSE(fs::exists(common() / (dir + ".ivra-waking")));
  // The first event already carries the full total, which is the size of the unpacked game and not
  // that of the compressed archive. A progress display can rely on it from the start.
  EXPECT_EQ(events_of("extracting").front(),
            "{\"app_id\":70,\"action\":\"wake\",\"phase\":\"extracting\",\"done_bytes\":0,"
            "\"total_bytes\":" +
                std::to_string(GAME_SIZE) + "}");
  EXPECT_EQ(run("list_sleeping").json_text, "[]");
  const auto history = run("get_history", "{\"limit\":5}");
  EXPECT_NE(history.json_text.find("\"action\":\"wake\""), std::string::npos);
  // The limit of 5 takes in the rows of both operations, so neither the sleep nor the wake may
  // have left its row open or failed.
  EXPECT_EQ(history.json_text.find("\"running\""), std::string::npos);
  EXPECT_EQ(history.json_text.find("\"failed\""), std::string::npos);
}

TEST_F(SleepWakeTest, PermissionBitsOfFilesAndFoldersComeBack) {
  IVRA_SKIP_WITHOUT_EXECUTE_BITS();
  install();
  struct Case {
    const char* path;
    fs::perms mode;
  };
  const Case cases[] = {
      {"hl.exe", fs::perms(0600)},          {"valve/maps/c1a0.bsp", fs::perms(0444)},
      {"valve/empty.txt", fs::perms(0755)}, {"valve/save", fs::perms(0700)},
      {"valve/maps", fs::perms(0500)},  // filled before it loses its write bit
  };
  // The modes are set after the install, since a folder at 0500 takes no new files from an
  // ordinary user. The table's order is harmless: changing the mode of a file needs only search
  // permission on its folder.
  for (const auto& c : cases) fs::permissions(folder() / c.path, c.mode);
  // The four octal digits 4755 carry the setuid bit above 0755. The wake must bring back the lower
  // nine bits and drop that one, so 0755 is expected further down.
  fs::permissions(folder() / "hl_linux", fs::perms(04755));  // setuid is never given back
  const auto slept = run("sleep_game", sleep_payload(70, 1));
  ASSERT_TRUE(slept.ok) << slept.json_text;
  const auto woke = run("wake_game", "{\"appId\":70}");
  ASSERT_TRUE(woke.ok) << woke.json_text;
  for (const auto& c : cases) {
    EXPECT_EQ(fs::symlink_status(folder() / c.path).permissions(), c.mode) << c.path;
  }
  EXPECT_EQ(fs::symlink_status(folder() / "hl_linux").permissions(), fs::perms(0755));
  // Files and folders of the usual modes are left as they were made.
  for (const auto& [path, mode] : platform.permissions_set) {
    // The usual mode depends on the kind of entry: 0755 for folders, 0644 for files. The 0755 of
    // empty.txt is thus rightly asked for, while a request for 0755 on valve/save would be a
    // needless one.
    EXPECT_NE(mode, path.filename() == "save" || path.filename() == "maps" ? 0755u : 0644u) << path;
  }
  // Without its write bit the folder would not let an ordinary user delete c1a0.bsp, and the
  // cleanup of the test's folders would fail.
  fs::permissions(folder() / "valve/maps", fs::perms(0755));
}

// Each round builds the library and the archive anew, applies one obstacle and expects one code.
// The rules common to all refusals are checked in the loop: the game folder stays, no partial
// archive remains, and the busy flag ends as it should.
TEST_F(SleepWakeTest, SleepRefusalsLeaveTheGameUntouched) {
  IVRA_SKIP_WITHOUT_SYMLINKS();
  struct Case {
    const char* name;
    std::function<void(SleepWakeTest&)> setup;
    std::string payload;  // empty: the default request
    std::string code;
    // True demands that the newest row in the history has failed and names the code. The cases
    // marked false are refused before the game's manifest has been read.
    bool journalled;
  };
  const std::vector<Case> cases = {
      {"busy", [](SleepWakeTest& t) { t.state.busy.store(true); }, "", "busy", false},
      {"unknown library", [](SleepWakeTest&) {},
       "{\"appId\":70,\"library\":\"/nowhere\",\"sizeBytes\":1}", "library_unknown", false},
      {"no manifest", [](SleepWakeTest&) {}, "", "manifest_not_found", false},
      {"unsafe install dir", [](SleepWakeTest& t) { t.install_game(70, "Half-Life", "..", {}); },
       "", "unsafe_path", true},
      {"folder missing",
       [](SleepWakeTest& t) {
         t.install();
         // Only the folder goes; the manifest stays and still names it, which is what sets this
         // case apart from the one without a manifest.
         fs::remove_all(t.folder());
       },
       "", "game_folder_missing", true},
      {"incomplete", [](SleepWakeTest& t) { t.install(2); }, "", "game_incomplete", true},
      {"update pending", [](SleepWakeTest& t) { t.install(6); }, "", "game_update_pending", true},
      {"archive offline",
       [](SleepWakeTest& t) {
         t.install();
         // With the archive folder itself gone the sleep must refuse. Making the folder anew could
         // put the archive on the wrong drive when the real one is unplugged.
         fs::remove_all(t.archive());
       },
       "", "archive_drive_offline", true},
      {"already asleep (a file)",
       [](SleepWakeTest& t) {
         t.install();
         // A plain file in the archive's place counts as asleep too, so whatever stands there is
         // left alone instead of being overwritten.
         write_file(t.archive() / "70", "x");
       },
       "", "already_asleep", true},
      {"game running",
       [](SleepWakeTest& t) {
         t.install();
         // The process is tied to the game by the path of its program, which lies inside the
         // install folder.
         t.platform.processes.push_back({"hl", t.folder() / "hl.exe", std::nullopt});
       },
       "", "game_running", true},
      {"a link inside",
       [](SleepWakeTest& t) {
         t.install();
         // The target lies outside the game, so following the link would archive foreign files.
         // The sleep refuses the whole game instead of leaving the link out.
         fs::create_symlink("/usr", t.folder() / "valve/lnk");
       },
       "", "link_unsupported", true},
      {"a name that cannot wake",
       [](SleepWakeTest& t) {
         t.install();
         // A backslash is an ordinary character in a POSIX file name but separates folders on
         // Windows. The name is refused at sleep time, while the game is still installed, instead
         // of at the wake.
         write_file(t.folder() / "a\\b.txt", "x");
       },
       "", "unsafe_path", true},
      {"a name that is not UTF-8",
       [](SleepWakeTest& t) {
         t.install();
         // The byte E9 opens a three-byte sequence in UTF-8, and the full stop after it cannot
         // continue one, so the name has no valid text form for the JSON index.
         write_file(t.folder() / "valve/caf\xE9.cfg", "x");
       },
       "", "unsafe_path", true},
      {"the install folder is a link",
       [](SleepWakeTest& t) {
         t.install();
         // The real folder moves away and a link takes its name, so everything below still looks
         // right through the link. The folder itself must therefore be tested without following
         // it.
         fs::rename(t.folder(), t.home / "elsewhere");
         fs::create_directory_symlink(t.home / "elsewhere", t.folder());
       },
       "", "link_unsupported", true},
      {"one byte short of the margin",
       [](SleepWakeTest& t) {
         t.install();
         // 70,031 + 536,870,912 - 1 = 536,940,942 bytes free. The test after this one gives a
         // single byte more and succeeds.
         t.free_bytes(GAME_SIZE + MARGIN - 1);
       },
       "", "archive_drive_full", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing a tree deletes links without following them, so this is correct also after the
    // cases that put links into the game. The folders must be made again, as a missing archive
    // folder is an obstacle of its own.
    fs::remove_all(library());
    fs::remove_all(archive());
    fs::create_directories(common());
    fs::create_directories(archive());
    free_bytes(std::uint64_t{1} << 40);
    platform.processes.clear();
    c.setup(*this);
    // Some cases have no game folder to begin with, so the check compares with the state before
    // the command instead of demanding that the folder exists.
    const bool had_folder = fs::exists(folder());
    const auto a = run("sleep_game", c.payload.empty() ? sleep_payload(70) : c.payload);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(error_code(a), c.code) << a.json_text;
    EXPECT_EQ(fs::exists(folder()), had_folder);
    EXPECT_FALSE(fs::exists(archive() / "70.partial"));
    if (c.code == "busy") {
      // The flag was set by someone else here, so the refused command must leave it set. Clearing
      // it would let a second operation start beside the first. The test then clears it for the
      // next round and skips the journal.
      EXPECT_TRUE(state.busy.load());
      state.busy.store(false);
      continue;
    }
    EXPECT_FALSE(state.busy.load());
    const auto history = run("get_history", "{\"limit\":1}");
    const bool has_row = history.json_text.find("\"status\":\"failed\"") != std::string::npos &&
                         history.json_text.find(c.code) != std::string::npos;
    if (c.journalled) {
      EXPECT_TRUE(has_row) << history.json_text;
    }
    // Close every row so the next case's check reads its own.
    auto db = state.journal->lock();
    auto rows = query_operations(*db, OperationQuery::history, 100);
    for (const auto& r : *rows) {
      (void)update_operation_status(*db, r.id, OperationStatus::done, std::nullopt);
    }
  }
}

// The free space is exactly 536,940,943 bytes, so the comparison with the limit must let equality
// through. The leftover of an earlier attempt must neither stop the sleep nor slip into the new
// archive: junk may not turn up under the final name.
TEST_F(SleepWakeTest, ExactlyTheMarginIsEnoughAndAStalePartialIsReplaced) {
  install();
  free_bytes(GAME_SIZE + MARGIN);
  write_file(archive() / "70.partial/junk", "old");
  const auto a = run("sleep_game", sleep_payload(70));
  ASSERT_TRUE(a.ok) << a.json_text;
  EXPECT_FALSE(fs::exists(archive() / "70.partial"));
  EXPECT_FALSE(fs::exists(archive() / "70/junk"));
}

TEST_F(SleepWakeTest, AGameAnotherProcessOperatesOnIsBusyAndNothingIsWritten) {
  install();
  const Tree before = snapshot(folder());
  // The fake platform compares lock files by path, so the test asks the program's own function for
  // the path instead of building it.
  const Path lock = *game_lock_path(platform, 70);
  const auto rows = [&] { return run("get_history", "{\"limit\":10}").json_text; };
  platform.locks_held_elsewhere.insert(lock);
  auto a = run("sleep_game", sleep_payload(70));
  EXPECT_EQ(a.json_text, "{\"code\":\"busy\",\"args\":{}}");
  // An empty history shows that the lock is tried before the journal is written. A row written
  // first would stay behind for an operation that did not start.
  EXPECT_EQ(rows(), "[]");
  EXPECT_EQ(snapshot(folder()), before);
  EXPECT_FALSE(fs::exists(archive() / "70.partial"));
  EXPECT_FALSE(state.busy.load());

  // The lock is freed so that a real sleep can make an archive, then taken again to refuse the
  // wake. The archive's bytes are read in between to show that the refused wake left them alone.
  platform.locks_held_elsewhere.clear();
  ASSERT_TRUE(run("sleep_game", sleep_payload(70)).ok);
  const std::string archived = read_file(archive() / "70/game.tar.zst");
  platform.locks_held_elsewhere.insert(lock);
  a = run("wake_game", "{\"appId\":70}");
  EXPECT_EQ(a.json_text, "{\"code\":\"busy\",\"args\":{}}");
  EXPECT_FALSE(fs::exists(common() / (dir + ".ivra-waking")));
  EXPECT_EQ(read_file(archive() / "70/game.tar.zst"), archived);
  // The history now holds the row of the sleep that worked, so the check looks for a wake instead
  // of expecting an empty list.
  EXPECT_EQ(rows().find("\"wake\""), std::string::npos);
}

// The main thread runs the sleep and then the wake, while a second thread catches each one waiting
// for Steam, looks at lock and journal, and lets it go on. The lock's own hook covers the other
// end: at that moment no row may be open, neither the new one nor that of the operation before.
TEST_F(SleepWakeTest, EachOperationHoldsTheGamesLockFromBeforeItsRowUntilTheRowIsClosed) {
  install();
  const Path lock = *game_lock_path(platform, 70);
  int taken = 0;
  platform.on_lock = [&](const Path& file) {
    EXPECT_EQ(file, lock);
    EXPECT_EQ(run("get_history", "{\"limit\":10}").json_text.find("\"running\""), std::string::npos)
        << "a row was written before the lock";
    // Steam runs again before the wake goes on, so that it too waits.
    if (++taken == 2) steam_runs(true);
  };
  // While Steam runs, each operation waits with its row open and its lock held.
  steam_runs(true);
  // Events of both operations stay in the list, so the action must match as well. Otherwise the
  // sleep's event would be taken for the wake's and Steam would be stopped too early.
  const auto waiting = [&](const std::string& action) {
    for (const auto& e : events_of("waiting_for_steam")) {
      if (e.find("\"action\":\"" + action + "\"") != std::string::npos) return true;
    }
    return false;
  };
  std::thread watcher([&] {
    for (const char* action : {"sleep", "wake"}) {
      while (!waiting(action)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // Both checks come before Steam is stopped. After that the operation may finish at any
      // moment, close its row and release the lock.
      EXPECT_TRUE(platform.holds_lock(lock)) << action;
      EXPECT_NE(run("get_history", "{\"limit\":1}").json_text.find("\"running\""),
                std::string::npos);
      steam_runs(false);
    }
  });
  const auto slept = run("sleep_game", sleep_payload(70));
  const auto woke = run("wake_game", "{\"appId\":70}");
  watcher.join();
  EXPECT_TRUE(slept.ok) << slept.json_text;
  EXPECT_TRUE(woke.ok) << woke.json_text;
  // Two locks for two commands: each operation takes the game's lock once and holds it throughout,
  // instead of letting go and taking it again, which would open a gap for another process.
  EXPECT_EQ(taken, 2);
  EXPECT_FALSE(platform.holds_lock(lock));
  EXPECT_EQ(run("get_history", "{\"limit\":10}").json_text.find("\"running\""), std::string::npos);
}

struct Asleep : SleepWakeTest {
  Tree before;
  // The base must be set up first, as install() needs its folders. If the sleep fails here,
  // GoogleTest does not run the test body, so the tests can rely on an archive that is complete
  // and on a game folder that is gone.
  void SetUp() override {
    SleepWakeTest::SetUp();
    install();
    before = snapshot(folder());
    const auto a = run("sleep_game", sleep_payload(70));
    ASSERT_TRUE(a.ok) << a.json_text;
  }
  Path waking() { return common() / (dir + ".ivra-waking"); }
};

// All cases share one archive, so each round must undo its own change. Parts are moved aside
// instead of deleted, and the final wake, which has to give back the original tree, proves that
// none of the refusals harmed the archive.
TEST_F(Asleep, WakeRefusalsLeaveTheArchiveAsItWas) {
  struct Case {
    const char* name;
    std::function<void(Asleep&)> setup;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"no archive file",
       [](Asleep& t) { fs::rename(t.archive() / "70/game.tar.zst", t.home / "aside"); },
       "archive_incomplete"},
      {"no manifest copy",
       [](Asleep& t) { fs::rename(t.archive() / "70/appmanifest_70.acf", t.home / "aside"); },
       "archive_incomplete"},
      {"library offline", [](Asleep& t) { fs::rename(t.library(), t.home / "aside"); },
       "library_offline"},
      {"manifest installed meanwhile", [](Asleep& t) { write_file(t.manifest(), "x"); },
       "already_installed"},
      {"folder present", [](Asleep& t) { fs::create_directories(t.folder()); },
       "install_folder_exists"},
      {"one byte short", [](Asleep& t) { t.free_bytes(GAME_SIZE + MARGIN - 1); }, "library_full"},
      {"damaged summary",
       [](Asleep& t) {
         fs::rename(t.archive() / "70/ivra.json", t.home / "aside");
         // The text is valid JSON with a format number but without the other fields. A summary
         // that can be parsed is therefore not enough; it must also be complete.
         write_file(t.archive() / "70/ivra.json", "{\"format\":1}");
       },
       "file_damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup(*this);
    const auto a = run("wake_game", "{\"appId\":70}");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(error_code(a), c.code) << a.json_text;
    EXPECT_FALSE(fs::exists(waking()));
    EXPECT_FALSE(state.busy.load());
    // Undo the case's change.
    free_bytes(std::uint64_t{1} << 40);
    // One name serves for whatever was moved, so the case's name decides where it goes back. A new
    // case that uses it needs a branch here, or its file ends up as ivra.json. For the damaged
    // summary the rename replaces the false file.
    if (fs::exists(home / "aside")) {
      const std::string name = c.name;
      if (name == "library offline") {
        fs::rename(home / "aside", library());
      } else if (name == "no archive file") {
        fs::rename(home / "aside", archive() / "70/game.tar.zst");
      } else if (name == "no manifest copy") {
        fs::rename(home / "aside", archive() / "70/appmanifest_70.acf");
      } else {
        fs::rename(home / "aside", archive() / "70/ivra.json");
      }
    }
    // These undo the cases that put a manifest or a folder in the game's place. In the other
    // rounds there is nothing to delete, which both calls accept without an error.
    fs::remove(manifest());
    fs::remove_all(folder());
  }
  // The archive wakes once nothing is in the way; a stale waking folder is replaced.
  write_file(waking() / "stale", "s");
  const auto a = run("wake_game", "{\"appId\":70}");
  ASSERT_TRUE(a.ok) << a.json_text;
  EXPECT_EQ(snapshot(folder()), before);
}

// Renaming the whole archive folder stands for an unplugged drive. The answer must name the folder
// and not a missing file in it, since the game's archive is intact and works again once the folder
// is back.
TEST_F(Asleep, AWakeWithItsArchiveDriveGoneSaysSoBeforeAnyReadAndJournalsNothing) {
  fs::rename(archive(), home / "unplugged");
  const auto a = run("wake_game", "{\"appId\":70}");
  EXPECT_EQ(a.json_text, "{\"code\":\"archive_drive_offline\",\"args\":{\"path\":" +
                             json::compact(json::Json(path_text(archive()))) + "}}");
  EXPECT_EQ(run("get_history", "{\"limit\":10}").json_text.find("\"wake\""), std::string::npos);
  EXPECT_FALSE(state.busy.load());
  fs::rename(home / "unplugged", archive());
  ASSERT_TRUE(run("wake_game", "{\"appId\":70}").ok);
  EXPECT_EQ(snapshot(folder()), before);
}

// The rule is tried on plain messages, without an operation. With the folder gone, a read or write
// failure inside it and an incomplete archive turn into the offline message. The failure stays
// when the folder is there, when its path lies elsewhere, or when it is no I/O failure.
TEST(PreferArchiveDriveOffline, AnIoFailureInsideAFolderThatWentAwayNamesTheDrive) {
  test::TempDir dir;
  platform::FakePlatform platform{dir / "home"};
  const Path present = dir / "Ivra";
  fs::create_directories(present);
  const Path gone = dir / "Gone";
  const auto inside = [](const Path& a) { return path_text(a / "70/ivra.json"); };
  const std::string library_file = path_text(dir / "lib/steamapps/x");
  struct Case {
    const char* name;
    Message failure;
    bool offline;  // the archive folder is gone
    bool replaced;
  };
  // The last case has a path inside the missing folder and is still kept: it tells the user that
  // the game is awake, which the offline message would hide.
  const std::vector<Case> cases = {
      {"a read inside, folder gone",
       Message(Code::read_failed).with_arg("path", inside(gone)).with_arg("detail", "ENOENT"), true,
       true},
      {"a write inside, folder gone", Message(Code::write_failed).with_arg("path", inside(gone)),
       true, true},
      {"no path, folder gone", Message(Code::archive_incomplete), true, true},
      {"a read inside, folder there", Message(Code::read_failed).with_arg("path", inside(present)),
       false, false},
      {"a write in the library, folder gone",
       Message(Code::write_failed).with_arg("path", library_file), true, false},
      {"not an I/O failure, folder gone", Message(Code::cancelled), true, false},
      {"awake with the archive kept, folder gone",
       Message(Code::awake_but_archive_kept).with_arg("path", inside(gone)), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Path& archive = c.offline ? gone : present;
    const Message got = prefer_archive_drive_offline(platform, c.failure, archive);
    EXPECT_EQ(got, c.replaced ? archive_drive_offline(archive) : c.failure);
  }
  EXPECT_EQ(*archive_drive_offline(gone).arg("path"), path_text(gone));
}

TEST_F(Asleep, CancelDuringTheWaitForSteamKeepsTheGameAsleep) {
  steam_runs(true);
  std::thread canceller([this] {
    // The sleep in SetUp has left one such event, so a count of 2 means that the wake itself has
    // reached its wait. With a limit of 1 the cancel could be sent before the wake began.
    while (events_of("waiting_for_steam").size() < 2) {  // the sleep's, then the wake's
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run("cancel_operation");
  });
  const auto a = run("wake_game", "{\"appId\":70}");
  canceller.join();
  EXPECT_EQ(a.json_text, "{\"code\":\"cancelled\",\"args\":{}}");
  EXPECT_FALSE(fs::exists(waking()));
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_TRUE(fs::exists(archive() / "70/game.tar.zst"));
  // A cancel left over from before does not touch the next wake.
  steam_runs(false);
  const auto b = run("wake_game", "{\"appId\":70}");
  ASSERT_TRUE(b.ok) << b.json_text;
  EXPECT_EQ(snapshot(folder()), before);
}

// The answer must name the waking folder and carry the system's own error text. A game whose
// program cannot be started is not a success, so the half-made folder goes and the archive stays
// for another try.
TEST_F(Asleep, AnExecuteBitThatCannotBeGivenFailsTheWakeAndKeepsTheArchive) {
  IVRA_SKIP_WITHOUT_EXECUTE_BITS();
  platform.set_permissions_fails = true;
  const auto a = run("wake_game", "{\"appId\":70}");
  EXPECT_EQ(a.json_text,
            "{\"code\":\"write_failed\",\"args\":{\"detail\":\"Operation not "
            "permitted (os error 1)\",\"path\":\"" +
                path_text(waking()) + "\"}}");
  EXPECT_FALSE(fs::exists(waking()));
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_TRUE(fs::exists(archive() / "70/game.tar.zst"));
}

TEST_F(Asleep, OnlyTheGamesOwnManifestCopyIsPutBack) {
  IVRA_SKIP_WITHOUT_SYMLINKS();
  const Path copy = archive() / "70/appmanifest_70.acf";
  const std::string original = read_file(copy);
  // A well-formed manifest, but for app 570. It shows that the copy's content is checked against
  // the game and not merely parsed.
  write_file(home / "other.acf",
             "\"AppState\"\n{\n\t\"appid\"\t\t\"570\"\n\t\"name\"\t\t\"D\"\n"
             "\t\"installdir\"\t\t\"d\"\n}\n");
  write_file(home / "same.acf", original);
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::string answer;
  };
  const std::string damaged = "{\"code\":\"file_damaged\",\"args\":{\"detail\":\"";
  // The expected answers are put together from a common start, the detail and this end. The path
  // has to be escaped as in the JSON answer, or the comparison would fail on Windows.
  const std::string at = "\",\"path\":\"" + test::escaped_text(path_text(copy)) + "\"}}";
  const std::vector<Case> cases = {
      // Even a link to the game's own manifest: what it points at may change under the wake.
      {"a link", [&] { fs::create_symlink(home / "same.acf", copy); },
       "{\"code\":\"archive_incomplete\",\"args\":{}}"},
      {"a folder", [&] { fs::create_directories(copy); },
       "{\"code\":\"archive_incomplete\",\"args\":{}}"},
      {"another app's", [&] { fs::copy_file(home / "other.acf", copy); },
       damaged + "the manifest is for app 570, not 70" + at},
      {"no manifest", [&] { write_file(copy, "\"Other\"\n{\n}\n"); },
       damaged + "missing AppState" + at},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The copy may be a file, a link or a folder from the round before. This call removes each of
    // them, and a link without touching its target; creating a link or copying a file onto an
    // existing name would throw.
    fs::remove_all(copy);
    c.setup();
    const auto a = run("wake_game", "{\"appId\":70}");
    EXPECT_EQ(a.json_text, c.answer);
    EXPECT_FALSE(fs::exists(manifest()));
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_TRUE(fs::exists(archive() / "70/game.tar.zst"));
  }
  fs::remove_all(copy);
  write_file(copy, original);
  const auto a = run("wake_game", "{\"appId\":70}");
  ASSERT_TRUE(a.ok) << a.json_text;
  EXPECT_EQ(read_file(manifest()), original);
}

// `size` zero bytes.
class Zeros : public ByteSource {
 public:
  explicit Zeros(std::uint64_t size) : left_(size) {}
  // Gives as many bytes as fit and are left, and 0 once the source is used up, which ends the
  // reading. The minimum is taken in 64 bits and is at most dest.size(), so the cast loses
  // nothing.
  tl::expected<std::size_t, IoError> read(std::span<std::byte> dest) override {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(dest.size(), left_));
    std::fill_n(dest.begin(), n, std::byte{0});
    left_ -= n;
    return n;
  }

 private:
  std::uint64_t left_;
};

TEST_F(Asleep, AnEntryLongerThanItsIndexIsRefusedBeforeItFillsTheDrive) {
  if (!test::running_as_root()) GTEST_SKIP() << "mounting a size-limited tmpfs needs root";
  // The archive's folders as the index lists them, then hl.exe (70,000 bytes in the index)
  // with 64 MiB of data.
  const auto index = deserialize_index(read_file(archive() / "70/files.json"));
  // The index is read before the archive is rewritten and stays as it is on disk. The two then
  // disagree about hl.exe alone: 70,000 bytes in the index, 67,108,864 in the archive.
  ASSERT_TRUE(index);
  {
    auto file =
        platform::File::open(archive() / "70/game.tar.zst", platform::File::Mode::write_truncate);
    ASSERT_TRUE(file);
    auto buffered = BufferedFileWriter::create(**file, 1 << 20);
    ASSERT_TRUE(buffered);
    auto zstd = ZstdCompressor::create(**buffered, 1, 1);
    ASSERT_TRUE(zstd);
    tar::Writer writer(**zstd);
    for (const auto& d : index->dirs) ASSERT_TRUE(writer.write_directory(d));
    Zeros data(64u << 20);
    ASSERT_TRUE(writer.write_file("hl.exe", 64u << 20, 0, data));
    // The layers are closed from the inside out: the tar end goes into the compressor, the
    // compressor's last bytes into the buffer, and the buffer into the file. In any other order
    // the archive would lack its end and fail for the wrong reason.
    ASSERT_TRUE(writer.finish());
    ASSERT_TRUE((*zstd)->finish());
    ASSERT_TRUE((*buffered)->flush());
  }
  const std::string tampered = read_file(archive() / "70/game.tar.zst");
  // The small volume is mounted over the folder in which the game is unpacked, and it must stay
  // mounted until the wake has answered. The wake's check of free space sees the fake volume list
  // and not these 4 MiB, so it lets the wake begin.
  const test::TmpfsMount small(common());  // 4 MiB
  ASSERT_TRUE(small.mounted());
  // Refused as a mismatch, not as a full drive (write_failed) after 4 MiB were written.
  const auto a = run("wake_game", "{\"appId\":70}");
  EXPECT_EQ(a.json_text, "{\"code\":\"restore_mismatch\",\"args\":{\"path\":\"hl.exe\"}}");
  EXPECT_EQ(read_file(archive() / "70/game.tar.zst"), tampered);
}

TEST_F(Asleep, AWakingFolderRemovedWhileItIsFilledIsNeverMadeAgain) {
  IVRA_SKIP_WITHOUT_EXECUTE_BITS();
  // Another program removes the waking folder once the first executable is written into it.
  platform.after_set_permissions = [&](const Path&) { fs::remove_all(waking()); };
  const auto a = run("wake_game", "{\"appId\":70}");
  EXPECT_FALSE(a.ok) << a.json_text;
  EXPECT_EQ(error_code(a), "write_failed");
  EXPECT_FALSE(fs::exists(waking()));
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_FALSE(fs::exists(manifest()));
  EXPECT_TRUE(fs::exists(archive() / "70/game.tar.zst"));
}

// The wait for Steam comes after the unpacking and before the rename, which gives another program
// time to change the waking folder. The wake must look again after the wait: at the identity of
// the folder as well as at each file and folder in it.
TEST_F(Asleep, OnlyTheWakingFolderMadeAndFilledHereTakesTheGamesPlace) {
  struct Case {
    const char* name;
    std::function<void(Asleep&)> during_wait;
    std::string answer;
    bool waking_left;  // the folder in the waking place is not the wake's and stays
  };
  const std::vector<Case> cases = {
      {"replaced by a copy",
       [](Asleep& t) {
         // The copy has the same names and bytes, so only the identity of the folder gives it
         // away. Being someone else's, it is not deleted by the failed wake.
         fs::rename(t.waking(), t.home / "moved");
         fs::copy(t.home / "moved", t.waking(), fs::copy_options::recursive);
         fs::remove_all(t.home / "moved");
       },
       "write_failed", true},
      {"a file removed", [](Asleep& t) { fs::remove(t.waking() / "valve/run.sh"); },
       "{\"code\":\"restore_missing\",\"args\":{\"path\":\"valve/run.sh\"}}", false},
      {"a file cut short", [](Asleep& t) { fs::resize_file(t.waking() / "hl.exe", 10); },
       "{\"code\":\"restore_missing\",\"args\":{\"path\":\"hl.exe\"}}", false},
      {"a folder removed", [](Asleep& t) { fs::remove_all(t.waking() / "valve/save"); },
       "{\"code\":\"restore_missing\",\"args\":{\"path\":\"valve/save\"}}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The loop below waits for the first event. Those of earlier rounds would end it at once,
    // before the waking folder of this round is filled.
    shell.events.clear();
    steam_runs(true);
    std::thread other([&] {
      while (events_of("waiting_for_steam").empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      // The change is complete before Steam is stopped, as the wake goes on as soon as it sees
      // Steam gone.
      c.during_wait(*this);
      steam_runs(false);
    });
    const auto a = run("wake_game", "{\"appId\":70}");
    other.join();
    // The first case gives only a code to compare, the others the complete answer.
    if (c.answer == "write_failed") {
      EXPECT_EQ(error_code(a), c.answer) << a.json_text;
    } else {
      EXPECT_EQ(a.json_text, c.answer);
    }
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_FALSE(fs::exists(manifest()));
    EXPECT_TRUE(fs::exists(archive() / "70/game.tar.zst"));
    EXPECT_EQ(fs::exists(waking()), c.waking_left);
    fs::remove_all(waking());
  }
  const auto a = run("wake_game", "{\"appId\":70}");
  ASSERT_TRUE(a.ok) << a.json_text;
  EXPECT_EQ(snapshot(folder()), before);
}

TEST_F(Asleep, AKeptRemovingFolderDoesNotBlockTheWake) {
  // What an earlier removal left behind under this name has a file in it. The wake must succeed
  // all the same and clear away both this folder and its own archive.
  write_file(archive() / "70.removing/old", "o");
  const auto a = run("wake_game", "{\"appId\":70}");
  ASSERT_TRUE(a.ok) << a.json_text;
  EXPECT_FALSE(fs::exists(archive() / "70.removing"));
  EXPECT_FALSE(fs::exists(archive() / "70"));
}

// Flushes made to fail through the fake platform's disk, ended with the test.
struct InjectedFlushes {
  struct Call {
    platform::DiskStep kind;
    Path path;
  };
  // A call is recorded before it is decided whether it fails, so a failing flush is in the list as
  // well.
  std::vector<Call> calls;  // every flush asked for, failed or not

  // The hook answers whether a disk step fails. Steps other than flushes pass and are not
  // recorded; an empty function lets every flush through, which turns the object into a mere
  // recorder. The flag makes the platform do without the flush of a whole volume.
  InjectedFlushes(platform::FakePlatform& disk,
                  std::function<bool(platform::DiskStep, const Path&)> fails, bool no_volume_flush)
      : disk_(disk) {
    disk_.disk_fails = [this, fails = std::move(fails)](platform::DiskStep kind, const Path& path) {
      if (!is_flush(kind)) return false;
      calls.push_back({kind, path});
      return fails && fails(kind, path);
    };
    disk_.no_volume_flush = no_volume_flush;
  }
  // The hook holds the address of this object, so a copy would leave the platform calling the
  // original.
  InjectedFlushes(const InjectedFlushes&) = delete;
  InjectedFlushes& operator=(const InjectedFlushes&) = delete;
  // The hook must go before the object does, or the platform would call into a dead object. The
  // tests keep the object in a block of its own, so that the commands after it run on a healthy
  // disk.
  ~InjectedFlushes() {
    disk_.disk_fails = nullptr;
    disk_.no_volume_flush = false;
  }

  std::size_t count(platform::DiskStep kind) const {
    return static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.kind == kind; }));
  }
  // A set, because a folder may be flushed more than once and the tests ask only whether it was
  // flushed at all.
  std::set<Path> folders() const {
    std::set<Path> out;
    for (const Call& c : calls) {
      if (c.kind == platform::DiskStep::flush_folder) out.insert(c.path);
    }
    return out;
  }

 private:
  static bool is_flush(platform::DiskStep kind) {
    return kind == platform::DiskStep::flush_file || kind == platform::DiskStep::flush_folder ||
           kind == platform::DiskStep::flush_volume;
  }
  platform::FakePlatform& disk_;
};

// Returns the status of the newest row. Without a readable row it returns the raw answer, which
// matches no status and shows up in the failure message.
std::string last_row_status(SleepWakeTest& t) {
  const auto history = t.run("get_history", "{\"limit\":1}");
  const auto rows = nlohmann::json::parse(history.json_text, nullptr, false);
  if (!rows.is_array() || rows.empty()) return history.json_text;
  return rows[0].value("status", std::string());
}

// Asks the real platform, not the fake one. A volume that cannot be opened for flushing counts as
// not covered, so the caller expects flushes of single files there.
bool volume_flush_covers(const Path& folder) {
  auto volume = platform::VolumeFlush::open(folder);
  return volume && (*volume)->covers_writes();
}

TEST_F(Asleep, EveryFileAndFolderOfTheWakeIsFlushed) {
  // Both ways to the disk: one flush of the volume where it covers every write, else a flush of
  // each file and folder.
  for (const bool no_volume_flush : {false, true}) {
    SCOPED_TRACE(no_volume_flush ? "each file and folder" : "the volume at once");
    if (!no_volume_flush && !volume_flush_covers(home.path())) {
#ifndef _WIN32
      // Windows flushes a whole volume for administrators only: there each file is flushed.
      ADD_FAILURE() << "the test folder's volume cannot be flushed at once";
#endif
      continue;
    }
    std::size_t volumes = 0;
    std::size_t files = 0;
    std::set<Path> folders;
    {
      // No flush is made to fail here; the object only records. Its counts are copied out before
      // the block ends, so the sleep at the end of the round is not counted.
      InjectedFlushes flushes(platform, nullptr, no_volume_flush);
      const auto a = run("wake_game", "{\"appId\":70}");
      ASSERT_TRUE(a.ok) << a.json_text;
      volumes = flushes.count(platform::DiskStep::flush_volume);
      files = flushes.count(platform::DiskStep::flush_file);
      folders = flushes.folders();
    }
    EXPECT_EQ(snapshot(folder()), before);
    // The renames of the game's folder and of its manifest, whichever way.
    std::vector<Path> flushed_folders = {common(), steamapps()};
    if (no_volume_flush) {
      EXPECT_EQ(volumes, 0u);
      // The four files of the game, and the manifest's copy.
      EXPECT_GE(files, 5u);
      for (const char* sub : {"", "valve", "valve/maps", "valve/save"}) {
        // The empty entry stands for the waking folder itself. Joining an empty name would add a
        // separator at the end, and the path would no longer equal the recorded one. The waking
        // names show that the folders are flushed before the rename.
        flushed_folders.push_back(*sub ? waking() / sub : waking());
      }
    } else {
      // The single flush of the volume stands in for those of the files and inner folders. The
      // parent folders of the two renames are still expected on their own, as the list above
      // shows.
      EXPECT_EQ(volumes, 1u);
    }
    for (const Path& f : flushed_folders) EXPECT_TRUE(folders.count(f)) << f;
    // Puts the game back to sleep, so that the second way starts from the same state as the first.
    const auto slept = run("sleep_game", sleep_payload(70));
    ASSERT_TRUE(slept.ok) << slept.json_text;
  }
}

// A wake may delete its archive only once the game is sure to be on the disk, so each flush on the
// way is made to fail once. The archive must stay byte for byte, and all but the last case must
// leave no game folder.
TEST_F(Asleep, AFailedFlushKeepsTheArchiveAndAnswersWriteFailed) {
  using platform::DiskStep;
  struct Case {
    const char* name;
    bool no_volume_flush;
    std::function<bool(Asleep&, DiskStep, const Path&)> fails;
    std::string code;
    // The path the answer must name. A failed flush of a single file or inner folder is reported
    // for the waking folder as a whole; after a rename the new name is reported.
    std::function<Path(Asleep&)> path;
  };
  const auto waking_path = [](Asleep& t) { return t.waking(); };
  const std::vector<Case> cases = {
      {"the volume", false,
       [](Asleep&, DiskStep k, const Path&) { return k == DiskStep::flush_volume; }, "write_failed",
       waking_path},
      {"a file", true, [](Asleep&, DiskStep k, const Path&) { return k == DiskStep::flush_file; },
       "write_failed", waking_path},
      {"a folder of the game", true,
       [](Asleep& t, DiskStep k, const Path& p) {
         return k == DiskStep::flush_folder && p == t.waking() / "valve/maps";
       },
       "write_failed", waking_path},
      {"the waking folder", true,
       [](Asleep& t, DiskStep k, const Path& p) {
         return k == DiskStep::flush_folder && p == t.waking();
       },
       "write_failed", waking_path},
      {"the game folder's rename", false,
       [](Asleep& t, DiskStep k, const Path& p) {
         return k == DiskStep::flush_folder && p == t.common();
       },
       "write_failed", [](Asleep& t) { return t.folder(); }},
      {"the manifest's rename", false,
       [](Asleep& t, DiskStep k, const Path& p) {
         // By now the game's folder is in place and flushed, so only the manifest is missing. This
         // is the one case with its own code and with a folder that stays.
         return k == DiskStep::flush_folder && p == t.steamapps();
       },
       "manifest_not_restored", [](Asleep& t) { return t.manifest(); }},
  };
  const Tree archived = snapshot(archive() / "70");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
#ifdef _WIN32
    // Windows flushes a whole volume for administrators only: no volume flush there to fail.
    if (!c.no_volume_flush && !volume_flush_covers(home.path())) continue;
#endif
    {
      InjectedFlushes flushes(
          platform,
          [this, &c](DiskStep kind, const Path& path) { return c.fails(*this, kind, path); },
          c.no_volume_flush);
      const auto a = run("wake_game", "{\"appId\":70}");
      ASSERT_FALSE(a.ok);
      const auto v = nlohmann::json::parse(a.json_text);
      EXPECT_EQ(v["code"], c.code) << a.json_text;
      EXPECT_EQ(v["args"]["path"], path_text(c.path(*this))) << a.json_text;
    }
    EXPECT_EQ(snapshot(archive() / "70"), archived);
    EXPECT_FALSE(fs::exists(waking()));
    EXPECT_FALSE(fs::exists(manifest()));
    EXPECT_FALSE(fs::exists(steamapps() / "appmanifest_70.acf.ivra-tmp"));
    // A folder without its manifest is what a manifest that could not be restored leaves.
    EXPECT_EQ(fs::exists(folder()), c.code == "manifest_not_restored");
    EXPECT_EQ(last_row_status(*this), "failed");
    EXPECT_FALSE(state.busy.load());
    // The folder left by the manifest case would make the next wake refuse with
    // install_folder_exists.
    fs::remove_all(folder());
  }
  const auto a = run("wake_game", "{\"appId\":70}");
  ASSERT_TRUE(a.ok) << a.json_text;
  EXPECT_EQ(snapshot(folder()), before);
}

// The counterpart for the sleep: the game may be deleted only once its archive is sure to be on
// the disk. Each failure must leave the game and its manifest unchanged and no archive under
// either name.
TEST_F(SleepWakeTest, AFailedFlushOfTheArchiveLeavesTheGameInstalled) {
  using platform::DiskStep;
  struct Case {
    const char* name;
    std::function<bool(SleepWakeTest&, DiskStep, const Path&)> fails;
    Path path;
  };
  const std::vector<Case> cases = {
      {"a file of the archive",
       [](SleepWakeTest&, DiskStep k, const Path&) { return k == DiskStep::flush_file; },
       archive() / "70.partial" / "appmanifest_70.acf"},
      {"the working folder",
       [](SleepWakeTest& t, DiskStep k, const Path& p) {
         return k == DiskStep::flush_folder && p == t.archive() / "70.partial";
       },
       archive() / "70.partial"},
      {"the archive folder's rename",
       [](SleepWakeTest& t, DiskStep k, const Path& p) {
         // This flush follows the rename from 70.partial to 70 and makes it last. The archive
         // already has its final name when the flush fails, so the sleep must take that name away
         // again; otherwise the game would look asleep and installed at once.
         return k == DiskStep::flush_folder && p == t.archive();
       },
       archive() / "70"},
  };
  install();
  const Tree installed = snapshot(folder());
  const std::string manifest_text = read_file(manifest());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      InjectedFlushes flushes(
          platform,
          [this, &c](DiskStep kind, const Path& path) { return c.fails(*this, kind, path); },
          false);
      const auto a = run("sleep_game", sleep_payload(70));
      ASSERT_FALSE(a.ok);
      const auto v = nlohmann::json::parse(a.json_text);
      EXPECT_EQ(v["code"], "write_failed") << a.json_text;
      EXPECT_EQ(v["args"]["path"], path_text(c.path)) << a.json_text;
    }
    EXPECT_EQ(snapshot(folder()), installed);
    EXPECT_EQ(read_file(manifest()), manifest_text);
    EXPECT_FALSE(fs::exists(archive() / "70"));
    EXPECT_FALSE(fs::exists(archive() / "70.partial"));
    EXPECT_EQ(last_row_status(*this), "failed");
  }
  const auto a = run("sleep_game", sleep_payload(70));
  ASSERT_TRUE(a.ok) << a.json_text;
  EXPECT_FALSE(fs::exists(folder()));
}

// A game that an operation left both asleep and (in part) installed: a copy of the installed
// game is kept aside before it sleeps, so that a test can put any part of it back.
struct LeftInTwoStates : SleepWakeTest {
  Tree before;
  void SetUp() override {
    SleepWakeTest::SetUp();
    install();
    before = snapshot(folder());
    // The copy is taken before the sleep deletes the folder, and it stays in place for the whole
    // test, so every round can draw on it.
    fs::copy(folder(), home / "copy", fs::copy_options::recursive);
    const auto a = run("sleep_game", sleep_payload(70));
    ASSERT_TRUE(a.ok) << a.json_text;
  }
  // The wake could not remove its archive.
  void awake_with_archive_kept() {
    // The archive is copied before a real wake deletes it and is then put back under its name. The
    // final rename frees the name used for keeping it, so this can be called in every round.
    fs::copy(archive() / "70", home / "kept", fs::copy_options::recursive);
    const auto a = run("wake_game", "{\"appId\":70}");
    ASSERT_TRUE(a.ok) << a.json_text;
    fs::rename(home / "kept", archive() / "70");
  }
  // The sleep removed the manifest and all of the folder but these files.
  void part_left(const std::vector<std::string>& files) {
    for (const auto& f : files) {
      // The sleep has removed the whole folder, so the parents must be made first. On POSIX the
      // copies get new write times, and recovery still has to accept them as archived files; what
      // counts is their content.
      fs::create_directories((folder() / f).parent_path());
      fs::copy_file(home / "copy" / f, folder() / f);
    }
  }
  std::string game_message(const std::string& code) {
    return "{\"code\":\"" + code + "\",\"args\":{\"game\":\"Half-Life\"}}";
  }
  std::string kept_message(const std::string& detail) {
    return "{\"code\":\"archived_but_not_removed\",\"args\":{\"detail\":\"" + detail +
           "\",\"path\":\"" + test::escaped_text(path_text(folder())) + "\"}}";
  }
};

// The kept archive may go only if the folder holds everything in it. Additions such as a new save
// do no harm, but a missing or changed file means that the archive has something the folder lacks.
// The changed text has the same 8 bytes in length, so comparing sizes would not be enough.
TEST_F(LeftInTwoStates, AnArchiveKeptByAWakeGoesWhileTheFolderHoldsTheWholeGame) {
  struct Case {
    const char* name;
    std::function<void(LeftInTwoStates&)> change;  // after the wake
    bool archive_goes;
  };
  const Case cases[] = {
      {"untouched", nullptr, true},
      {"a save added", [](LeftInTwoStates& t) { write_file(t.folder() / "valve/save/1.sav", "s"); },
       true},
      {"a file changed at its size",
       [](LeftInTwoStates& t) { write_file(t.folder() / "valve/maps/c1a0.bsp", "map DATA"); },
       false},
      {"a file gone", [](LeftInTwoStates& t) { fs::remove(t.folder() / "valve/empty.txt"); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    awake_with_archive_kept();
    if (c.change) c.change(*this);
    // Taken after the case's change, as recovery must leave the folder as the player has it now
    // and not turn it back into the archived state.
    const Tree awake = snapshot(folder());
    const auto a = run("recover_interrupted");
    ASSERT_TRUE(a.ok) << a.json_text;
    // A game that changed since keeps its archive and is not reported: it is awake.
    EXPECT_EQ(a.json_text, c.archive_goes
                               ? "{\"resolved\":[" + game_message("recovered_wake_finished") +
                                     "],\"pending\":[]}"
                               : "{\"resolved\":[],\"pending\":[]}");
    EXPECT_EQ(fs::exists(archive() / "70"), !c.archive_goes);
    EXPECT_FALSE(fs::exists(archive() / "70.removing"));
    EXPECT_EQ(snapshot(folder()), awake);
    EXPECT_TRUE(fs::exists(manifest()));
    // The next recovery has nothing left to do.
    EXPECT_EQ(run("recover_interrupted").json_text, "{\"resolved\":[],\"pending\":[]}");
    // Back to asleep for the next case.
    fs::remove_all(archive() / "70");
    // The round may have changed the folder, so it is rebuilt from the copy before the next sleep
    // archives it. The manifest is still there from the wake, which is why the sleep can find the
    // game.
    fs::remove_all(folder());
    fs::copy(home / "copy", folder(), fs::copy_options::recursive);
    const auto slept = run("sleep_game", sleep_payload(70));
    ASSERT_TRUE(slept.ok) << slept.json_text;
  }
}

TEST_F(LeftInTwoStates, AGameThatKeptAnOlderArchiveStillSleepsAndWakesAsItIsNow) {
  awake_with_archive_kept();
  write_file(folder() / "valve/maps/c1a0.bsp", "map DATA");
  ASSERT_EQ(run("recover_interrupted").json_text, "{\"resolved\":[],\"pending\":[]}");
  const Tree now = snapshot(folder());
  // The old archive is replaced only by a verified new one: a sleep that fails keeps it.
  const std::string old_index = read_file(archive() / "70/files.json");
  // Far below the margin, so the sleep fails before it has a new archive. The old one must survive
  // this, even though it is out of date.
  free_bytes(1000);
  EXPECT_EQ(error_code(run("sleep_game", sleep_payload(70))), "archive_drive_full");
  EXPECT_EQ(read_file(archive() / "70/files.json"), old_index);
  free_bytes(std::uint64_t{1} << 40);
  const auto slept = run("sleep_game", sleep_payload(70));
  ASSERT_TRUE(slept.ok) << slept.json_text;
  EXPECT_NE(read_file(archive() / "70/files.json"), old_index);
  EXPECT_FALSE(fs::exists(archive() / "70.removing"));
  EXPECT_FALSE(fs::exists(folder()));
  const auto woke = run("wake_game", "{\"appId\":70}");
  ASSERT_TRUE(woke.ok) << woke.json_text;
  // Compared with the changed game and not with the one first installed: a wake from the old
  // archive would bring back the former map.
  EXPECT_EQ(snapshot(folder()), now);
}

// What a sleep left may be deleted only if the archive holds all of it. A foreign file, folder or
// link, a changed file or a running game stops the removal and is reported as pending. Once the
// cause is gone, the next recovery finishes the sleep.
TEST_F(LeftInTwoStates, WhatASleepLeftGoesWhenItIsAllTheArchivesAndTheGameWakesWhole) {
  struct Case {
    const char* name;
    std::function<void(LeftInTwoStates&)> also;  // besides archived files
    std::string pending;                         // empty: the rest is removed
    std::function<void(LeftInTwoStates&)> mend;  // what ends the cause
  };
  const std::vector<Case> cases = {
      {"archived files only", nullptr, "", nullptr},
      {"a file of the user's",
       [](LeftInTwoStates& t) { write_file(t.folder() / "valve/save/mine.sav", "mine"); },
       kept_message("valve/save/mine.sav is not in the archive"),
       [](LeftInTwoStates& t) { fs::remove(t.folder() / "valve/save/mine.sav"); }},
      {"a folder of the user's",
       [](LeftInTwoStates& t) { fs::create_directories(t.folder() / "mods"); },
       kept_message("mods is not in the archive"),
       [](LeftInTwoStates& t) { fs::remove(t.folder() / "mods"); }},
      {"a file changed at its size",
       [](LeftInTwoStates& t) { write_file(t.folder() / "valve/maps/c1a0.bsp", "map DATA"); },
       kept_message("valve/maps/c1a0.bsp differs from the archive"),
       [](LeftInTwoStates& t) { fs::remove(t.folder() / "valve/maps/c1a0.bsp"); }},
#ifndef _WIN32  // Wine reports links made but does not make them.
      {"a link", [](LeftInTwoStates& t) { fs::create_symlink("/", t.folder() / "valve/root"); },
       kept_message("valve/root is not in the archive"),
       [](LeftInTwoStates& t) { fs::remove(t.folder() / "valve/root"); }},
#endif
      {"the game running from it",
       [](LeftInTwoStates& t) {
         t.platform.set_processes({{"hl_linux", t.folder() / "hl_linux", std::nullopt}});
       },
       game_message("game_running"), [](LeftInTwoStates& t) { t.platform.set_processes({}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Just two of the six files are back. Missing files are no obstacle, since the archive has
    // them.
    part_left({"hl_linux", "valve/maps/c1a0.bsp"});
    if (c.also) c.also(*this);
    const std::string archive_listing = read_file(archive() / "70/files.json");
    if (!c.pending.empty()) {
      const Tree left = snapshot(folder());
      const auto kept = run("recover_interrupted");
      EXPECT_EQ(kept.json_text, "{\"resolved\":[],\"pending\":[" + c.pending + "]}");
      // A recovery that gives up must do so before it deletes the first file: what is left stays
      // complete, including those files that are in the archive.
      EXPECT_EQ(snapshot(folder()), left);
      EXPECT_EQ(read_file(archive() / "70/files.json"), archive_listing);
      // For the changed file the cause ends by deleting it, since one missing file less is in
      // doubt: only extra and differing entries hold the removal back.
      c.mend(*this);
    }
    const auto a = run("recover_interrupted");
    EXPECT_EQ(a.json_text,
              "{\"resolved\":[" + game_message("recovered_sleep_finished") + "],\"pending\":[]}");
    EXPECT_FALSE(fs::exists(folder()));
    const auto woke = run("wake_game", "{\"appId\":70}");
    ASSERT_TRUE(woke.ok) << woke.json_text;
    EXPECT_EQ(snapshot(folder()), before);
    const auto slept = run("sleep_game", sleep_payload(70));
    ASSERT_TRUE(slept.ok) << slept.json_text;
  }
}

TEST_F(LeftInTwoStates, AnIncompleteArchiveNeverCostsWhatIsLeftAndARemovalCutShortIsFinished) {
  part_left({"hl_linux"});
  // Without its manifest copy the archive could not be woken, so the remaining file may be the
  // only good one. Recovery leaves it alone and reports nothing.
  fs::rename(archive() / "70/appmanifest_70.acf", home / "aside.acf");
  // The name belongs to another app, and its removal had already begun, so recovery finishes it
  // silently: the folder goes and the answer stays empty.
  fs::create_directories(archive() / "71.removing/data");
  const auto a = run("recover_interrupted");
  EXPECT_EQ(a.json_text, "{\"resolved\":[],\"pending\":[]}");
  EXPECT_TRUE(fs::exists(folder() / "hl_linux"));
  EXPECT_FALSE(fs::exists(archive() / "71.removing"));
}

}  // namespace
}  // namespace ivra
