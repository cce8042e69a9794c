/*
 * Runs the app commands against a fake platform, shell and tray, and checks both the reply and the
 * effects those fakes record. Most calls go through the dispatcher by command name and compare
 * JSON text; where a test needs the typed error, it calls the command's function directly. Files
 * live under a temporary home folder that belongs to the one test. The fakes keep their records
 * for the whole test, so a check on a list covers every earlier call too.
 */
#include "core/app_commands.hpp"

#include <gtest/gtest.h>

#include "platform/fake/fake_platform.hpp"
#include "support/fake_shell.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace ivra {
namespace {

using test::call;

// Member order matters: `platform` is built from `home`, and `state` from `platform` and `shell`,
// so each must be declared after what it uses.
struct AppCommandsTest : ::testing::Test {
  test::TempDir home;
  platform::FakePlatform platform{home.path()};
  test::FakeShell shell;
  test::FakeTray tray;
  AppState state{platform, shell};
  Dispatcher d;
  test::LogCapture log;

  // Sets only the program's path and writes no file there. Its folder is the one `uninstaller()`
  // points into.
  AppCommandsTest() {
    state.tray = &tray;
    register_app_commands(d);
    platform.executable = home / "opt" / "ivra" / "ivra";
  }

  Path uninstaller() { return home / "opt" / "ivra" / std::string(UNINSTALLER_FILE_NAME); }
  // The permissions replace the file's whole mode after the write, so the result does not depend
  // on the mode it was created with.
  void make_uninstaller(std::filesystem::perms perms) {
    test::write_file(uninstaller(), "#!/bin/sh\n");
    std::filesystem::permissions(uninstaller(), perms);
  }
};

TEST_F(AppCommandsTest, QuitAppExitsWhateverBusySays) {
  state.busy = true;
  auto a = call(d, state, "quit_app");
  EXPECT_EQ(a.json_text, "null");
  EXPECT_EQ(shell.exit_codes, std::vector<int>{0});
}

TEST_F(AppCommandsTest, SetTrayLabels) {
  // An empty `open` is a value, not a missing key, and is stored as it is. The extra `busy` key
  // does not make the call fail.
  auto a = call(d, state, "set_tray_labels", R"({"open":"","quit":"Q","busy":true})");
  EXPECT_EQ(a.json_text, "null");
  EXPECT_EQ(tray.open, "");
  EXPECT_EQ(tray.quit, "Q");
  // Without `quit` neither text changes.
  auto b = call(d, state, "set_tray_labels", R"({"open":"Apri"})");
  EXPECT_FALSE(b.ok);
  EXPECT_EQ(
      b.json_text,
      R"("invalid args `quit` for command `set_tray_labels`: command set_tray_labels missing required key quit")");
  // Still the text of the first call: "Apri" was not applied before the missing key was noticed.
  EXPECT_EQ(tray.open, "");
}

TEST_F(AppCommandsTest, OpenLogFolderCreatesAndOpensIt) {
  const Path logs = home / ".local/state/app.ivra.desktop/logs";
  // Without this check, finding the folder afterwards would not prove that the command created it.
  ASSERT_FALSE(std::filesystem::exists(logs));
  auto a = call(d, state, "open_log_folder");
  EXPECT_EQ(a.json_text, "null");
  EXPECT_TRUE(std::filesystem::is_directory(logs));
  EXPECT_EQ(shell.opened, std::vector<std::string>{path_text(logs)});

  shell.open_error = "no file manager";
  EXPECT_EQ(call(d, state, "open_log_folder").json_text,
            R"({"code":"internal","args":{"detail":"no file manager"}})");

  std::filesystem::remove_all(home / ".local");
  // A plain file where the parent folder belongs makes creating `logs` impossible. `open_error` is
  // still set, so getting `write_failed` also shows that the folder is created before the shell is
  // asked.
  test::write_file(home / ".local/state", "a file");
  auto blocked = open_log_folder(state);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().code(), Code::write_failed);
  EXPECT_EQ(*blocked.error().arg("path"), path_text(logs));

  // The blocking file is still in place, yet the reply is "unknown path": finding the folder comes
  // before creating it.
  platform.folders_resolve = false;
  EXPECT_EQ(call(d, state, "open_log_folder").json_text,
            R"({"code":"internal","args":{"detail":"unknown path"}})");
}

TEST_F(AppCommandsTest, UninstallStartsTheUninstallerAndExits) {
  make_uninstaller(std::filesystem::perms::owner_all);
  auto a = call(d, state, "uninstall_ivra");
  EXPECT_EQ(a.json_text, "null");
  ASSERT_EQ(platform.spawned.size(), 1u);
  EXPECT_EQ(platform.spawned[0].first, uninstaller());
  EXPECT_TRUE(platform.spawned[0].second.empty());
  EXPECT_EQ(shell.exit_codes, std::vector<int>{0});
  // The fake shell only records the exit, so the state can still be inspected here.
  EXPECT_FALSE(state.busy.load());
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[ivra_lib][INFO] starting the uninstaller"});
}

TEST_F(AppCommandsTest, UninstallRefusals) {
  using std::filesystem::perms;
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* code;
  };
  // An empty program path is an internal error, while the bare name "ivra" is a path whose parent
  // is empty, which counts as a missing uninstaller.
  const Case cases[] = {
      {"no uninstaller", [] {}, "uninstaller_missing"},
      {"a folder of that name", [&] { std::filesystem::create_directories(uninstaller()); },
       "uninstaller_missing"},
#ifndef _WIN32  // Windows files have no execute bits: a program is known by its extension
      {"not executable", [&] { make_uninstaller(perms::owner_read | perms::owner_write); },
       "uninstaller_missing"},
#endif
      {"program path unknown", [&] { platform.executable.clear(); }, "internal"},
      {"a program path without a folder", [&] { platform.executable = "ivra"; },
       "uninstaller_missing"},
      {"the start fails",
       [&] {
         // The uninstaller must be usable here, or the case would end at `uninstaller_missing` and
         // never reach the start.
         make_uninstaller(perms::owner_all);
         platform.spawn_fails = true;
       },
       "read_failed"},
      {"busy",
       [&] {
         make_uninstaller(perms::owner_all);
         state.busy = true;
       },
       "busy"},
  };
  for (const auto& c : cases) {
    // Each round begins from the same state, so no case depends on what the one before it left
    // behind.
    std::filesystem::remove_all(home / "opt");
    platform.executable = home / "opt" / "ivra" / "ivra";
    platform.spawn_fails = false;
    state.busy = false;
    c.arrange();
    // Read after `arrange`, so it is true only in the busy case. There the refused call must leave
    // the flag up; in the others it must be down again.
    const bool was_busy = state.busy.load();
    auto r = uninstall_ivra(state);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().code_name(), c.code) << c.name;
    // These records are not cleared between rounds, so one start or exit in an earlier case would
    // fail here as well.
    EXPECT_TRUE(platform.spawned.empty()) << c.name;
    EXPECT_TRUE(shell.exit_codes.empty()) << c.name;
    EXPECT_EQ(state.busy.load(), was_busy) << c.name;  // released, or left to its holder
  }
  // The failed start names the uninstaller.
  state.busy = false;
  make_uninstaller(perms::owner_all);
  platform.spawn_fails = true;
  auto r = uninstall_ivra(state);
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().arg("path"), nullptr);
  EXPECT_EQ(*r.error().arg("path"), path_text(uninstaller()));
}

}  // namespace
}  // namespace ivra
