// What the core asks of the operating system. The core includes only this header; the
// implementations live in linux/ (and later windows/), and tests inject a fake.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <tl/expected.hpp>

#include "base/io_error.hpp"
#include "platform/file.hpp"

namespace ivra::platform {

enum class DriveKind { ssd, hdd, unknown };

// One mount path of one disk volume. A volume mounted under several paths gives one entry per path.
struct VolumeMount {
  Path mount_point;  // with its trailing separator
  std::string label;
  DriveKind kind = DriveKind::unknown;
  bool removable = false;
  bool read_only = false;
  std::uint64_t total_bytes = 0;  // 0 when the size query failed
  std::uint64_t free_bytes = 0;   // bytes the user can write; 0 when the size query failed
};

struct ProcessEntry {
  std::string name;         // the process name as the system reports it
  std::optional<Path> exe;  // executable path, when it can be read
  std::optional<Path> cwd;  // working folder, when it can be read
  // Runs as the current user (its real user id is ours). A process of another account on the
  // same machine is no Steam of ours.
  bool current_user = true;
};

// A lock that the system releases when the process holding it ends, however it ends.
// Released when destroyed.
class ProcessLock {
 public:
  virtual ~ProcessLock() = default;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Per-user folders. Failure: an IoError with the text "unknown path" when the folder cannot be
  // resolved (no usable home folder, no known folder).
  // The application-data folder holds settings.json, journal.db and the profile pictures.
  virtual tl::expected<Path, IoError> app_data_dir() = 0;
  // The folder of ivra.log.
  virtual tl::expected<Path, IoError> log_dir() = 0;
  // The per-user cache folder (speed-test placement).
  virtual tl::expected<Path, IoError> cache_dir() = 0;
  // Where the system keeps temporary files on the root volume.
  virtual Path temp_dir() = 0;
  // Candidate Steam folders in the order they are tried.
  virtual std::vector<Path> steam_root_candidates() = 0;
  // The program file as found at start (an update may have replaced it since).
  virtual tl::expected<Path, IoError> executable_path() = 0;
  // The text that names the system drive ("C:" on Windows, "/" on POSIX systems).
  virtual std::string system_drive() = 0;

  // Clocks.
  virtual std::int64_t now_unix_nanos() = 0;   // the precise system clock
  virtual std::int64_t monotonic_nanos() = 0;  // for measuring durations

  // Processes. `with_paths` asks for executable and working-folder paths too (slower).
  virtual std::vector<ProcessEntry> list_processes(bool with_paths) = 0;
  // Starts a program detached: not waited for, no zombie left behind.
  virtual tl::expected<void, IoError> spawn_detached(const Path& program,
                                                     const std::vector<std::string>& args) = 0;

  // Disk volumes, read afresh on every call.
  virtual std::vector<VolumeMount> list_volume_mounts() = 0;
  // The mount point, with its trailing separator, of the mounted file system of any kind that
  // really holds `path`, its links resolved. A path that does not exist is held by the file
  // system mounted at its nearest existing folder only when that folder is the mount point
  // itself: below a plain folder it may as well belong to a drive that is not plugged in, whose
  // empty mount point that folder is. Absent then, and for a relative or empty path.
  virtual std::optional<Path> mount_point_of(const Path& path) = 0;

  // Gives a regular file or a folder itself (a link is never followed) the permission bits
  // `mode` & 0777. One that has them already is left alone, and so is one on a file system
  // that keeps no modes and refuses the change, unless execute bits were asked for and it
  // shows none: an archive's programs must still run, on any drive.
  virtual tl::expected<void, IoError> set_permissions(const Path& entry, std::uint32_t mode) = 0;

  // Takes the lock of `file` (created when missing; its folder must exist) without waiting:
  // the lock, or nullptr while another holder has it, be it another process or another lock
  // of this one on the same file.
  virtual tl::expected<std::unique_ptr<ProcessLock>, IoError> try_lock_file(const Path& file) = 0;
  // The same lock, waiting for as long as another holder has it.
  virtual tl::expected<std::unique_ptr<ProcessLock>, IoError> lock_file(const Path& file) = 0;

  // Start at login (the launch argument "--hidden" is part of the entry).
  virtual tl::expected<bool, IoError> start_at_login_enabled() = 0;
  virtual tl::expected<void, IoError> set_start_at_login(bool on) = 0;

  // The disk. Every step of the core that writes, flushes, renames or removes goes through
  // these, and so does every open of a file, so that a test's platform can fail any of them;
  // metadata, listings and walks are read through file.hpp directly. The contracts are those of
  // file.hpp's functions of the same names.
  virtual tl::expected<std::unique_ptr<File>, IoError> open_file(const Path& path, File::Mode mode,
                                                                 File::Options options) = 0;
  virtual tl::expected<File::Timed, IoError> open_regular_timed(const Path& path) = 0;
  virtual tl::expected<std::unique_ptr<VolumeFlush>, IoError> open_volume_flush(
      const Path& folder) = 0;
  // Creates one folder, whose parent must exist: true when it was made, false when a folder
  // stood there already (anything else there fails with EEXIST).
  virtual tl::expected<bool, IoError> create_directory(const Path& path) = 0;
  // Creates the folder and its missing parents.
  virtual tl::expected<void, IoError> create_directories(const Path& path) = 0;
  // Removes a file, a link itself or an empty folder: true when it was there, false when
  // nothing was.
  virtual tl::expected<bool, IoError> remove(const Path& path) = 0;
  // Removes the path with everything below it on this thread; a link is removed itself, never
  // followed. Nothing there is no error.
  virtual tl::expected<void, IoError> remove_all(const Path& path) = 0;
  virtual tl::expected<void, IoError> remove_tree_parallel(
      const Path& dir, unsigned workers, const std::function<void(std::uint64_t)>& removed) = 0;
  virtual tl::expected<void, IoError> rename_replacing(const Path& from, const Path& to) = 0;
  virtual tl::expected<void, IoError> sync_directory(const Path& path) = 0;
  virtual tl::expected<void, IoError> set_modified_unix_nanos(const Path& path,
                                                              std::int64_t nanos) = 0;
};

// The disk steps of Platform by this system's own calls (file.hpp's and std::filesystem's),
// which the real platforms are and the fake builds on.
class SystemDisk : public Platform {
 public:
  tl::expected<std::unique_ptr<File>, IoError> open_file(const Path& path, File::Mode mode,
                                                         File::Options options) override;
  tl::expected<File::Timed, IoError> open_regular_timed(const Path& path) override;
  tl::expected<std::unique_ptr<VolumeFlush>, IoError> open_volume_flush(
      const Path& folder) override;
  tl::expected<bool, IoError> create_directory(const Path& path) override;
  tl::expected<void, IoError> create_directories(const Path& path) override;
  tl::expected<bool, IoError> remove(const Path& path) override;
  tl::expected<void, IoError> remove_all(const Path& path) override;
  tl::expected<void, IoError> remove_tree_parallel(
      const Path& dir, unsigned workers,
      const std::function<void(std::uint64_t)>& removed) override;
  tl::expected<void, IoError> rename_replacing(const Path& from, const Path& to) override;
  tl::expected<void, IoError> sync_directory(const Path& path) override;
  tl::expected<void, IoError> set_modified_unix_nanos(const Path& path,
                                                      std::int64_t nanos) override;
};

// The real platform of this build.
Platform& system_platform();

}  // namespace ivra::platform
