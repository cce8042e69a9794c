#include "platform/fake/fake_platform.hpp"

#include <cerrno>
#include <filesystem>

#include "base/path_utf8.hpp"

namespace ivra::platform {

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
  std::string folder = slashed(path.lexically_normal());
  if (folder.back() != '/') folder.push_back('/');
  std::optional<Path> best;
  auto consider = [&](const Path& mount) {
    const std::string text = slashed(mount);
    if (!folder.starts_with(text)) return;
    if (!best || text.size() >= slashed(*best).size()) best = mount;
  };
  for (const VolumeMount& v : volumes) consider(v.mount_point);
  for (const Path& m : unlisted_mounts) consider(m);
  return best;
}

tl::expected<void, IoError> FakePlatform::spawn_detached(const Path& program,
                                                         const std::vector<std::string>& args) {
  if (spawn_fails) return tl::unexpected(IoError::from_errno(ENOENT));
  spawned.emplace_back(program, args);
  return {};
}

tl::expected<void, IoError> FakePlatform::set_permissions(const Path& entry, std::uint32_t mode) {
  {
    std::lock_guard lock(mutex_);
    permissions_set.emplace_back(entry, mode);
    if (set_permissions_fails) return tl::unexpected(IoError::from_errno(EPERM));
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(entry, ec);
  if (ec) return tl::unexpected(IoError::from_code(ec));
  if (fs::is_symlink(st)) return tl::unexpected(IoError::from_errno(ELOOP));
  fs::permissions(entry, static_cast<fs::perms>(mode & 0777), fs::perm_options::replace, ec);
  if (ec) return tl::unexpected(IoError::from_code(ec));
  if (after_set_permissions) after_set_permissions(entry);
  return {};
}

class FakePlatform::Lock : public ProcessLock {
 public:
  Lock(FakePlatform& owner, Path file) : owner_(owner), file_(std::move(file)) {}
  ~Lock() override {
    {
      std::lock_guard lock(owner_.mutex_);
      owner_.held_.erase(file_);
    }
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
    if (locks_held_elsewhere.count(file) != 0 || !held_.insert(file).second) {
      return std::unique_ptr<ProcessLock>();
    }
  }
  if (on_lock) on_lock(file);
  return std::make_unique<Lock>(*this, file);
}

tl::expected<std::unique_ptr<ProcessLock>, IoError> FakePlatform::lock_file(const Path& file) {
  {
    std::unique_lock lock(mutex_);
    if (locking_fails) return tl::unexpected(IoError::from_errno(EACCES));
    if (locks_held_elsewhere.count(file) != 0) return tl::unexpected(IoError::from_errno(EDEADLK));
    released_.wait(lock, [&] { return held_.count(file) == 0; });
    held_.insert(file);
  }
  if (on_lock) on_lock(file);
  return std::make_unique<Lock>(*this, file);
}

bool FakePlatform::holds_lock(const Path& file) {
  std::lock_guard lock(mutex_);
  return held_.count(file) != 0;
}

}  // namespace ivra::platform
