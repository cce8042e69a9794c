// A home with a Steam library and an archive folder on real temporary folders, a fake platform
// and shell, an open journal and the full command table, for the operation commands.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/commands.hpp"
#include "core/journal/journal.hpp"
#include "journal/log_capture.hpp"
#include "platform/fake/fake_platform.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"

namespace ivra::test {

namespace fs = std::filesystem;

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

  void SetUp() override {
    register_all_commands(dispatcher);
    auto j = open_journal(platform);
    ASSERT_TRUE(j) << message_display(j.error());
    state.journal = *j;
    fs::create_directories(common());
    fs::create_directories(archive());
  }

  Answer run(const std::string& command, const std::string& payload = "{}") {
    return call(dispatcher, state, command, payload);
  }

  std::int64_t insert_running(Action action, std::uint32_t app_id, const std::string& name,
                              const std::string& install_dir) {
    auto db = state.journal->lock();
    auto id = insert_running_operation(*db, action, app_id, name, path_text(library()), install_dir,
                                       path_text(archive()), 1234);
    EXPECT_TRUE(id);
    return id ? *id : -1;
  }

  OperationRecord row(std::int64_t id) {
    auto db = state.journal->lock();
    auto rows = query_operations(*db, history_clause, 1000);
    EXPECT_TRUE(rows);
    for (const auto& r : *rows) {
      if (r.id == id) return r;
    }
    ADD_FAILURE() << "no row " << id;
    return {};
  }

  void steam_runs(bool on) {
    platform.processes.clear();
    if (on) platform.processes.push_back({"steam", std::nullopt, std::nullopt});
  }
};

}  // namespace ivra::test
