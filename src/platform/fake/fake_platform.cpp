#include "platform/fake/fake_platform.hpp"

#include <cerrno>

namespace ivra::platform {

tl::expected<Path, std::string> FakePlatform::app_data_dir() {
  if (!folders_resolve) return tl::unexpected(std::string("unknown path"));
  return home / ".config/app.ivra.desktop";
}

tl::expected<Path, std::string> FakePlatform::log_dir() {
  if (!folders_resolve) return tl::unexpected(std::string("unknown path"));
  return home / ".local/state/app.ivra.desktop/logs";
}

tl::expected<Path, std::string> FakePlatform::cache_dir() {
  if (!folders_resolve) return tl::unexpected(std::string("unknown path"));
  return home / ".cache";
}

std::vector<Path> FakePlatform::steam_root_candidates() {
  if (!steam_candidates.empty()) return steam_candidates;
  return {home / ".steam/steam"};
}

tl::expected<Path, IoError> FakePlatform::executable_path() {
  if (executable.empty()) return tl::unexpected(IoError::from_errno(ENOENT));
  return executable;
}

std::optional<Path> FakePlatform::mount_point_of(const Path& path) {
  if (!path.is_absolute()) return std::nullopt;
  std::string folder = path.lexically_normal().native();
  if (folder.back() != '/') folder.push_back('/');
  std::optional<Path> best;
  auto consider = [&](const Path& mount) {
    const std::string& text = mount.native();
    if (!folder.starts_with(text)) return;
    if (!best || text.size() >= best->native().size()) best = mount;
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

}  // namespace ivra::platform
