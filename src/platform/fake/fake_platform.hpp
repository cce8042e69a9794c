// A platform whose answers a test sets: folders under a temporary home, a clock that stands
// still, and lists of processes and volumes. Its disk is the system's, each step of which a test
// may fail.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>

#include "platform/platform.hpp"

namespace ivra::platform {

// A step on the disk, as the fake asks its test whether to fail it.
enum class DiskStep {
  open_for_writing,  // File::Mode write_truncate, write_new or append
  write,             // File::write_all
  flush_file,        // File::sync
  flush_folder,      // sync_directory
  flush_volume,      // VolumeFlush::flush
  create_folder,     // create_directory, create_directories
  rename,            // rename_replacing, asked with the source
  remove,            // remove, remove_all, remove_tree_parallel
  set_time,          // set_modified_unix_nanos
};

class FakePlatform : public SystemDisk {
 public:
  explicit FakePlatform(Path home_dir) : home(std::move(home_dir)) {}

  Path home;
  bool folders_resolve = true;
  std::int64_t unix_nanos = 1'772'356'502'000'000'000;  // 2026-03-01 09:15:02 UTC
  std::int64_t monotonic = 0;
  std::vector<ProcessEntry> processes;
  std::vector<VolumeMount> volumes;
  // Mounts that are no volumes (a tmpfs, a network share), mount points with a trailing "/".
  std::vector<Path> unlisted_mounts;
  std::string system_drive_text = "/";
  std::vector<Path> steam_candidates;  // empty: home/.steam/steam
  Path executable;
  bool autostart = false;
  std::vector<std::pair<Path, std::vector<std::string>>> spawned;
  bool spawn_fails = false;

  tl::expected<Path, IoError> app_data_dir() override;
  tl::expected<Path, IoError> log_dir() override;
  tl::expected<Path, IoError> cache_dir() override;
  Path temp_dir() override { return home / "tmp"; }
  std::vector<Path> steam_root_candidates() override;
  tl::expected<Path, IoError> executable_path() override;
  std::string system_drive() override { return system_drive_text; }
  std::int64_t now_unix_nanos() override { return unix_nanos; }
  std::int64_t monotonic_nanos() override { return monotonic; }
  std::vector<ProcessEntry> list_processes(bool) override {
    std::lock_guard lock(mutex_);
    return processes;
  }
  // Changes the process list while an operation may be reading it.
  void set_processes(std::vector<ProcessEntry> list) {
    std::lock_guard lock(mutex_);
    processes = std::move(list);
  }
  tl::expected<void, IoError> spawn_detached(const Path& program,
                                             const std::vector<std::string>& args) override;
  std::vector<VolumeMount> list_volume_mounts() override { return volumes; }
  // Records the entry and its mode and sets it (a link is never followed), unless told to fail.
  tl::expected<void, IoError> set_permissions(const Path& entry, std::uint32_t mode) override;
  std::vector<std::pair<Path, std::uint32_t>> permissions_set;
  bool set_permissions_fails = false;
  // Called with the entry after each success (what another program might do meanwhile).
  std::function<void(const Path&)> after_set_permissions;
  // Locks live in memory: a file in `locks_held_elsewhere` is another process's; a lock of
  // this fake excludes a second one on the same file until it is released.
  tl::expected<std::unique_ptr<ProcessLock>, IoError> try_lock_file(const Path& file) override;
  std::set<Path> locks_held_elsewhere;
  // Waits while a lock of this fake holds the file; a file in `locks_held_elsewhere` is
  // refused with EDEADLK instead, as nothing would ever release it.
  tl::expected<std::unique_ptr<ProcessLock>, IoError> lock_file(const Path& file) override;
  bool locking_fails = false;
  // Called with the file each time a lock is taken (the moment another process might act).
  std::function<void(const Path&)> on_lock;
  bool holds_lock(const Path& file);
  // By text, without the file system: the longest mount point of `volumes` and
  // `unlisted_mounts` that holds the path (lexically normalised) taken as a folder.
  std::optional<Path> mount_point_of(const Path& path) override;

  // Asked, one call at a time (so it takes no disk step of this fake itself), before each disk
  // step with the path it acts on (the file's own path for a write or a flush of an open file):
  // true fails the step with EIO, leaving the disk as it was. Every step is done by the system
  // otherwise.
  std::function<bool(DiskStep, const Path&)> disk_fails;
  // Every volume flush says it does not cover the writes, as on a file system without one.
  bool no_volume_flush = false;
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
  // Whether the test's hook fails this step (false without a hook).
  bool fails(DiskStep step, const Path& path);

  tl::expected<bool, IoError> start_at_login_enabled() override { return autostart; }
  tl::expected<void, IoError> set_start_at_login(bool on) override {
    autostart = on;
    return {};
  }

 private:
  class Lock;
  std::mutex mutex_;
  std::mutex disk_mutex_;
  std::condition_variable released_;
  std::set<Path> held_;
};

}  // namespace ivra::platform
