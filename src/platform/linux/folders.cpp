/*
 * Resolves the user's folders, the program's own path and the two clocks for LinuxPlatform. The
 * config, log and cache folders go through xdg_dir, which needs home_dir only for its fallback,
 * and an error from there is passed up unchanged. Folder paths are only composed, neither created
 * nor checked for existence, and the environment is read again on each call.
 */
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "ivra_config.hpp"
#include "platform/linux/linux_platform.hpp"

namespace ivra::platform {

namespace {
constexpr const char* UNKNOWN_PATH = "unknown path";
}

tl::expected<Path, IoError> home_dir() {
  const char* home = std::getenv("HOME");
  // Unset, empty and relative values all fail here, so a returned path is absolute.
  if (home == nullptr || home[0] != '/') return tl::unexpected(IoError::other(UNKNOWN_PATH));
  return Path(home);
}

tl::expected<Path, IoError> xdg_dir(const char* variable, const char* fallback) {
  // A relative value is invalid by the XDG rules and is ignored.
  const char* value = std::getenv(variable);
  // An absolute value wins without HOME being read. With HOME=/home/u and XDG_CACHE_HOME unset,
  // ".cache" gives /home/u/.cache.
  if (value != nullptr && value[0] == '/') return Path(value);
  auto home = home_dir();
  if (!home) return home;
  return *home / fallback;
}

tl::expected<Path, IoError> LinuxPlatform::app_data_dir() {
  auto base = xdg_dir("XDG_CONFIG_HOME", ".config");
  if (!base) return base;
  return *base / std::string(config::IDENTIFIER);
}

tl::expected<Path, IoError> LinuxPlatform::log_dir() {
  auto base = xdg_dir("XDG_STATE_HOME", ".local/state");
  if (!base) return base;
  return *base / std::string(config::IDENTIFIER) / "logs";
}

tl::expected<Path, IoError> LinuxPlatform::cache_dir() {
  return xdg_dir("XDG_CACHE_HOME", ".cache");
}

Path LinuxPlatform::temp_dir() {
  return "/var/tmp";
}

std::vector<Path> LinuxPlatform::steam_root_candidates() {
  std::vector<Path> out;
  auto home = home_dir();
  if (home) out.push_back(*home / ".steam/steam");
  // Outside the HOME checks because an absolute XDG_DATA_HOME still yields a candidate when HOME
  // is unusable.
  if (auto data = xdg_dir("XDG_DATA_HOME", ".local/share")) out.push_back(*data / "Steam");
  if (home) {
    out.push_back(*home / ".var/app/com.valvesoftware.Steam/.local/share/Steam");
    out.push_back(*home / "snap/steam/common/.local/share/Steam");
  }
  return out;
}

namespace {
tl::expected<Path, IoError> read_executable_path() {
  std::error_code ec;
  // The error_code overload reports failure without throwing, so the constructor stores the error
  // and executable_path() returns it on each call.
  Path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return tl::unexpected(IoError::from_code(ec));
  return p;
}
}  // namespace

LinuxPlatform::LinuxPlatform() : executable_(read_executable_path()) {}

tl::expected<Path, IoError> LinuxPlatform::executable_path() {
  return executable_;
}

std::string LinuxPlatform::system_drive() {
  return "/";
}

std::int64_t LinuxPlatform::now_unix_nanos() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Only differences between two readings mean anything; the starting point is unrelated to
// now_unix_nanos().
std::int64_t LinuxPlatform::monotonic_nanos() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

Platform& system_platform() {
  static LinuxPlatform platform;
  return platform;
}

}  // namespace ivra::platform
