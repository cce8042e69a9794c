/*
 * Checks which folders the Linux platform derives from the home and XDG variables, and what it
 * answers when they give none. Each test first creates a guard that remembers the variables, then
 * changes them freely, and the guard puts them back at the end. Results and errors are turned into
 * one text, so a single table can hold both.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "base/message.hpp"
#include "platform/linux/linux_platform.hpp"

namespace ivra::platform {
namespace {

// Sets (or unsets, for nullopt) the variables the folders are read from for one test, and puts
// back what was there.
class Environment {
 public:
  // A variable that a test changes must be listed here, or its old value is not put back.
  static constexpr const char* NAMES[] = {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME",
                                          "XDG_CACHE_HOME"};

  Environment() {
    for (const char* name : NAMES) {
      const char* v = std::getenv(name);
      // The value is copied, because a later setenv or unsetenv may invalidate the pointer;
      // nullopt records that the variable was unset.
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  ~Environment() {
    for (const auto& [name, value] : saved_) set(name.c_str(), value);
  }
  // A copy would restore the variables a second time, at the end of its own life.
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  // An empty string sets the variable to empty, which is not the same as nullopt, which removes
  // it.
  static void set(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

using Folder = tl::expected<Path, IoError>;

// The folder, or the text of its error.
std::string shown(const Folder& folder) {
  if (folder) return folder->string();
  EXPECT_FALSE(folder.error().code) << "an unresolved folder has no OS error";
  return "error: " + io_error_text(folder.error());
}

TEST(LinuxFolders, FromTheXdgVariablesOrTheHomeFolder) {
  // An XDG value counts only when it is an absolute path; otherwise the home folder is used, if
  // that is absolute itself. With home "/h" and config "c" the answer is under /h/.config, but
  // with home "h" there is nothing left to use and each folder is an error.
  struct Case {
    const char* what;
    std::optional<std::string> home, config, state, cache;
    const char* app_data;
    const char* logs;
    const char* cache_dir;
  } cases[] = {
      {"home only", "/h", std::nullopt, std::nullopt, std::nullopt, "/h/.config/app.ivra.desktop",
       "/h/.local/state/app.ivra.desktop/logs", "/h/.cache"},
      {"XDG variables", "/h", "/c", "/s", "/k", "/c/app.ivra.desktop", "/s/app.ivra.desktop/logs",
       "/k"},
      {"relative XDG values are ignored", "/h", "c", "s", "", "/h/.config/app.ivra.desktop",
       "/h/.local/state/app.ivra.desktop/logs", "/h/.cache"},
      {"no home, XDG variables", std::nullopt, "/c", "/s", "/k", "/c/app.ivra.desktop",
       "/s/app.ivra.desktop/logs", "/k"},
      {"no home", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "error: unknown path",
       "error: unknown path", "error: unknown path"},
      {"relative home", "h", "c", std::nullopt, std::nullopt, "error: unknown path",
       "error: unknown path", "error: unknown path"},
  };
  Environment environment;
  // Built once, before the loop changes the variables, so the rows pass only if the folders are
  // worked out anew on each call.
  LinuxPlatform platform;
  for (const auto& c : cases) {
    Environment::set("HOME", c.home);
    Environment::set("XDG_CONFIG_HOME", c.config);
    Environment::set("XDG_STATE_HOME", c.state);
    Environment::set("XDG_CACHE_HOME", c.cache);
    EXPECT_EQ(shown(platform.app_data_dir()), c.app_data) << c.what;
    EXPECT_EQ(shown(platform.log_dir()), c.logs) << c.what;
    EXPECT_EQ(shown(platform.cache_dir()), c.cache_dir) << c.what;
  }
}

TEST(LinuxFolders, StartAtLoginWithoutAConfigFolderIsTheSameError) {
  Environment environment;
  unsetenv("HOME");
  unsetenv("XDG_CONFIG_HOME");
  LinuxPlatform platform;
  // Without a folder to look in, the query must fail rather than answer "off".
  auto query = platform.start_at_login_enabled();
  ASSERT_FALSE(query);
  EXPECT_EQ(io_error_text(query.error()), "unknown path");
  auto change = platform.set_start_at_login(true);
  ASSERT_FALSE(change);
  EXPECT_EQ(io_error_text(change.error()), "unknown path");
}

}  // namespace
}  // namespace ivra::platform
