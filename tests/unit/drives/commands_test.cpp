/*
 * Sends drive commands through the dispatcher as JSON text and checks the text that comes back,
 * for results and for errors. The calls of one test share one application state and one fake
 * platform, so a busy flag or a failing platform set between two calls shapes the next answer.
 */
#include <gtest/gtest.h>

#include "core/commands.hpp"
#include "platform/fake/fake_platform.hpp"
#include "support/fake_shell.hpp"
#include "support/native_paths.hpp"
#include "support/temp_dir.hpp"

namespace ivra {
namespace {

class DriveCommands : public ::testing::Test {
 protected:
  DriveCommands() { register_drive_commands(dispatcher); }
  Answer call(const char* command, std::string payload = "{}") {
    return test::call(dispatcher, state, command, std::move(payload));
  }
  test::TempDir dir;
  platform::FakePlatform platform{dir.path()};
  test::FakeShell shell;
  AppState state{platform, shell};
  Dispatcher dispatcher;
};

TEST_F(DriveCommands, MeasureDriveWhileBusyOrWithoutItsArgument) {
  platform::VolumeMount v;
  v.mount_point = path_text(dir.path()) + "/";
  v.total_bytes = 10;
  platform.volumes = {v};
  state.busy = true;
  Answer busy =
      call("measure_drive", R"({"root":")" + test::escaped_text(path_text(dir.path())) + R"(/"})");
  EXPECT_FALSE(busy.ok);
  EXPECT_EQ(busy.json_text, R"({"code":"busy","args":{}})");
  // The refused call must leave the flag set, since it belongs to the job already running.
  EXPECT_TRUE(state.busy.load());
  EXPECT_FALSE(std::filesystem::exists(dir / ".ivra-speedtest.tmp"));

  state.busy = false;
  // A missing argument is answered with a plain JSON string and not with a code and args, and it
  // must not leave the flag set.
  Answer missing = call("measure_drive");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.json_text,
            R"("invalid args `root` for command `measure_drive`: command measure_drive missing )"
            R"(required key root")");
  EXPECT_FALSE(state.busy.load());
}

TEST_F(DriveCommands, AnswersWithoutVolumesOrSettings) {
  EXPECT_EQ(call("main_drive").json_text, "null");
  EXPECT_EQ(call("list_archive_drives").json_text, "[]");
  EXPECT_EQ(call("get_archive_drive").json_text, "null");
  EXPECT_EQ(call("drive_speeds").json_text, "{}");
  platform.folders_resolve = false;
  Answer speeds = call("drive_speeds");
  EXPECT_FALSE(speeds.ok);
  EXPECT_EQ(speeds.json_text, R"({"code":"internal","args":{"detail":"unknown path"}})");
  EXPECT_EQ(call("get_archive_drive").json_text, speeds.json_text);
}

}  // namespace
}  // namespace ivra
