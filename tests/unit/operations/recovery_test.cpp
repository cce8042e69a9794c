// The recovery of interrupted sleeps and wakes, through the dispatcher, on real folders.
#include "core/operations/recovery.hpp"

#include "core/operations/game_lock.hpp"

#include <functional>

#include "operations/ops_fixture.hpp"
#include "platform/file.hpp"
#include "support/native_paths.hpp"
#include "support/platform_skips.hpp"
#include "support/system_disk.hpp"

namespace ivra {
namespace {

using test::read_file;
using test::write_file;
namespace fs = std::filesystem;

constexpr std::uint32_t APP_ID = 440;
const std::string GAME_NAME = "Team Fortress 2";
const std::string INSTALL_DIR = "Team Fortress 2";
// The appid has to be the row's own: a manifest copy with appid 570 is refused in a later test.
const std::string MANIFEST =
    "\"AppState\"\n{\n\t\"appid\"\t\t\"440\"\n\t\"name\"\t\t\"Team Fortress 2\"\n"
    "\t\"installdir\"\t\t\"Team Fortress 2\"\n}\n";

// Adds the paths of one game on both sides, the library and the archive, to the shared fixture. A
// test lays out the files as an interruption would leave them, inserts a running row, runs the
// command, then checks the report, the row and the disk.
struct RecoveryTest : test::OpsFixture {
  Path installed_manifest() { return steamapps() / "appmanifest_440.acf"; }
  Path temp_manifest() { return steamapps() / "appmanifest_440.acf.ivra-tmp"; }
  Path install_folder() { return common() / INSTALL_DIR; }
  Path waking_folder() { return common() / (INSTALL_DIR + ".ivra-waking"); }
  Path game_archive() { return archive() / "440"; }

  // readme.txt is deliberately absent from the archive's files.json: a woken folder with such an
  // extra file still counts as whole.
  void installed_game() {
    write_file(install_folder() / "bin/game.bin", "game");
    write_file(install_folder() / "readme.txt", "hello");
    write_file(installed_manifest(), MANIFEST);
  }
  // Without the manifest copy the archive still holds the game, but a wake has nothing to put back
  // into steamapps, which leaves its row pending.
  void complete_archive(bool with_manifest = true) {
    write_file(game_archive() / "game.tar.zst", "zst");
    // What installed_game() lays down, as the woken folder must hold it.
    write_file(game_archive() / "files.json",
               "{\"dirs\":[\"bin\"],\"files\":[{\"path\":\"bin/game.bin\",\"size\":4,"
               "\"blake3\":\"" +
                   std::string(64, '0') + "\"}]}");
    write_file(game_archive() / "ivra.json", "{}");
    if (with_manifest) write_file(game_archive() / "appmanifest_440.acf", MANIFEST);
  }

  // Takes JSON objects already joined by commas; an empty string stands for an empty list. The
  // result is compared as text, so the order of the messages counts.
  std::string report(const std::string& resolved, const std::string& pending) {
    return "{\"resolved\":[" + resolved + "],\"pending\":[" + pending + "]}";
  }
  static std::string game_message(const std::string& code) {
    return "{\"code\":\"" + code + "\",\"args\":{\"game\":\"" + GAME_NAME + "\"}}";
  }
};

TEST_F(RecoveryTest, NoRunningRowsTouchesNothingAndLogsNothing) {
  const auto a = run("recover_interrupted");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.json_text, report("", ""));
  EXPECT_TRUE(log.lines().empty());
  // The flag must be given back even when there was nothing to do, or the next run would be
  // refused as busy.
  EXPECT_FALSE(state.busy.load());
}

// One row of the table below. The two functions get the fixture as an argument, so the lambdas
// need no capture.
struct DiskCase {
  const char* name;
  Action action;
  std::function<void(RecoveryTest&)> before;
  const char* code;        // the outcome's or the pending Message's code
  // rolled_back means the state from before the operation stands; recovered means the operation
  // was carried through to its end.
  OperationStatus status;  // the row afterwards
  std::function<void(RecoveryTest&)> after;
};

// For a sleep with a complete archive, the installed manifest decides which copy survives. For a
// wake, it matters whether the game folder in place holds what files.json lists; if not, the
// archive is kept and the wake undone.
TEST_F(RecoveryTest, EachInterruptionPointEndsInOneWholeState) {
  const std::vector<DiskCase> cases = {
      {"sleep cut while archiving", Action::sleep,
       [](RecoveryTest& t) {
         // The archive exists only under its .partial name, so the installed game is the one whole
         // copy and the half archive goes.
         t.installed_game();
         write_file(t.archive() / "440.partial/game.tar.zst", "half");
       },
       "recovered_sleep_archiving", OperationStatus::rolled_back,
       [](RecoveryTest& t) {
         EXPECT_FALSE(fs::exists(t.archive() / "440.partial"));
         EXPECT_EQ(read_file(t.install_folder() / "bin/game.bin"), "game");
         EXPECT_TRUE(fs::exists(t.installed_manifest()));
       }},
      {"sleep cut after the rename", Action::sleep,
       [](RecoveryTest& t) {
         t.installed_game();
         // Both copies are whole. The manifest is still installed, so the removal of the game has
         // not begun: the game stays and the archive goes.
         t.complete_archive();
       },
       "recovered_sleep_kept", OperationStatus::rolled_back,
       [](RecoveryTest& t) {
         EXPECT_FALSE(fs::exists(t.game_archive()));
         EXPECT_FALSE(fs::exists(t.archive() / "440.removing"));
         EXPECT_EQ(read_file(t.install_folder() / "readme.txt"), "hello");
         EXPECT_TRUE(fs::exists(t.installed_manifest()));
       }},
      {"sleep cut while removing the game", Action::sleep,
       [](RecoveryTest& t) {
         t.installed_game();
         t.complete_archive();
         // With the manifest gone the removal had begun and the folder may lack files, as
         // readme.txt shows. Only the archive is whole now, so the sleep is carried to its end.
         fs::remove(t.installed_manifest());
         fs::remove(t.install_folder() / "readme.txt");
       },
       "recovered_sleep_finished", OperationStatus::recovered,
       [](RecoveryTest& t) {
         EXPECT_FALSE(fs::exists(t.install_folder()));
         EXPECT_TRUE(fs::exists(t.game_archive() / "game.tar.zst"));
         // Only the game's own folder is removed; the folder shared with other games stays.
         EXPECT_TRUE(fs::exists(t.common()));
       }},
      {"wake cut while extracting", Action::wake,
       [](RecoveryTest& t) {
         t.complete_archive();
         // The game is still under its waking name and half written, so nothing in it is worth
         // keeping while the archive is there.
         write_file(t.waking_folder() / "bin/game.bin", "ga");
         write_file(t.temp_manifest(), "stale");
       },
       "recovered_wake_restoring", OperationStatus::rolled_back,
       [](RecoveryTest& t) {
         EXPECT_FALSE(fs::exists(t.waking_folder()));
         EXPECT_FALSE(fs::exists(t.temp_manifest()));
         // No manifest may appear after a rollback, or Steam would take the game for installed
         // without its files.
         EXPECT_FALSE(fs::exists(t.installed_manifest()));
         EXPECT_TRUE(fs::exists(t.game_archive() / "game.tar.zst"));
       }},
      {"wake cut in the wait for Steam, which reinstalled the game", Action::wake,
       [](RecoveryTest& t) {
         t.complete_archive();
         write_file(t.waking_folder() / "bin/game.bin", "game");
         // Contents that differ from the archive's "game" show afterwards whose file survived: the
         // wake may remove its waking folder, but not what Steam put under the final names.
         write_file(t.install_folder() / "bin/game.bin", "steam's");
         write_file(t.installed_manifest(), "steam's manifest");
       },
       "recovered_wake_restoring", OperationStatus::rolled_back,
       [](RecoveryTest& t) {
         EXPECT_FALSE(fs::exists(t.waking_folder()));
         EXPECT_EQ(read_file(t.install_folder() / "bin/game.bin"), "steam's");
         EXPECT_EQ(read_file(t.installed_manifest()), "steam's manifest");
         EXPECT_TRUE(fs::exists(t.game_archive() / "game.tar.zst"));
       }},
      {"wake cut in the wait for Steam, which began to reinstall", Action::wake,
       [](RecoveryTest& t) {
         t.complete_archive();
         write_file(t.waking_folder() / "bin/game.bin", "game");
         // The waking folder still exists, so it was never moved into place and this folder cannot
         // be the wake's. It is left as it is, and no manifest is written for it.
         write_file(t.install_folder() / "bin/game.bin", "ga");
       },
       "recovered_wake_restoring", OperationStatus::rolled_back,
       [](RecoveryTest& t) {
         EXPECT_FALSE(fs::exists(t.waking_folder()));
         EXPECT_FALSE(fs::exists(t.installed_manifest()));
         EXPECT_EQ(read_file(t.install_folder() / "bin/game.bin"), "ga");
         EXPECT_TRUE(fs::exists(t.game_archive() / "game.tar.zst"));
       }},
      {"a game folder in place that is not the whole woken game", Action::wake,
       [](RecoveryTest& t) {
         t.complete_archive();
         // files.json lists bin/game.bin, which is not here, so this folder is not taken for the
         // woken game. Finishing the wake on its existence alone would delete the only whole copy.
         write_file(t.install_folder() / "readme.txt", "hello");
       },
       "recovered_wake_restoring", OperationStatus::rolled_back,
       [](RecoveryTest& t) {
         EXPECT_FALSE(fs::exists(t.installed_manifest()));
         EXPECT_TRUE(fs::exists(t.install_folder() / "readme.txt"));
         EXPECT_TRUE(fs::exists(t.game_archive() / "game.tar.zst"));
       }},
      {"wake cut before the manifest", Action::wake,
       [](RecoveryTest& t) {
         t.complete_archive();
         // The 4 bytes of "game" match the size in files.json and no waking folder is left: the
         // move is done and only the manifest is missing.
         write_file(t.install_folder() / "bin/game.bin", "game");
         // A half-written temporary manifest must not be used; the installed one comes out equal
         // to the copy in the archive.
         write_file(t.temp_manifest(), "half a manif");
       },
       "recovered_wake_finished", OperationStatus::recovered,
       [](RecoveryTest& t) {
         EXPECT_EQ(read_file(t.installed_manifest()), MANIFEST);
         EXPECT_FALSE(fs::exists(t.temp_manifest()));
         // The archive may go only now that both folder and manifest are in place.
         EXPECT_FALSE(fs::exists(t.game_archive()));
         EXPECT_FALSE(fs::exists(t.archive() / "440.removing"));
         EXPECT_EQ(read_file(t.install_folder() / "bin/game.bin"), "game");
       }},
      {"wake cut while removing the archive", Action::wake,
       [](RecoveryTest& t) {
         t.installed_game();
         // The archive already carries its removing name and the manifest is installed, so all
         // that remains is to delete this folder.
         write_file(t.archive() / "440.removing/game.tar.zst", "old");
       },
       "recovered_wake_finished", OperationStatus::recovered,
       [](RecoveryTest& t) {
         EXPECT_FALSE(fs::exists(t.archive() / "440.removing"));
         EXPECT_EQ(read_file(t.installed_manifest()), MANIFEST);
       }},
      {"wake with a stale removing folder and the archive", Action::wake,
       [](RecoveryTest& t) {
         t.installed_game();
         t.complete_archive();
         // A filled folder under the removing name would block the rename of 440 to it, so the old
         // one has to be cleared first.
         write_file(t.archive() / "440.removing/old.bin", "older");
       },
       "recovered_wake_finished", OperationStatus::recovered,
       [](RecoveryTest& t) {
         EXPECT_FALSE(fs::exists(t.archive() / "440.removing"));
         EXPECT_FALSE(fs::exists(t.game_archive()));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The disk is rebuilt for each case but the journal is not; that works because each case
    // leaves its row closed.
    fs::remove_all(library());
    fs::remove_all(archive());
    fs::create_directories(common());
    fs::create_directories(archive());
    c.before(*this);
    const auto id = insert_running(c.action, APP_ID, GAME_NAME, INSTALL_DIR);
    const auto a = run("recover_interrupted");
    ASSERT_TRUE(a.ok) << a.json_text;
    // The empty pending list also shows that no row from an earlier case was picked up again.
    EXPECT_EQ(a.json_text, report(game_message(c.code), ""));
    const auto r = row(id);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.message, game_message(c.code));
    EXPECT_TRUE(r.finished_at.has_value());
    c.after(*this);
    // Run again: nothing is left running, nothing more happens.
    EXPECT_EQ(run("recover_interrupted").json_text, report("", ""));
  }
}

TEST_F(RecoveryTest, PendingRowsStayRunningUntilTheirCauseIsGone) {
  // Wake while Steam runs: nothing touched, nothing logged.
  complete_archive();
  // Stands for a half-filled waking folder; its survival shows that the wake was not touched while
  // Steam ran.
  write_file(waking_folder() / "x", "x");
  const auto wake = insert_running(Action::wake, APP_ID, GAME_NAME, INSTALL_DIR);
  // A sleep row is recovered all the same while Steam runs.
  write_file(archive() / "730.partial/game.tar.zst", "half");
  // Another app, so that the two rows share no folder and one can be resolved while the other
  // waits.
  const auto sleep = insert_running(Action::sleep, 730, "CS", "cs");
  steam_runs(true);
  auto a = run("recover_interrupted");
  ASSERT_TRUE(a.ok);
  // One run can both resolve and postpone: only the wake has to wait for Steam to close.
  EXPECT_EQ(a.json_text,
            report("{\"code\":\"recovered_sleep_archiving\",\"args\":{\"game\":\"CS\"}}",
                   game_message("recovery_close_steam")));
  EXPECT_TRUE(fs::exists(waking_folder() / "x"));
  EXPECT_EQ(row(wake).status, OperationStatus::running);
  EXPECT_EQ(row(sleep).status, OperationStatus::rolled_back);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  // The whole line is compared, including the nested debug form of the result; only the row id is
  // filled in.
  EXPECT_EQ(lines[0], "[ivra_lib][INFO] recovery of operation " + std::to_string(sleep) +
                          ": Ok(RolledBack(Message { code: \"recovered_sleep_archiving\", args: "
                          "{\"game\": \"CS\"} }))");

  steam_runs(false);
  // The same row is taken up again by a later run, with no need to insert it anew.
  a = run("recover_interrupted");
  EXPECT_EQ(a.json_text, report(game_message("recovered_wake_restoring"), ""));
  EXPECT_FALSE(fs::exists(waking_folder()));
  EXPECT_EQ(row(wake).status, OperationStatus::rolled_back);
}

TEST_F(RecoveryTest, TheEmptyMountPointOfAPulledOutArchiveDriveIsNoArchiveFolder) {
  IVRA_SKIP_WITH_POSIX_MOUNTS();
  // The archive folder is its drive's root, seen there once.
  platform.volumes.push_back(
      {path_text(archive()) + "/", "Backup", platform::DriveKind::hdd, true, false, 1000, 500});
  // Run for its effect: the archive folder is looked at while its volume is listed, so the later
  // empty folder can be told from the drive itself.
  ASSERT_TRUE(run("get_archive_drive").ok);
  // A sleep that had removed the game when the process ended: the archive alone holds it.
  complete_archive();
  const auto id = insert_running(Action::sleep, APP_ID, GAME_NAME, INSTALL_DIR);
  // Pulled out: an empty folder of the system drive stays at the mount point.
  fs::rename(archive(), home / "archive-unplugged");
  // Taken for the real archive, this empty folder would say that the sleep never made a copy, and
  // the row would be closed as rolled back although the game is gone.
  fs::create_directories(archive());
  platform.volumes.pop_back();
  auto a = run("recover_interrupted");
  EXPECT_EQ(a.json_text, report("", game_message("recovery_archive_offline")));
  EXPECT_EQ(row(id).status, OperationStatus::running);
  // Plugged in again, the sleep is finished.
  fs::remove(archive());
  // The empty folder has to go first, so that the rename brings the real archive back under its
  // own name.
  fs::rename(home / "archive-unplugged", archive());
  platform.volumes.push_back(
      {path_text(archive()) + "/", "Backup", platform::DriveKind::hdd, true, false, 1000, 500});
  a = run("recover_interrupted");
  EXPECT_EQ(a.json_text, report(game_message("recovered_sleep_finished"), ""));
  EXPECT_EQ(row(id).status, OperationStatus::recovered);
}

TEST_F(RecoveryTest, OfflineDrivesAndAMissingManifestCopyArePending) {
  installed_game();
  complete_archive(/*with_manifest=*/false);
  // Now neither steamapps nor the archive has a manifest, so the wake cannot be finished even with
  // both drives present.
  fs::remove(installed_manifest());
  const auto id = insert_running(Action::wake, APP_ID, GAME_NAME, INSTALL_DIR);

  // Moving the folder away plays the part of a pulled-out drive; the row must wait, not be judged
  // by what is missing.
  fs::rename(archive(), home / "archive-unplugged");
  auto a = run("recover_interrupted");
  EXPECT_EQ(a.json_text, report("", game_message("recovery_archive_offline")));

  // Both are away now, and the library is the one reported. Its message also carries the path,
  // escaped as JSON.
  fs::rename(library(), home / "lib-unplugged");
  a = run("recover_interrupted");
  EXPECT_EQ(a.json_text, report("", "{\"code\":\"recovery_library_offline\",\"args\":{\"game\":\"" +
                                        GAME_NAME + "\",\"library\":\"" +
                                        test::escaped_text(path_text(library())) + "\"}}"));
  fs::rename(home / "lib-unplugged", library());
  fs::rename(home / "archive-unplugged", archive());

  a = run("recover_interrupted");
  EXPECT_EQ(a.json_text, report("", game_message("recovery_manifest_missing")));
  // Nothing is removed while the manifest is missing, so both copies are there for a later run.
  EXPECT_TRUE(fs::exists(game_archive()));
  EXPECT_TRUE(fs::exists(install_folder()));
  EXPECT_EQ(row(id).status, OperationStatus::running);
  const auto lines = log.lines();
  // One line for each of the three runs: these causes are logged as Err, while a row waiting for
  // Steam logs nothing.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "[ivra_lib][INFO] recovery of operation " + std::to_string(id) +
                          ": Err(Message { code: \"recovery_manifest_missing\", args: {\"game\": "
                          "\"" +
                          GAME_NAME + "\"} })");

  // Once the manifest copy is back, the same row finishes the wake.
  write_file(game_archive() / "appmanifest_440.acf", MANIFEST);
  // The pending row kept all it needs, so adding the file is enough and the wake ends as usual.
  a = run("recover_interrupted");
  EXPECT_EQ(a.json_text, report(game_message("recovered_wake_finished"), ""));
  EXPECT_EQ(read_file(installed_manifest()), MANIFEST);
}

TEST_F(RecoveryTest, AManifestNotFlushedIsTakenBackAndTheArchiveKept) {
  // A wake cut off after its folder was moved into place, before the manifest.
  installed_game();
  complete_archive();
  fs::remove(installed_manifest());
  const auto id = insert_running(Action::wake, APP_ID, GAME_NAME, INSTALL_DIR);
  const Path steamapps_folder = steamapps();
  struct Case {
    const char* name;
    // The kind of disk step that is made to fail in this case.
    platform::DiskStep kind;
  };
  // The temporary manifest's data (the only file the recovery writes), then its rename.
  for (const Case& c : {Case{"the temporary manifest", platform::DiskStep::flush_file},
                        Case{"the rename", platform::DiskStep::flush_folder}}) {
    SCOPED_TRACE(c.name);
    // Returning true makes the step fail. A file flush fails for any path, a folder flush only for
    // steamapps, so that flushes of other folders cannot cause the error.
    platform.disk_fails = [&](platform::DiskStep kind, const Path& path) {
      return kind == c.kind && (kind == platform::DiskStep::flush_file || path == steamapps_folder);
    };
    const auto a = run("recover_interrupted");
    // Cleared at once so that the next case, or the final run, starts with a working disk.
    platform.disk_fails = nullptr;
    // Parsed rather than compared as text, because only the code matters here and not the
    // arguments.
    const auto pending = nlohmann::json::parse(a.json_text)["pending"];
    ASSERT_EQ(pending.size(), 1u) << a.json_text;
    EXPECT_EQ(pending[0]["code"], "manifest_not_restored");
    // In the second case the rename had already put the manifest in place. It must be taken back,
    // since a manifest that may not outlast a power cut would let the next run delete the archive.
    EXPECT_FALSE(fs::exists(installed_manifest()));
    EXPECT_FALSE(fs::exists(temp_manifest()));
    EXPECT_TRUE(fs::exists(game_archive() / "game.tar.zst"));
    EXPECT_EQ(row(id).status, OperationStatus::running);
  }

  // With no step failing, the row left running by both cases is finished.
  const auto a = run("recover_interrupted");
  EXPECT_EQ(a.json_text, report(game_message("recovered_wake_finished"), ""));
  EXPECT_EQ(read_file(installed_manifest()), MANIFEST);
}

TEST_F(RecoveryTest, ARowWhoseGameIsLockedElsewhereIsAliveAndLeftAlone) {
  // A wake running in another process: its waking folder is being filled.
  complete_archive();
  write_file(waking_folder() / "bin/game.bin", "ga");
  const auto id = insert_running(Action::wake, APP_ID, GAME_NAME, INSTALL_DIR);
  // Must be the very path the recovery asks for, so it comes from the same function.
  const Path lock = *game_lock_path(platform, APP_ID);
  platform.locks_held_elsewhere.insert(lock);
  // Steam runs too: the row is still not pending, since nothing waits on this process.
  steam_runs(true);
  auto a = run("recover_interrupted");
  // The row is in neither list: its owner is alive, so it is neither an interruption nor something
  // the user has to act on.
  EXPECT_EQ(a.json_text, report("", ""));
  steam_runs(false);
  a = run("recover_interrupted");
  EXPECT_EQ(a.json_text, report("", ""));
  // Another process may still be writing here, so a removal would destroy a wake in progress.
  EXPECT_EQ(read_file(waking_folder() / "bin/game.bin"), "ga");
  EXPECT_EQ(row(id).status, OperationStatus::running);
  EXPECT_TRUE(log.lines().empty());

  // Its process ended without closing the row: now it is an interruption.
  platform.locks_held_elsewhere.clear();
  a = run("recover_interrupted");
  EXPECT_EQ(a.json_text, report(game_message("recovered_wake_restoring"), ""));
  EXPECT_FALSE(fs::exists(waking_folder()));
}

TEST_F(RecoveryTest, ARowClosedByItsOwnProcessMeanwhileIsNotRecovered) {
  // The other process finishes its wake and closes the row between the query and the lock.
  installed_game();
  complete_archive();
  const auto id = insert_running(Action::wake, APP_ID, GAME_NAME, INSTALL_DIR);
  // The hook runs when the recovery takes the game's lock, which is after it listed the running
  // rows. The status therefore has to be read again under the lock.
  platform.on_lock = [&](const Path&) {
    auto db = state.journal->lock();
    ASSERT_TRUE(update_operation_status(*db, id, OperationStatus::failed, std::nullopt));
  };
  const auto a = run("recover_interrupted");
  EXPECT_EQ(a.json_text, report("", ""));
  EXPECT_EQ(row(id).status, OperationStatus::failed);
  // With a running row these same files would finish the wake and delete the archive, so the
  // archive's presence shows that the row was dropped.
  EXPECT_TRUE(fs::exists(game_archive() / "game.tar.zst"));
}

TEST_F(RecoveryTest, ALockThatCannotBeTakenLeavesTheRowPending) {
  complete_archive();
  write_file(waking_folder() / "x", "x");
  const auto id = insert_running(Action::wake, APP_ID, GAME_NAME, INSTALL_DIR);
  // Unlike a lock held elsewhere, which is passed over in silence, a lock that fails with an error
  // says nothing about an owner, so the row is reported as pending.
  platform.locking_fails = true;
  const auto a = run("recover_interrupted");
  EXPECT_EQ(a.json_text,
            report("",
                   "{\"code\":\"write_failed\",\"args\":{\"detail\":\"Permission denied (os "
                   "error 13)\",\"path\":\"" +
                       test::escaped_text(path_text(*game_lock_path(platform, APP_ID))) + "\"}}"));
  // Without the lock nobody knows whether the folder is in use, so nothing on disk may change.
  EXPECT_TRUE(fs::exists(waking_folder() / "x"));
  EXPECT_EQ(row(id).status, OperationStatus::running);
}

TEST_F(RecoveryTest, AManifestCopyThatIsALinkOrAnotherAppsIsNeverPutBack) {
  IVRA_SKIP_WITHOUT_SYMLINKS();
  write_file(home / "other.acf",
             "\"AppState\"\n{\n\t\"appid\"\t\t\"570\"\n\t\"name\"\t\t\"D\"\n"
             "\t\"installdir\"\t\t\"d\"\n}\n");
  // The content is the right manifest, so being a link is the only reason left to refuse it.
  write_file(home / "same.acf", MANIFEST);
  const std::vector<std::pair<const char*, std::function<void(const Path&)>>> cases = {
      {"a link", [&](const Path& copy) { fs::create_symlink(home / "same.acf", copy); }},
      {"another app's", [&](const Path& copy) { fs::copy_file(home / "other.acf", copy); }},
  };
  for (const auto& [name, make_copy] : cases) {
    SCOPED_TRACE(name);
    fs::remove_all(archive());
    fs::remove_all(install_folder());
    complete_archive(/*with_manifest=*/false);
    make_copy(game_archive() / "appmanifest_440.acf");
    // The listed file is in place, which brings the recovery to the step of putting the manifest
    // back.
    write_file(install_folder() / "bin/game.bin", "game");
    const auto id = insert_running(Action::wake, APP_ID, GAME_NAME, INSTALL_DIR);
    const auto a = run("recover_interrupted");
    EXPECT_EQ(a.json_text, report("", game_message("recovery_manifest_missing")));
    EXPECT_FALSE(fs::exists(installed_manifest()));
    EXPECT_FALSE(fs::exists(temp_manifest()));
    EXPECT_TRUE(fs::exists(game_archive() / "game.tar.zst"));
    // The pending row would stay running and show up in the next case's report, so it is closed by
    // hand.
    auto db = state.journal->lock();
    ASSERT_TRUE(update_operation_status(*db, id, OperationStatus::failed, std::nullopt));
  }
}

TEST_F(RecoveryTest, InstallFolderNamesThatLeaveCommonNeverDecideOrRemove) {
  // A sleep whose archive is complete and manifest gone, with a name that is not plain: the
  // folder it would name is not removed.
  for (const std::string dir : {"", "..", "a/b", "/abs"}) {
    SCOPED_TRACE(dir);
    complete_archive();
    // An empty name joined to common() is common() itself and ".." is its parent; removing either
    // would take this file with it.
    write_file(common() / "keep.txt", "k");
    const auto id = insert_running(Action::sleep, APP_ID, GAME_NAME, dir);
    const auto a = run("recover_interrupted");
    // The name comes back as stored; none of the four needs escaping in JSON.
    EXPECT_EQ(a.json_text,
              report("", "{\"code\":\"unsafe_path\",\"args\":{\"path\":\"" + dir + "\"}}"));
    EXPECT_EQ(read_file(common() / "keep.txt"), "k");
    EXPECT_TRUE(fs::exists(game_archive() / "game.tar.zst"));
    // Close the row by hand so the next case starts clean.
    auto db = state.journal->lock();
    ASSERT_TRUE(update_operation_status(*db, id, OperationStatus::failed, std::nullopt));
  }
  // A wake with such a name never wrote anything: it is rolled back and the archive kept,
  // although "common/.." (steamapps) exists and no manifest is installed.
  complete_archive();
  const auto id = insert_running(Action::wake, APP_ID, GAME_NAME, "..");
  const auto a = run("recover_interrupted");
  // Unlike the sleep, this row does not stay pending: undoing a wake needs no trust in the name,
  // since the archive is simply kept.
  EXPECT_EQ(a.json_text, report(game_message("recovered_wake_restoring"), ""));
  EXPECT_TRUE(fs::exists(game_archive() / "game.tar.zst"));
  EXPECT_FALSE(fs::exists(installed_manifest()));
  EXPECT_EQ(row(id).status, OperationStatus::rolled_back);
}

TEST_F(RecoveryTest, RowsAreHandledOldestFirstAndBusyRefusesTheCommand) {
  complete_archive();
  installed_game();
  write_file(archive() / "570.partial/x", "x");
  // Inserted first, so it must also come first in the report.
  const auto first = insert_running(Action::sleep, 570, "Dota 2", "dota");
  const auto second = insert_running(Action::sleep, APP_ID, GAME_NAME, INSTALL_DIR);

  // Set by hand, as if another operation were under way.
  state.busy.store(true);
  auto a = run("recover_interrupted");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json_text, "{\"code\":\"busy\",\"args\":{}}");
  EXPECT_EQ(row(first).status, OperationStatus::running);
  // A refused run must not clear a flag it did not set, or it would open the way for a second
  // operation beside the first.
  EXPECT_TRUE(state.busy.load());
  state.busy.store(false);

  a = run("recover_interrupted");
  // The older row leads. The second has a whole game and a whole archive, so the game is kept.
  EXPECT_EQ(a.json_text,
            report("{\"code\":\"recovered_sleep_archiving\",\"args\":{\"game\":\"Dota 2\"}},"
                   "{\"code\":\"recovered_sleep_kept\",\"args\":{\"game\":\"" +
                       GAME_NAME + "\"}}",
                   ""));
  EXPECT_EQ(row(second).status, OperationStatus::rolled_back);
  // This time the command took the flag itself, so it has to be free again at the end.
  EXPECT_FALSE(state.busy.load());
}

TEST(RemoveHelpers, RemoveArchiveGoesThroughTheRemovingName) {
  IVRA_SKIP_WITHOUT_SYMLINKS();
  test::TempDir dir;
  write_file(dir / "440/game.tar.zst", "a");
  write_file(dir / "440.removing/old", "b");
  // Both folders exist at the start: the old removing folder must neither stop the call nor be
  // left behind.
  ASSERT_TRUE(remove_archive(test::disk(), dir.path(), 440));
  EXPECT_FALSE(fs::exists(dir / "440"));
  EXPECT_FALSE(fs::exists(dir / "440.removing"));
  // Nothing there is a success; so is a dangling link, which goes itself.
  EXPECT_TRUE(remove_archive(test::disk(), dir.path(), 440));
  fs::create_symlink(dir / "nowhere", dir / "gone");
  EXPECT_TRUE(remove_dir_if_present(test::disk(), dir / "gone"));
  // is_symlink looks at the link itself; exists() would follow it and be false for a dangling link
  // even if it were still there.
  EXPECT_FALSE(fs::is_symlink(dir / "gone"));
  // A link to a folder is removed itself; the folder it points to stays.
  write_file(dir / "real/keep", "k");
  // Here the archive folder itself is a link, so both the rename and the removal have to act on
  // the link and not follow it.
  fs::create_symlink(dir / "real", dir / "441");
  EXPECT_TRUE(remove_archive(test::disk(), dir.path(), 441));
  EXPECT_EQ(read_file(dir / "real/keep"), "k");
}

}  // namespace
}  // namespace ivra
