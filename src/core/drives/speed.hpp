// The drive speed test: 128 MiB written and read back past the system cache, and the speeds
// stored in the settings under a key that names the volume and its capacity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/message.hpp"
#include "core/app.hpp"
#include "core/path_text.hpp"
#include "core/settings.hpp"
#include "platform/platform.hpp"

namespace ivra {

inline constexpr std::string_view SPEED_TEST_FILE_NAME = ".ivra-speedtest.tmp";
inline constexpr std::size_t SPEED_TEST_CHUNK = 8 * 1024 * 1024;
inline constexpr int SPEED_TEST_PASSES = 16;
inline constexpr std::uint64_t SPEED_TEST_BYTES =
    static_cast<std::uint64_t>(SPEED_TEST_CHUNK) * SPEED_TEST_PASSES;
inline constexpr std::uint32_t SPEED_PATTERN_MULTIPLIER = 0x9E3779B1u;
inline constexpr double MIN_ELAPSED_SECONDS = 0.000001;

// Byte i is the low byte of (i × SPEED_PATTERN_MULTIPLIER mod 2^32) rotated left by 7 bits.
void fill_speed_pattern(std::byte* buffer, std::size_t size);

// Bytes per second for `bytes` moved in `seconds` (at least MIN_ELAPSED_SECONDS), truncated
// toward zero and saturated to the unsigned 64-bit range (negative or undefined gives 0).
std::uint64_t bytes_per_second(double bytes, double seconds);
std::uint64_t saturating_u64(double value);

// Writes and reads back the test file in `folder`; the file is deleted on every outcome.
// `write_failed` or `read_failed` {path, detail}.
Result<DriveSpeed> speed_test(platform::Platform& platform, const Path& folder);

// The key root of a drive root text. Windows: every trailing "\" removed, upper-cased.
// POSIX: every trailing "/" removed ("/" stays "/"), the text otherwise unchanged.
std::string drive_key_root(std::string_view root, PathSyntax syntax = NATIVE_SYNTAX);
// "{key root}|{total bytes}"; Windows upper-cases the key root.
std::string drive_speed_key(std::string_view key_root, std::uint64_t total_bytes,
                            PathSyntax syntax = NATIVE_SYNTAX);

// Where the drive whose mount point is `root` is measured: the archive folder when it lies on
// that volume; the cache folder when it does (POSIX); the temporary folder for the system drive
// when it lies on it; else the drive's root.
Path speed_test_folder(platform::Platform& platform,
                       const std::vector<platform::VolumeMount>& volumes, std::string_view root,
                       const std::optional<std::string>& archive_dir,
                       PathSyntax syntax = NATIVE_SYNTAX);

// The measurement of the drive that `root` names (`volume_of_root`; `folder_missing` when it
// names no listed volume): takes `Busy`, runs the test on the blocking pool and stores the
// result.
Result<DriveSpeed> measure_drive(AppState& state, std::string_view root);

// One step of the walk over the volume list: the key root and stored speed of `volume`, when
// one is stored under its key.
std::optional<std::pair<std::string, DriveSpeed>> next_stored_drive_speed(
    const std::map<std::string, DriveSpeed>& speeds, const platform::VolumeMount& volume,
    PathSyntax syntax = NATIVE_SYNTAX);

// The stored speeds of the volumes connected now, keyed by key root in ascending byte order.
json::Json stored_drive_speeds(const std::map<std::string, DriveSpeed>& speeds,
                               const std::vector<platform::VolumeMount>& volumes,
                               PathSyntax syntax = NATIVE_SYNTAX);
// The answer of `drive_speeds`.
Result<json::Json> drive_speeds(platform::Platform& platform);

}  // namespace ivra
