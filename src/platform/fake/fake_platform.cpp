/*
 * Plays the system for tests: folders, mounts and started programs come from plain fields, while
 * disk work goes on to SystemDisk unless a failure is requested. Operations such as
 * rename_replacing ask `fails` first, and opened files and volume flushes are wrapped so that
 * later writes and flushes ask it too. An injected failure comes before the real operation, which
 * is then not run. Locks are entries in held_, guarded by mutex_ and removed when their Lock
 * object is destroyed; no system lock is taken for them.
 */
#include "platform/fake/fake_platform.hpp"

#include <cerrno>
#include <filesystem>

#include "base/path_utf8.hpp"

namespace ivra::platform {

// folders_resolve is one switch for this, log_dir and cache_dir. The path is only composed; no
// folder is created.
tl::expected<Path, IoError> FakePlatform::app_data_dir() {
  if (!folders_resolve) return tl::unexpected(IoError::other("unknown path"));
  return home / ".config/app.ivra.desktop";
}

tl::expected<Path, IoError> FakePlatform::log_dir() {
  if (!folders_resolve) return tl::unexpected(IoError::other("unknown path"));
  return home / ".local/state/app.ivra.desktop/logs";
}

tl::expected<Path, IoError> FakePlatform::cache_dir() {
  if (!folders_resolve) return tl::unexpected(IoError::other("unknown path"));
  return home / ".cache";
}

// An empty list means the default candidate, not none. Nothing is checked here: find_steam_root
// skips a candidate that is not an existing folder.
std::vector<Path> FakePlatform::steam_root_candidates() {
  if (!steam_candidates.empty()) return steam_candidates;
  return {home / ".steam" / "steam"};  // one separator throughout, on Windows too
}

tl::expected<Path, IoError> FakePlatform::executable_path() {
  if (executable.empty()) return tl::unexpected(IoError::from_errno(ENOENT));
  return executable;
}

namespace {

// The text of a path with "/" for every separator, so that a POSIX-style mount point of a test
// ("/mnt/games/") matches on Windows too, where "\\" separates as well.
std::string slashed(const Path& path) {
  std::string text = path_to_utf8(path);
  // Where "/" is the preferred separator, a backslash is an ordinary character of a name and must
  // stay.
  if constexpr (Path::preferred_separator != '/') {
    for (char& c : text) {
      if (c == static_cast<char>(Path::preferred_separator)) c = '/';
    }
  }
  return text;
}

}  // namespace

std::optional<Path> FakePlatform::mount_point_of(const Path& path) {
  // A path from the root ("/mnt/games") counts on Windows too, as the tests' mounts are such.
  if (!path.has_root_directory()) return std::nullopt;
  // The added "/" lets a mount point match itself: "/mnt/games" becomes "/mnt/games/". Matching is
  // by plain text, so mounts are to be given with their final "/", which keeps "/mnt/games/" from
  // matching "/mnt/games2".
  std::string folder = slashed(path.lexically_normal());
  if (folder.back() != '/') folder.push_back('/');
  std::optional<Path> best;
  auto consider = [&](const Path& mount) {
    const std::string text = slashed(mount);
    if (!folder.starts_with(text)) return;
    // The longest match is the innermost mount: for "/mnt/games/a", "/mnt/games/" with 11
    // characters wins over "/" with one. On a tie the later one wins, so unlisted_mounts goes
    // before volumes.
    if (!best || text.size() >= slashed(*best).size()) best = mount;
  };
  for (const VolumeMount& v : volumes) consider(v.mount_point);
  for (const Path& m : unlisted_mounts) consider(m);
  return best;
}

tl::expected<void, IoError> FakePlatform::spawn_detached(const Path& program,
                                                         const std::vector<std::string>& args) {
  // Nothing is started. A failed attempt leaves no record in `spawned`.
  if (spawn_fails) return tl::unexpected(IoError::from_errno(ENOENT));
  spawned.emplace_back(program, args);
  return {};
}

tl::expected<void, IoError> FakePlatform::set_permissions(const Path& entry, std::uint32_t mode) {
  {
    std::lock_guard lock(mutex_);
    // Recorded before the failure test, so refused attempts are listed too, with the mode as it
    // was passed.
    permissions_set.emplace_back(entry, mode);
    if (set_permissions_fails) return tl::unexpected(IoError::from_errno(EPERM));
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  // Looks at the entry itself without following a link. fs::permissions below would follow it and
  // change the target, so links are refused first.
  const fs::file_status st = fs::symlink_status(entry, ec);
  if (ec) return tl::unexpected(IoError::from_code(ec));
  if (fs::is_symlink(st)) return tl::unexpected(IoError::from_errno(ELOOP));
  // Only the nine permission bits are applied and the old ones are replaced: 04755 sets 0755.
  fs::permissions(entry, static_cast<fs::perms>(mode & 0777), fs::perm_options::replace, ec);
  if (ec) return tl::unexpected(IoError::from_code(ec));
  // Runs without mutex_ held, so the hook may call methods that take it, such as holds_lock.
  if (after_set_permissions) after_set_permissions(entry);
  return {};
}

// Owns one entry of held_ for as long as it lives. It keeps a reference to the platform, so it
// must be destroyed before the platform is.
class FakePlatform::Lock : public ProcessLock {
 public:
  Lock(FakePlatform& owner, Path file) : owner_(owner), file_(std::move(file)) {}
  ~Lock() override {
    {
      std::lock_guard lock(owner_.mutex_);
      owner_.held_.erase(file_);
    }
    // Wakes all waiters because they may want different files; waking just one could pick a thread
    // whose file is still held.
    owner_.released_.notify_all();
  }

 private:
  FakePlatform& owner_;
  Path file_;
};

tl::expected<std::unique_ptr<ProcessLock>, IoError> FakePlatform::try_lock_file(const Path& file) {
  {
    std::lock_guard lock(mutex_);
    if (locking_fails) return tl::unexpected(IoError::from_errno(EACCES));
    // The test and the taking are one step under the mutex, so two threads cannot both get the
    // file. A busy file is no error: the caller gets a null pointer.
    if (locks_held_elsewhere.count(file) != 0 || !held_.insert(file).second) {
      return std::unique_ptr<ProcessLock>();
    }
  }
  // The file is already in held_ here, so holds_lock answers true inside the hook.
  if (on_lock) on_lock(file);
  return std::make_unique<Lock>(*this, file);
}

tl::expected<std::unique_ptr<ProcessLock>, IoError> FakePlatform::lock_file(const Path& file) {
  {
    std::unique_lock lock(mutex_);
    if (locking_fails) return tl::unexpected(IoError::from_errno(EACCES));
    // No Lock object here will ever release such a file, so waiting for it would never end.
    if (locks_held_elsewhere.count(file) != 0) return tl::unexpected(IoError::from_errno(EDEADLK));
    // Waiting gives up the mutex, so a Lock can remove its entry. When several threads wake for
    // one file, the first inserts it and the others wait again. The calling thread must not hold
    // the file already.
    released_.wait(lock, [&] { return held_.count(file) == 0; });
    held_.insert(file);
  }
  if (on_lock) on_lock(file);
  return std::make_unique<Lock>(*this, file);
}

// The test's function runs under disk_mutex_, so calls from several threads reach it one at a time
// and it can keep a count. When it is not set, nothing fails.
bool FakePlatform::fails(DiskStep step, const Path& path) {
  std::lock_guard lock(disk_mutex_);
  return disk_fails && disk_fails(step, path);
}

namespace {

IoError injected() {
  return IoError::from_errno(EIO);
}

// A file of the system whose writes and flushes the test may fail by the file's path.
class FaultyFile final : public File {
 public:
  // The path stays the one given at opening; after a rename the test's function still sees the old
  // one.
  FaultyFile(FakePlatform& owner, std::unique_ptr<File> file, Path path)
      : owner_(owner), file_(std::move(file)), path_(std::move(path)) {}

  bool is_direct() const override { return file_->is_direct(); }
  tl::expected<std::size_t, IoError> read(void* buffer, std::size_t size) override {
    return file_->read(buffer, size);
  }
  tl::expected<void, IoError> write_all(const void* buffer, std::size_t size) override {
    // Asked on each call, so a test can let the first write through and fail the second. A failed
    // call writes nothing, not even a part.
    if (owner_.fails(DiskStep::write, path_)) return tl::unexpected(injected());
    return file_->write_all(buffer, size);
  }
  tl::expected<void, IoError> seek(std::uint64_t offset) override { return file_->seek(offset); }
  tl::expected<void, IoError> sync() override {
    if (owner_.fails(DiskStep::flush_file, path_)) return tl::unexpected(injected());
    return file_->sync();
  }
  void drop_cache() override { file_->drop_cache(); }
  void start_writeback(std::uint64_t offset, std::uint64_t length) override {
    file_->start_writeback(offset, length);
  }
  void start_readahead() override { file_->start_readahead(); }
  tl::expected<std::int64_t, IoError> modified_unix_nanos() override {
    return file_->modified_unix_nanos();
  }
  tl::expected<std::uint64_t, IoError> size() override { return file_->size(); }
  tl::expected<void, IoError> close() override { return file_->close(); }

 private:
  FakePlatform& owner_;
  std::unique_ptr<File> file_;
  Path path_;
};

class FaultyVolumeFlush final : public VolumeFlush {
 public:
  FaultyVolumeFlush(FakePlatform& owner, std::unique_ptr<VolumeFlush> flush, Path folder,
                    bool covers)
      : owner_(owner), flush_(std::move(flush)), folder_(std::move(folder)), covers_(covers) {}
  bool covers_writes() const override { return covers_; }
  tl::expected<void, IoError> flush() override {
    if (owner_.fails(DiskStep::flush_volume, folder_)) return tl::unexpected(injected());
    return flush_->flush();
  }

 private:
  FakePlatform& owner_;
  std::unique_ptr<VolumeFlush> flush_;
  Path folder_;
  bool covers_;
};

bool opens_for_writing(File::Mode mode) {
  return mode == File::Mode::write_truncate || mode == File::Mode::write_new ||
         mode == File::Mode::append;
}

}  // namespace

tl::expected<std::unique_ptr<File>, IoError> FakePlatform::open_file(const Path& path,
                                                                     File::Mode mode,
                                                                     File::Options options) {
  // Asked before the real opening, so a failed write_truncate leaves the old content in place and
  // a failed write_new creates no file.
  if (opens_for_writing(mode) && fails(DiskStep::open_for_writing, path)) {
    return tl::unexpected(injected());
  }
  auto file = SystemDisk::open_file(path, mode, options);
  if (!file) return file;
  return std::make_unique<FaultyFile>(*this, std::move(*file), path);
}

tl::expected<File::Timed, IoError> FakePlatform::open_regular_timed(const Path& path) {
  auto opened = SystemDisk::open_regular_timed(path);
  if (!opened) return opened;
  // Opening for reading is not a step that can be failed; only the file in the result is replaced
  // by its wrapper.
  opened->file = std::make_unique<FaultyFile>(*this, std::move(opened->file), path);
  return opened;
}

tl::expected<std::unique_ptr<VolumeFlush>, IoError> FakePlatform::open_volume_flush(
    const Path& folder) {
  auto flush = SystemDisk::open_volume_flush(folder);
  if (!flush) return flush;
  // Must be read before the flush is moved into the wrapper, which leaves the pointer null.
  // no_volume_flush can take the coverage away but never grant it.
  const bool covers = !no_volume_flush && (*flush)->covers_writes();
  return std::make_unique<FaultyVolumeFlush>(*this, std::move(*flush), folder, covers);
}

tl::expected<bool, IoError> FakePlatform::create_directory(const Path& path) {
  if (fails(DiskStep::create_folder, path)) return tl::unexpected(injected());
  return SystemDisk::create_directory(path);
}

tl::expected<void, IoError> FakePlatform::create_directories(const Path& path) {
  // Asks once with the whole path, not for each missing parent.
  if (fails(DiskStep::create_folder, path)) return tl::unexpected(injected());
  return SystemDisk::create_directories(path);
}

tl::expected<bool, IoError> FakePlatform::remove(const Path& path) {
  if (fails(DiskStep::remove, path)) return tl::unexpected(injected());
  return SystemDisk::remove(path);
}

tl::expected<void, IoError> FakePlatform::remove_all(const Path& path) {
  if (fails(DiskStep::remove, path)) return tl::unexpected(injected());
  return SystemDisk::remove_all(path);
}

tl::expected<void, IoError> FakePlatform::remove_tree_parallel(
    const Path& dir, unsigned workers, const std::function<void(std::uint64_t)>& removed) {
  if (fails(DiskStep::remove, dir)) return tl::unexpected(injected());
  return SystemDisk::remove_tree_parallel(dir, workers, removed);
}

tl::expected<void, IoError> FakePlatform::rename_replacing(const Path& from, const Path& to) {
  // The step is known by the source path; a test that wants to protect `to` must name `from`.
  if (fails(DiskStep::rename, from)) return tl::unexpected(injected());
  return SystemDisk::rename_replacing(from, to);
}

tl::expected<void, IoError> FakePlatform::sync_directory(const Path& path) {
  if (fails(DiskStep::flush_folder, path)) return tl::unexpected(injected());
  return SystemDisk::sync_directory(path);
}

tl::expected<void, IoError> FakePlatform::set_modified_unix_nanos(const Path& path,
                                                                  std::int64_t nanos) {
  if (fails(DiskStep::set_time, path)) return tl::unexpected(injected());
  return SystemDisk::set_modified_unix_nanos(path, nanos);
}

// Counts only locks taken through this object; files in locks_held_elsewhere give false.
bool FakePlatform::holds_lock(const Path& file) {
  std::lock_guard lock(mutex_);
  return held_.count(file) != 0;
}

}  // namespace ivra::platform
