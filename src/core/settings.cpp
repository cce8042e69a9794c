/*
 * Turns the settings record into JSON and back, and loads and replaces the file that holds it.
 * Reading is strict from the inside out: each reader hands its first error upwards, so one bad
 * value makes the whole record unusable, and load_settings then answers with the defaults. A
 * change runs through update_settings, which takes the file lock, loads, applies the callback and
 * calls save_settings. The save takes a second lock, a mutex of this process, writes a temporary
 * file, moves an unusable old file aside and renames the new one into place.
 */
#include "core/settings.hpp"

#include <array>
#include <mutex>
#include <system_error>

#include "core/files.hpp"
#include "core/log.hpp"
#include "platform/file.hpp"

namespace ivra {

namespace {
using json::Field;
using json::Value;
using Void = tl::expected<void, JsonError>;

// Fits a reader's typed result to the value-less result that the field callbacks return. The slot
// is written only after the reader succeeded, so a failed field leaves its default in place.
template <class T, class Fn>
Void assign(T& slot, Fn&& reader, const Value& v) {
  auto r = reader(v);
  if (!r) return tl::unexpected(r.error());
  slot = std::move(*r);
  return {};
}
}  // namespace

std::string_view compression_text(Compression c) {
  switch (c) {
    case Compression::fast:
      return "fast";
    case Compression::balanced:
      return "balanced";
    case Compression::smallest:
      return "smallest";
  }
  // Reached only by a value outside the enumerators; it then gets the name of the default. The
  // three names are also the file format, so they must stay in step with parse_compression.
  return "balanced";
}

// The match is exact and case-sensitive: "fast" is known, while "Fast" or an empty text gives
// nullopt.
std::optional<Compression> parse_compression(std::string_view text) {
  if (text == "fast") return Compression::fast;
  if (text == "balanced") return Compression::balanced;
  if (text == "smallest") return Compression::smallest;
  return std::nullopt;
}

tl::expected<Compression, JsonError> read_compression(const Value& v) {
  auto s = json::read_string(v);
  if (!s) return tl::unexpected(s.error());
  auto c = parse_compression(*s);
  // An unknown name is an error here and not a silent "balanced". Through read_settings it rejects
  // the whole record, so a file with such a name loads as defaults in every field.
  if (!c) {
    return tl::unexpected(json::error_at(
        v, "unknown variant `" + *s + "`, expected one of `fast`, `balanced`, `smallest`"));
  }
  return *c;
}

void write_compression(json::Json& object, Compression c) {
  object["compression"] = std::string(compression_text(c));
}

tl::expected<DriveSpeed, JsonError> read_drive_speed(const Value& v) {
  DriveSpeed d;
  // The callbacks hold references to `d` and fill it while read_record runs, so `d` must outlive
  // that call. If the call fails, the partly filled record is dropped and only the error leaves
  // the function.
  const std::array<Field, 3> fields = {
      Field{"read_bytes_per_sec", true,
            [&](const Value& x) { return assign(d.read_bytes_per_sec, json::read_u64, x); }},
      Field{"write_bytes_per_sec", true,
            [&](const Value& x) { return assign(d.write_bytes_per_sec, json::read_u64, x); }},
      Field{"measured_at", true,
            [&](const Value& x) { return assign(d.measured_at, json::read_i64, x); }},
  };
  auto r = json::read_record(v, "DriveSpeed", fields, false);
  if (!r) return tl::unexpected(r.error());
  return d;
}

tl::expected<std::map<std::string, DriveSpeed>, JsonError> read_drive_speeds(const Value& v) {
  if (v.kind() != json::Kind::object) {
    return tl::unexpected(
        json::error_at(v, "invalid type: " + json::describe(v) + ", expected a map"));
  }
  std::map<std::string, DriveSpeed> out;
  for (const auto& m : v.members()) {
    // One bad entry rejects the whole map; the entries read before it are not returned.
    auto d = read_drive_speed(m.value);
    if (!d) return tl::unexpected(d.error());
    out.insert_or_assign(m.key, *d);  // a repeated key keeps the later entry
  }
  return out;
}

tl::expected<Profile, JsonError> read_profile(const Value& v) {
  Profile p;
  const std::array<Field, 3> fields = {
      Field{"name", false, [&](const Value& x) { return assign(p.name, json::read_string, x); }},
      Field{"email", false, [&](const Value& x) { return assign(p.email, json::read_string, x); }},
      Field{"avatar", false,
            [&](const Value& x) { return assign(p.avatar, json::read_optional_string, x); }},
  };
  auto r = json::read_record(v, "Profile", fields, false);
  if (!r) return tl::unexpected(r.error());
  return p;
}

tl::expected<Settings, JsonError> read_settings(const Value& v) {
  // Starts from the member defaults, so a field whose callback doesn't run keeps its default, such
  // as `notifications` staying true.
  Settings s;
  const std::array<Field, 6> fields = {
      Field{"archive_dir", false,
            [&](const Value& x) { return assign(s.archive_dir, json::read_optional_string, x); }},
      Field{"drive_speeds", false,
            [&](const Value& x) { return assign(s.drive_speeds, read_drive_speeds, x); }},
      Field{"profile", false, [&](const Value& x) { return assign(s.profile, read_profile, x); }},
      Field{"minimize_to_tray", false,
            [&](const Value& x) { return assign(s.minimize_to_tray, json::read_bool, x); }},
      Field{"notifications", false,
            [&](const Value& x) { return assign(s.notifications, json::read_bool, x); }},
      Field{"compression", false,
            [&](const Value& x) { return assign(s.compression, read_compression, x); }},
  };
  auto r = json::read_record(v, "Settings", fields, false);
  if (!r) return tl::unexpected(r.error());
  return s;
}

json::Json write_drive_speed(const DriveSpeed& d) {
  json::Json o = json::Json::object();
  o["read_bytes_per_sec"] = d.read_bytes_per_sec;
  o["write_bytes_per_sec"] = d.write_bytes_per_sec;
  o["measured_at"] = d.measured_at;
  return o;
}

json::Json write_profile(const Profile& p) {
  json::Json o = json::Json::object();
  o["name"] = p.name;
  o["email"] = p.email;
  // A missing avatar is written as null and not left out, so the object has the same three keys
  // either way.
  o["avatar"] = p.avatar ? json::Json(*p.avatar) : json::Json(nullptr);
  return o;
}

json::Json write_settings(const Settings& s) {
  json::Json o = json::Json::object();
  o["archive_dir"] = s.archive_dir ? json::Json(*s.archive_dir) : json::Json(nullptr);
  // Made an object before the loop, so that an empty map is written as {}. read_drive_speeds
  // accepts nothing but an object, and another empty form would make the saved file unreadable as
  // a whole.
  json::Json speeds = json::Json::object();
  for (const auto& [key, speed] : s.drive_speeds) speeds[key] = write_drive_speed(speed);
  o["drive_speeds"] = std::move(speeds);
  o["profile"] = write_profile(s.profile);
  o["minimize_to_tray"] = s.minimize_to_tray;
  o["notifications"] = s.notifications;
  write_compression(o, s.compression);
  return o;
}

Result<Path> settings_path(platform::Platform& platform) {
  auto dir = platform.app_data_dir();
  if (!dir) return fail(Message(Code::internal).with_io_error(dir.error()));
  return *dir / std::string(SETTINGS_FILE_NAME);
}

namespace {

// The settings in the file, or why a file that is there cannot be used; a missing file gives
// the defaults and no reason.
tl::expected<Settings, std::string> read_settings_file(platform::Platform& platform,
                                                       const Path& path) {
  auto text = read_text_file(platform, path);
  if (!text) {
    const std::error_code& code = text.error().code;
    // not_a_directory means that a part of the path above the file is no folder, so the file can't
    // exist either. Both codes count as a first start, not as a fault.
    if (code == std::errc::no_such_file_or_directory || code == std::errc::not_a_directory) {
      return Settings{};
    }
    // Any other read failure counts as unusable, not as missing, so keep_unusable will try to move
    // that file aside.
    return tl::unexpected(io_error_text(text.error()));
  }
  auto value = json::parse(*text);
  if (!value) return tl::unexpected(json_error_text(value.error()));
  auto settings = read_settings(*value);
  if (!settings) return tl::unexpected(json_error_text(settings.error()));
  return *settings;
}

// Saves of this process, one at a time: a measurement's save on a worker thread and a
// preference's on the main thread never interleave their steps.
std::mutex& save_mutex() {
  // Created on the first call, which C++ makes thread-safe for a local static. It orders the
  // threads of this process only; the lock file in update_settings is what holds back other
  // processes.
  static std::mutex mutex;
  return mutex;
}

// A file that gives the defaults although it is there (bad JSON, a value that a newer build
// wrote) is kept under the ".bad" name before the save replaces it, and said once in the log.
void keep_unusable(platform::Platform& platform, const Path& path) {
  auto meta = platform::entry_meta(path);
  // With no entry there is nothing to keep, and a folder under this name is left where it is.
  if (!meta || meta->type == platform::EntryType::directory) return;
  auto read = read_settings_file(platform, path);
  // A usable file stays put and is simply replaced by the caller's rename.
  if (read) return;
  Path bad = path;
  bad += ".bad";
  // The new name is the full old one plus the suffix, as in settings.json.bad. The rename replaces
  // an earlier file of that name, so only the latest unusable one is kept.
  if (auto kept = platform.rename_replacing(path, bad); !kept) {
    log::warn(log::TARGET_LIB, path_text(path) + " cannot be used (" + read.error() +
                                   ") and could not be kept: " + io_error_text(kept.error()));
    // Failing to keep the old file doesn't stop the save: save_settings goes on to its own rename.
    return;
  }
  log::warn(log::TARGET_LIB,
            path_text(path) + " cannot be used (" + read.error() + "); kept as " + path_text(bad));
}

}  // namespace

Settings load_settings(platform::Platform& platform, const Path& path) {
  auto settings = read_settings_file(platform, path);
  // Drops the reason for the failure; keep_unusable reads the file again when a save needs that
  // reason for the log.
  return settings ? *settings : Settings{};
}

Status save_settings(platform::Platform& platform, const Path& path, const Settings& settings) {
  std::lock_guard lock(save_mutex());
  const Path folder = path.parent_path();
  // A bare file name has an empty parent path, and then there is no folder to create.
  if (!folder.empty()) {
    if (auto made = platform.create_directories(folder); !made) {
      return fail(write_failed_error(folder, made.error()));
    }
  }
  // Forced to the disk before the rename, so that a power cut never leaves an empty file in
  // the place of the settings (the archive folder choice would be gone with it).
  auto tmp = write_synced_temporary(platform, path, json::pretty(write_settings(settings)));
  if (!tmp) return fail(write_failed_error(tmp.error().path, tmp.error().error));
  // Comes after the temporary file is complete, so a failed write leaves the old file untouched
  // under its own name. It must also come before the rename below, which would otherwise destroy
  // the unusable file.
  keep_unusable(platform, path);
  if (auto renamed = platform.rename_replacing(*tmp, path); !renamed) {
    return fail(write_failed_error(path, renamed.error()));
  }
  return {};
}

Status update_settings(platform::Platform& platform, const std::function<void(Settings&)>& change) {
  auto path = settings_path(platform);
  if (!path) return fail(path.error());
  const Path folder = path->parent_path();
  // The folder has to exist before the lock, because the lock file lies in it. On a first start
  // neither is there yet.
  if (auto made = platform.create_directories(folder); !made) {
    return fail(write_failed_error(folder, made.error()));
  }
  const Path lock_file = folder / std::string(SETTINGS_LOCK_NAME);
  // Held in this local until the function returns, so it spans the read, the change and the save.
  // The order is fixed: this lock first, then the mutex inside save_settings.
  auto lock = platform.lock_file(lock_file);
  if (!lock) return fail(write_failed_error(lock_file, lock.error()));
  // Read under the lock: what the last holder saved is what this change builds on.
  Settings settings = load_settings(platform, *path);
  // If the file was missing or unusable, the callback sees the defaults, and the save then writes
  // those defaults plus this one change.
  change(settings);
  return save_settings(platform, *path, settings);
}

Result<Path> archive_root(platform::Platform& platform) {
  auto path = settings_path(platform);
  if (!path) return fail(path.error());
  // Reads without the lock. As a save replaces the file by a rename, this sees either the old
  // record or the new one, not a half-written mix. A missing or unusable file has no archive_dir
  // and so ends in no_archive_drive.
  Settings s = load_settings(platform, *path);
  if (!s.archive_dir) return fail(Code::no_archive_drive);
  return path_from_utf8(*s.archive_dir);
}

}  // namespace ivra
