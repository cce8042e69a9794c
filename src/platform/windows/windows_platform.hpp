// The platform of a Windows desktop: known folders, the registry, Toolhelp snapshots and the
// volume calls. Only the platform's Windows files include this header.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace ivra::platform {

class WindowsPlatform : public Platform {
 public:
  WindowsPlatform();

  tl::expected<Path, std::string> app_data_dir() override;
  tl::expected<Path, std::string> log_dir() override;
  tl::expected<Path, std::string> cache_dir() override;
  Path temp_dir() override;
  std::vector<Path> steam_root_candidates() override;
  tl::expected<Path, IoError> executable_path() override;
  std::string system_drive() override;

  std::int64_t now_unix_nanos() override;
  std::int64_t monotonic_nanos() override;

  std::vector<ProcessEntry> list_processes(bool with_paths) override;
  tl::expected<void, IoError> spawn_detached(const Path& program,
                                             const std::vector<std::string>& args) override;

  std::vector<VolumeMount> list_volume_mounts() override;
  std::optional<Path> mount_point_of(const Path& path) override;

  tl::expected<void, IoError> make_executable(const Path& file) override;
  tl::expected<std::unique_ptr<ProcessLock>, IoError> try_lock_file(const Path& file) override;

  tl::expected<bool, IoError> start_at_login_enabled() override;
  tl::expected<void, IoError> set_start_at_login(bool on) override;

 private:
  // Read once, as on Linux: the program file found at start, which an update may replace.
  tl::expected<Path, IoError> executable_;
};

namespace win32 {

// A registry call's status as an error.
IoError registry_error(LSTATUS status);

// The text of a registry value of type `type` holding `data`, as the Steam folder and the
// start-up entry read it: only REG_SZ, REG_EXPAND_SZ (taken literally) and REG_MULTI_SZ count;
// the UTF-16 becomes UTF-8 (an unpaired surrogate U+FFFD), trailing NULs are dropped and, for
// REG_MULTI_SZ, every NUL left becomes a line feed.
std::optional<std::string> registry_text(DWORD type, std::wstring_view data);

// The text of the value `name` of the key `subkey` below `root`, read whole whatever its
// length; absent when the key or the value cannot be read or has another type.
std::optional<std::string> read_registry_text(HKEY root, const wchar_t* subkey,
                                              const wchar_t* name);

// Where Steam is looked for, in order: the user's SteamPath, the machine's InstallPath, the
// fixed folder. A registry value that cannot be read is no candidate.
std::vector<Path> steam_candidates();

// One argument of a command line, quoted so that CommandLineToArgvW and the C runtime read it
// back unchanged: in quotes when empty or holding a blank or a quote, a quote escaped with a
// backslash and the backslashes before a quote (or the closing one) doubled.
std::wstring command_line_argument(std::wstring_view argument);

// The value of the start-up entry: the program path in quotes, then "--hidden".
std::wstring run_entry_value(const Path& program);

}  // namespace win32

}  // namespace ivra::platform
