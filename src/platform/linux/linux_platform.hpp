// The platform of a Linux desktop: XDG folders, /proc, mountinfo and sysfs.
#pragma once

#include "platform/platform.hpp"

namespace ivra::platform {

class LinuxPlatform : public SystemDisk {
 public:
  LinuxPlatform();

  tl::expected<Path, IoError> app_data_dir() override;
  tl::expected<Path, IoError> log_dir() override;
  tl::expected<Path, IoError> cache_dir() override;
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

  tl::expected<void, IoError> set_permissions(const Path& entry, std::uint32_t mode) override;
  tl::expected<std::unique_ptr<ProcessLock>, IoError> try_lock_file(const Path& file) override;
  tl::expected<std::unique_ptr<ProcessLock>, IoError> lock_file(const Path& file) override;

  tl::expected<bool, IoError> start_at_login_enabled() override;
  tl::expected<void, IoError> set_start_at_login(bool on) override;

 private:
  // Read once: once an update has renamed a new file over the program, /proc/self/exe names the
  // old one as deleted, while this path (the uninstaller's folder, the autostart entry's
  // program) names the new one.
  tl::expected<Path, IoError> executable_;
};

// The XDG folders, from the environment (so tests point them at a temporary home).
// `variable` is the XDG variable, `fallback` the folder below HOME used when it is unset.
tl::expected<Path, IoError> xdg_dir(const char* variable, const char* fallback);
tl::expected<Path, IoError> home_dir();

}  // namespace ivra::platform
