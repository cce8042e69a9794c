/*
 * Checks start at login on Linux from the inside out: first the quoting of one argument, then the
 * text of the whole entry, then the file that the platform writes, queries and removes. The tests
 * that touch the disk redirect the configuration folder through an environment variable, so the
 * user's own autostart folder is left alone.
 */
#include "platform/linux/autostart.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/linux/linux_platform.hpp"
#include "support/temp_dir.hpp"

namespace ivra::platform {
namespace {

TEST(Autostart, ExecArgumentQuoting) {
  struct Case {
    const char* argument;
    const char* exec;  // as written in the file
  };
  // Quoting and the file's string escapes are two layers. In a"b the quote first gets a backslash,
  // which is then doubled, giving a\\"b in the file; one backslash in a path becomes four. A
  // percent sign is doubled without needing quotes.
  const Case cases[] = {
      {"/usr/bin/ivra", "/usr/bin/ivra"},
      {"/opt/My Games/ivra", "\"/opt/My Games/ivra\""},
      {"/opt/a\"b", "\"/opt/a\\\\\"b\""},
      {"/opt/$HOME/`x`", "\"/opt/\\\\$HOME/\\\\`x\\\\`\""},
      {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
      {"/opt/100%/ivra", "/opt/100%%/ivra"},
      {"/opt/it's (new)", "\"/opt/it's (new)\""},
      {"/opt/line\nbreak", "\"/opt/line\\nbreak\""},
      {"/opt/~x;y&z|w", "\"/opt/~x;y&z|w\""},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_exec_argument(c.argument), c.exec) << c.argument;
}

TEST(Autostart, EntryStartsTheProgramHidden) {
  EXPECT_EQ(autostart_entry("/opt/My Games/ivra"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Ivra\n"
            "Exec=\"/opt/My Games/ivra\" --hidden\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
}

// Points XDG_CONFIG_HOME at a fresh folder for one test.
struct ConfigHome {
  test::TempDir dir;
  std::string saved;
  // Tells a variable that was unset from one that was set but empty.
  bool had = false;
  ConfigHome() {
    if (const char* v = std::getenv("XDG_CONFIG_HOME")) {
      had = true;
      // Copied, because the setenv below may invalidate the pointer from getenv.
      saved = v;
    }
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  }
  // Runs before the members are destroyed, so the variable stops naming the folder before the
  // folder is removed.
  ~ConfigHome() {
    if (had) {
      setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }
};

TEST(Autostart, OnOffAndQuery) {
  ConfigHome config;
  LinuxPlatform platform;
  // The first ".desktop" belongs to the program's identifier, the second is the file extension.
  const auto file = config.dir / "autostart/app.ivra.desktop.desktop";
  EXPECT_EQ(autostart_file(), file);

  // Compared with false, since testing the result itself would only tell whether the query worked.
  EXPECT_EQ(platform.start_at_login_enabled(), false);
  ASSERT_TRUE(platform.set_start_at_login(true));
  EXPECT_EQ(platform.start_at_login_enabled(), true);
  auto program = platform.executable_path();
  ASSERT_TRUE(program);
  EXPECT_EQ(test::read_file(file), autostart_entry(*program));
  // Turning it on again rewrites the same entry; no temporary file stays.
  ASSERT_TRUE(platform.set_start_at_login(true));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()),
                          std::filesystem::directory_iterator()),
            1);

  ASSERT_TRUE(platform.set_start_at_login(false));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(platform.start_at_login_enabled(), false);
  // Off when already off is no error.
  EXPECT_TRUE(platform.set_start_at_login(false));
}

TEST(Autostart, FailuresAreReported) {
  ConfigHome config;
  LinuxPlatform platform;
  // The autostart folder cannot be created: a file stands in its place.
  test::write_file(config.dir / "autostart", "x");
  auto on = platform.set_start_at_login(true);
  ASSERT_FALSE(on);
  EXPECT_TRUE(on.error().code);
  // With a file in the folder's place the query answers "off" and not an error.
  EXPECT_EQ(platform.start_at_login_enabled(), false);
}

}  // namespace
}  // namespace ivra::platform
