/*
 * Finds the free space for a path through the same volume lookup as disk_for_path, and builds the
 * errors for failed removals and renames.
 */
#include "core/drives/space.hpp"

#include "core/drives/drives.hpp"

namespace ivra {

std::uint64_t free_bytes_for_path(platform::Platform& platform, const Path& path) {
  const std::vector<VolumeMount> volumes = platform.list_volume_mounts();
  const VolumeMount* v = volume_for_path(platform, volumes, path_text(path));
  // A full volume and an unlisted one both give 0, so callers cannot tell them apart.
  return v == nullptr ? 0 : v->free_bytes;
}

Message remove_failed_error(const Path& path, const IoError& error) {
  return path_io_error(Code::remove_failed, path, error);
}

Message rename_failed_error(platform::Platform& platform, const Path& source, const Path& target,
                            const IoError& error) {
  (void)platform.remove_all(source);
  return write_failed_error(target, error);
}

}  // namespace ivra
