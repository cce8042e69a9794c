// A home with a Steam library and an archive folder on real temporary folders, a fake platform
// and shell, an open journal and the full command table, for the operation commands.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/commands.hpp"
#include "core/journal/journal.hpp"
#include "core/settings.hpp"
#include "platform/fake/fake_platform.hpp"
#include "support/fake_shell.hpp"
#include "support/log_capture.hpp"
#include "support/native_paths.hpp"
#include "support/temp_dir.hpp"

namespace ivra::test {

namespace fs = std::filesystem;

// Sets up everything an operation command touches, then lets a test drive commands by name and
// look at what they left behind. `SetUp` registers the commands, writes the library list and the
// settings, opens the journal and creates the folders. After that `run` sends a command through
// the dispatcher with the shared `state`, while `row` and `events_of` read the outcome from the
// journal and the shell. `home` is declared first because `platform` is built from its path, and
// `state` follows the two objects it is built from; destruction runs the other way round, so the
// folder goes last.
struct OpsFixture : ::testing::Test {
  TempDir home;
  platform::FakePlatform platform{home.path()};
  FakeShell shell;
  AppState state{platform, shell};
  Dispatcher dispatcher;
  LogCapture log;

  Path library() const { return home / "lib"; }
  Path steamapps() const { return library() / "steamapps"; }
  Path common() const { return steamapps() / "common"; }
  Path archive() const { return home / "archive"; }

  Path steam_root() const { return home / ".steam" / "steam"; }

  void SetUp() override {
    register_all_commands(dispatcher);
    write_file(steam_root() / "steamapps/libraryfolders.vdf",
               "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" +
                   test::escaped_text(path_text(library())) + "\"\n\t}\n}\n");
    Settings settings;
    settings.archive_dir = path_text(archive());
    auto file = settings_path(platform);
    ASSERT_TRUE(file);
    ASSERT_TRUE(save_settings(platform, *file, settings));
    // One TiB free, so a test that needs a shortage of space calls `free_bytes` again with a
    // smaller number.
    free_bytes(std::uint64_t{1} << 40);
    auto j = open_journal(platform);
    ASSERT_TRUE(j) << message_display(j.error());
    state.journal = *j;
    fs::create_directories(common());
    fs::create_directories(archive());
  }

  Answer run(const std::string& command, const std::string& payload = "{}") {
    return call(dispatcher, state, command, payload);
  }

  // Puts a row into the journal as if an operation had begun, without running one. A failed insert
  // is recorded and gives -1, so the test goes on to its own checks.
  std::int64_t insert_running(Action action, std::uint32_t app_id, const std::string& name,
                              const std::string& install_dir) {
    auto db = state.journal->lock();
    auto id = insert_running_operation(*db, action, app_id, name, path_text(library()), install_dir,
                                       path_text(archive()), 1234);
    EXPECT_TRUE(id);
    return id ? *id : -1;
  }

  // Searches at most 1000 rows of the history query; an id that is not among them fails the test
  // and gives a default record.
  OperationRecord row(std::int64_t id) {
    auto db = state.journal->lock();
    auto rows = query_operations(*db, OperationQuery::history, 1000);
    EXPECT_TRUE(rows);
    for (const auto& r : *rows) {
      if (r.id == id) return r;
    }
    ADD_FAILURE() << "no row " << id;
    return {};
  }

  // The one volume of the fake platform, holding every path of the test.
  void free_bytes(std::uint64_t free) {
    // The whole list is replaced, so the last call counts.
    platform.volumes = {
        {test::native_path("/"), "root", platform::DriveKind::ssd, false, false, free * 2, free}};
  }

  // An installed game: its manifest and files (relative path -> bytes) under the library.
  void install_game(std::uint32_t app_id, const std::string& name, const std::string& dir,
                    const std::map<std::string, std::string>& files, int state_flags = 4) {
    write_file(steamapps() / ("appmanifest_" + std::to_string(app_id) + ".acf"),
               "\"AppState\"\n{\n\t\"appid\"\t\t\"" + std::to_string(app_id) +
                   "\"\n\t\"name\"\t\t\"" + name + "\"\n\t\"installdir\"\t\t\"" + dir +
                   "\"\n\t\"StateFlags\"\t\t\"" + std::to_string(state_flags) + "\"\n}\n");
    // Made even when `files` is empty, so the game still has an install folder.
    fs::create_directories(common() / path_from_utf8(dir));
    for (const auto& [path, bytes] : files) {
      write_file(common() / path_from_utf8(dir) / path_from_utf8(path), bytes);
    }
  }

  // `size` is just the number the payload claims; nothing here measures the installed files.
  std::string sleep_payload(std::uint32_t app_id, std::uint64_t size = 100) {
    return "{\"appId\":" + std::to_string(app_id) + ",\"library\":\"" +
           test::escaped_text(path_text(library())) + "\",\"sizeBytes\":" + std::to_string(size) +
           "}";
  }

  // Matches the payload as text, with no space after the colon, and ignores the event's name. The
  // lock is held for the whole walk over the shell's list.
  std::vector<std::string> events_of(const std::string& phase) {
    std::lock_guard lock(shell.mutex);
    std::vector<std::string> out;
    for (const auto& [name, payload] : shell.events) {
      if (payload.find("\"phase\":\"" + phase + "\"") != std::string::npos) out.push_back(payload);
    }
    return out;
  }

  // Replaces the process list, so `false` leaves no process at all.
  void steam_runs(bool on) {
    std::vector<platform::ProcessEntry> list;
    if (on) list.push_back({"steam", std::nullopt, std::nullopt});
    platform.set_processes(std::move(list));
  }
};

}  // namespace ivra::test
