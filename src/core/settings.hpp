// settings.json: the user's settings, read without ever failing and written whole under a
// temporary name of its own, then renamed into place. No copy is kept in memory. Every change
// goes through `update_settings`, which takes the changes of every copy of the program one at a
// time, so none is lost.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/message.hpp"
#include "platform/platform.hpp"

namespace ivra {

enum class Compression { fast, balanced, smallest };

std::string_view compression_text(Compression c);
std::optional<Compression> parse_compression(std::string_view text);

struct DriveSpeed {
  std::uint64_t read_bytes_per_sec = 0;
  std::uint64_t write_bytes_per_sec = 0;
  std::int64_t measured_at = 0;
  bool operator==(const DriveSpeed&) const = default;
};

struct Profile {
  std::string name;
  std::string email;
  std::optional<std::string> avatar;
  bool operator==(const Profile&) const = default;
};

struct Settings {
  std::optional<std::string> archive_dir;
  std::map<std::string, DriveSpeed> drive_speeds;  // ascending key order
  Profile profile;
  bool minimize_to_tray = false;
  bool notifications = true;
  Compression compression = Compression::balanced;
  bool operator==(const Settings&) const = default;
};

inline constexpr std::string_view SETTINGS_FILE_NAME = "settings.json";
// Beside settings.json: its lock, held for each change.
inline constexpr std::string_view SETTINGS_LOCK_NAME = "settings.json.lock";

// The settings folder joined with settings.json; neither created nor checked.
Result<Path> settings_path(platform::Platform& platform);
// Never fails: a missing or unusable file gives the defaults as a whole.
Settings load_settings(platform::Platform& platform, const Path& path);
// Writes the whole record to a new temporary file beside `path` (`path`.<random>.tmp), forces
// it to the disk and renames it over `path`. A file in the way that cannot be used is first
// renamed to `path`.bad, with one warning in the log. Errors: write_failed {path, detail}.
Status save_settings(platform::Platform& platform, const Path& path, const Settings& settings);
// The one way to change the settings: under the exclusive lock of settings.json.lock beside the
// file (waited for; the system drops it when its holder ends, however it ends), the file is
// read again, `change` applied to what it holds, and the whole record saved. So a change made
// by another copy of the program meanwhile is never lost. Errors: those of `settings_path`,
// write_failed {path: the folder or the lock file, detail} when the lock cannot be taken, and
// those of `save_settings`.
Status update_settings(platform::Platform& platform, const std::function<void(Settings&)>& change);
// The chosen archive folder, unchanged and unchecked, or `no_archive_drive`.
Result<Path> archive_root(platform::Platform& platform);

// The JSON forms, shared with the commands that answer them.
json::Json write_drive_speed(const DriveSpeed& speed);
json::Json write_profile(const Profile& profile);
json::Json write_settings(const Settings& settings);
tl::expected<Settings, JsonError> read_settings(const json::Value& value);
tl::expected<Profile, JsonError> read_profile(const json::Value& value);
tl::expected<DriveSpeed, JsonError> read_drive_speed(const json::Value& value);
tl::expected<std::map<std::string, DriveSpeed>, JsonError> read_drive_speeds(
    const json::Value& value);
tl::expected<Compression, JsonError> read_compression(const json::Value& value);
void write_compression(json::Json& object, Compression c);

}  // namespace ivra
