/*
 * Measures how fast a drive reads and writes, and keeps the results in the settings. measure_drive
 * resolves the root to a listed volume, picks a folder on it, runs speed_test through the blocking
 * pool and saves the speed under a key made of the drive's root and total size. drive_speeds goes
 * the other way: it builds the same keys from the volumes listed now and returns the stored speeds
 * that match. Both directions must form keys through drive_key_root and drive_speed_key, or saved
 * results are no longer found.
 */
#include "core/drives/speed.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/utf8.hpp"
#include "core/drives/archive_folder.hpp"
#include "core/drives/drives.hpp"
#include "core/log.hpp"
#include "core/steam/steam.hpp"
#include "platform/file.hpp"

namespace ivra {

namespace {

constexpr std::int64_t NANOS_PER_SECOND = 1'000'000'000;

// Whole seconds and the remainder are converted apart, so that a long span loses no precision:
// 2,500,000,000 nanoseconds give 2 + 0.5 = 2.5. An end at or before the start gives 0.
double seconds_between(std::int64_t start, std::int64_t end) {
  const std::int64_t nanos = end > start ? end - start : 0;
  return static_cast<double>(nanos / NANOS_PER_SECOND) +
         static_cast<double>(nanos % NANOS_PER_SECOND) / 1e9;
}

// Deletes the test file when the test ends, whatever the outcome.
class RemoveOnExit {
 public:
  RemoveOnExit(platform::Platform& platform, Path path)
      : platform_(platform), path_(std::move(path)) {}
  // Not copyable, so that one object alone is in charge of the removal.
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;
  ~RemoveOnExit() { (void)platform_.remove(path_); }

 private:
  platform::Platform& platform_;
  Path path_;
};

// Whether `folder` lies on the drive whose mount point is `root`. Windows keeps the drive
// letter's text rule; POSIX asks which volume holds the folder, since every path begins with "/".
bool on_drive(platform::Platform& platform, const std::vector<platform::VolumeMount>& volumes,
              std::string_view folder, std::string_view root, PathSyntax syntax) {
  if (syntax == PathSyntax::windows) {
    // Comparing in upper case makes "d:\Archive" match the root "D:\", which drive_key_root
    // shortens to "D:".
    return unicode_upper(folder).starts_with(drive_key_root(root, syntax));
  }
  const platform::VolumeMount* v = volume_for_path(platform, volumes, folder, syntax);
  // The comparison is exact, so root must be the mount point's own text with its trailing
  // separator, as DriveInfo holds it.
  return v != nullptr && path_text(v->mount_point) == root;
}

}  // namespace

void fill_speed_pattern(std::byte* buffer, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    // Unsigned arithmetic wraps by definition, so a large index is no overflow error. After the
    // rotation by 7, the low byte holds the product's top seven bits and, above them, its lowest
    // bit; index 0 gives 0.
    const std::uint32_t x = static_cast<std::uint32_t>(i) * SPEED_PATTERN_MULTIPLIER;
    const std::uint32_t rotated = (x << 7) | (x >> 25);
    buffer[i] = static_cast<std::byte>(rotated & 0xFFu);
  }
}

std::uint64_t saturating_u64(double value) {
  if (!(value > 0.0)) return 0;  // negative, zero or NaN
  // The constant is 2^64, the first value that no longer fits. Casting it or anything larger would
  // be undefined behaviour, hence the cap before the cast.
  if (value >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(value);
}

std::uint64_t bytes_per_second(double bytes, double seconds) {
  // The lower bound on the time keeps a span of zero from dividing by zero.
  return saturating_u64(bytes / std::max(seconds, MIN_ELAPSED_SECONDS));
}

Result<DriveSpeed> speed_test(platform::Platform& platform, const Path& folder) {
  using platform::File;
  const Path file_path = folder / SPEED_TEST_FILE_NAME;
  // Declared before the file handles, so it is destroyed after them on every return: the file is
  // closed by the time it is removed, which Windows generally requires.
  RemoveOnExit cleanup(platform, file_path);
  // A link left under the name is removed, never written through.
  (void)platform.remove(file_path);
  // Direct I/O generally demands aligned memory, which an ordinary vector does not promise. The
  // same buffer later takes the data read back.
  platform::AlignedBuffer buffer(SPEED_TEST_CHUNK);
  fill_speed_pattern(buffer.data(), buffer.size());
  auto write_error = [&](const IoError& e) { return fail(write_failed_error(file_path, e)); };
  auto read_error = [&](const IoError& e) {
    return fail(path_io_error(Code::read_failed, file_path, e));
  };

  const std::int64_t t0 = platform.monotonic_nanos();
  {
    auto opened = platform.open_file(file_path, File::Mode::write_truncate,
                                     {.direct = true, .write_through = true});
    if (!opened) return write_error(opened.error());
    File& file = **opened;
    for (int pass = 0; pass < SPEED_TEST_PASSES; ++pass) {
      if (auto w = file.write_all(buffer.data(), buffer.size()); !w) return write_error(w.error());
    }
    // The sync lies inside the timed span, so the write speed covers data reaching the device and
    // not just the system's cache.
    if (auto s = file.sync(); !s) return write_error(s.error());
    // Where direct I/O was refused, the written pages are still cached: drop them so that the
    // read phase reads the device.
    file.drop_cache();
    if (auto c = file.close(); !c) return write_error(c.error());
  }
  const std::int64_t t1 = platform.monotonic_nanos();

  const std::int64_t t2 = platform.monotonic_nanos();
  // Set again inside the block below, before the read handle closes, so that closing it is not
  // counted as reading time.
  std::int64_t t3 = t2;
  {
    auto opened = platform.open_file(file_path, File::Mode::read, {.direct = true});
    if (!opened) return read_error(opened.error());
    File& file = **opened;
    for (int pass = 0; pass < SPEED_TEST_PASSES; ++pass) {
      auto n = file.read_full(buffer.data(), buffer.size());
      if (!n) return read_error(n.error());
      // A short read is an error because the rate below assumes that all the bytes were moved.
      if (*n != buffer.size()) return read_error(IoError::other("failed to fill whole buffer"));
    }
    t3 = platform.monotonic_nanos();
  }

  // Both rates hold only while SPEED_TEST_BYTES equals SPEED_TEST_PASSES times SPEED_TEST_CHUNK,
  // the amount each loop moves.
  const auto total = static_cast<double>(SPEED_TEST_BYTES);
  DriveSpeed speed;
  speed.read_bytes_per_sec = bytes_per_second(total, seconds_between(t2, t3));
  speed.write_bytes_per_sec = bytes_per_second(total, seconds_between(t0, t1));
  const std::int64_t now = platform.now_unix_nanos();
  // Whole seconds since 1970, or 0 when the clock stands at or before that moment.
  speed.measured_at = now > 0 ? now / NANOS_PER_SECOND : 0;
  return speed;
}

std::string drive_key_root(std::string_view root, PathSyntax syntax) {
  const char sep = syntax == PathSyntax::windows ? '\\' : '/';
  std::string out(root);
  while (!out.empty() && out.back() == sep) out.pop_back();
  if (syntax == PathSyntax::windows) return unicode_upper(out);
  // The POSIX root "/" is stripped to nothing and restored here, while "/mnt/data/" becomes
  // "/mnt/data" and an empty root stays empty. On Windows "d:\" becomes "D:".
  if (out.empty() && !root.empty()) return "/";
  return out;
}

std::string drive_speed_key(std::string_view key_root, std::uint64_t total_bytes,
                            PathSyntax syntax) {
  // The size tells apart drives that take turns under one root: "D:" with 1000 bytes gives
  // "D:|1000", and another disk of 2000 bytes there does not inherit its speed.
  std::string root =
      syntax == PathSyntax::windows ? unicode_upper(key_root) : std::string(key_root);
  return root + "|" + std::to_string(total_bytes);
}

Path speed_test_folder(platform::Platform& platform,
                       const std::vector<platform::VolumeMount>& volumes, std::string_view root,
                       const std::optional<std::string>& archive_dir, PathSyntax syntax) {
  // The candidates go from the most specific to the plainest: the archive folder, the POSIX cache
  // folder, the temporary folder, the root. Each of the first three must exist and lie on the
  // drive, or another disk would be measured.
  if (archive_dir && is_existing_folder(path_from_utf8(*archive_dir)) &&
      on_drive(platform, volumes, *archive_dir, root, syntax)) {
    return path_from_utf8(*archive_dir);
  }
  if (syntax == PathSyntax::posix) {
    if (auto cache = platform.cache_dir();
        cache && is_existing_folder(*cache) &&
        on_drive(platform, volumes, path_text(*cache), root, syntax)) {
      return *cache;
    }
  }
  // Tried for the system drive only. The on_drive test is still needed, since the temporary folder
  // may be set to another drive or, on POSIX, lie on a separate mount.
  if (ascii_equal_ignoring_case(drive_key_root(root, syntax), platform.system_drive())) {
    const Path temp = platform.temp_dir();
    if (is_existing_folder(temp) && on_drive(platform, volumes, path_text(temp), root, syntax)) {
      return temp;
    }
  }
  // The last resort is not checked; if the root cannot be written to, speed_test reports it as a
  // write error.
  return path_from_utf8(root);
}

Result<DriveSpeed> measure_drive(AppState& state, std::string_view root) {
  auto busy = BusyGuard::take(state.busy, BusyHolder::measuring);
  if (!busy) return fail(busy.error());
  platform::Platform& platform = state.platform;
  const std::vector<platform::VolumeMount> volumes = platform.list_volume_mounts();
  const platform::VolumeMount* volume = volume_of_root(platform, volumes, root);
  if (volume == nullptr) return fail(Code::folder_missing);
  const DriveInfo drive = drive_info(*volume);
  // Built from the volume's mount point and not from the argument, so that different spellings of
  // one root share a key.
  const std::string key_root = drive_key_root(drive.root);
  auto settings_file = settings_path(platform);
  if (!settings_file) return fail(settings_file.error());
  const Settings before = load_settings(platform, *settings_file);
  const Path folder = speed_test_folder(platform, volumes, drive.root, before.archive_dir);
  log::info(log::TARGET_LIB, "measuring drive " + key_root + " in " + path_text(folder));

  auto outcome =
      state.pools.run_blocking([&platform, folder] { return speed_test(platform, folder); });
  // Two layers of failure: the outer one means the pool could not deliver the job's result, the
  // inner one is speed_test's own error, passed on unchanged.
  if (!outcome) return fail(Message(Code::internal).with_detail_text("detail", outcome.error()));
  if (!*outcome) return fail(outcome->error());
  const DriveSpeed speed = **outcome;
  log::info(log::TARGET_LIB,
            "drive " + key_root + ": read " + std::to_string(speed.read_bytes_per_sec / 1'000'000) +
                " MB/s, write " + std::to_string(speed.write_bytes_per_sec / 1'000'000) + " MB/s");

  // Read anew under the lock: what other commands saved during the test survives.
  auto saved = update_settings(platform, [&](Settings& settings) {
    // A new measurement replaces the earlier one under the same key.
    settings.drive_speeds.insert_or_assign(drive_speed_key(key_root, drive.total_bytes), speed);
  });
  if (!saved) return fail(saved.error());
  return speed;
}

std::optional<std::pair<std::string, DriveSpeed>> next_stored_drive_speed(
    const std::map<std::string, DriveSpeed>& speeds, const platform::VolumeMount& volume,
    PathSyntax syntax) {
  const std::string root = drive_root_text(&volume, path_text(volume.mount_point), syntax);
  std::string key_root = drive_key_root(root, syntax);
  auto found = speeds.find(drive_speed_key(key_root, volume.total_bytes, syntax));
  // A drive never measured, or one whose total size has changed since, has no entry.
  if (found == speeds.end()) return std::nullopt;
  return std::make_pair(std::move(key_root), found->second);
}

json::Json stored_drive_speeds(const std::map<std::string, DriveSpeed>& speeds,
                               const std::vector<platform::VolumeMount>& volumes,
                               PathSyntax syntax) {
  // Ascending byte order; of equal key roots the later volume wins.
  std::map<std::string, DriveSpeed> found;
  for (const platform::VolumeMount& v : volumes) {
    if (auto pair = next_stored_drive_speed(speeds, v, syntax)) {
      found.insert_or_assign(std::move(pair->first), pair->second);
    }
  }
  json::Json out = json::Json::object();
  // The answer is keyed by the root alone, without the size, so two volumes with one key root
  // share a single entry.
  for (const auto& [key, speed] : found) out[key] = write_drive_speed(speed);
  return out;
}

Result<json::Json> drive_speeds(platform::Platform& platform) {
  auto settings_file = settings_path(platform);
  if (!settings_file) return fail(settings_file.error());
  const Settings settings = load_settings(platform, *settings_file);
  // Speeds of drives that are not listed now stay in the settings but are left out of the answer.
  return stored_drive_speeds(settings.drive_speeds, platform.list_volume_mounts());
}

}  // namespace ivra
