/*
 * Turns the platform's volume list into answers about drives: which volume holds a path, which
 * drives are offered for the archive folder, and which one holds Steam. Most of it rests on
 * volume_for_path, which compares text on Windows, while on POSIX it asks the platform for the
 * mount and then looks that mount up in the list. Volumes are handed around as pointers into the
 * caller's vector, so the vector must stay alive and unchanged while they are used. DriveInfo and
 * Drive hold copies, and the JSON answers are built from those.
 */
#include "core/drives/drives.hpp"

#include <algorithm>

#include "core/steam/steam.hpp"
#include "core/steam/vdf.hpp"

namespace ivra {

std::string_view drive_kind_text(DriveKind kind) {
  switch (kind) {
    case DriveKind::ssd:
      return "ssd";
    case DriveKind::hdd:
      return "hdd";
    case DriveKind::unknown:
      return "unknown";
  }
  // Reached only by a value that no case names; without this line control would run off the end of
  // a function that must return something, which is undefined behaviour.
  return "unknown";
}

void write_drive_kind(json::Json& object, DriveKind kind) {
  object["kind"] = std::string(drive_kind_text(kind));
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

namespace {

// The Windows rule: the longest mount point that begins the path, the later one on equal length.
const VolumeMount* windows_volume_for_path(const std::vector<VolumeMount>& volumes,
                                           std::string_view path) {
  const VolumeMount* best = nullptr;
  std::size_t best_length = 0;
  for (const VolumeMount& v : volumes) {
    const std::string mount = path_text(v.mount_point);
    if (!path_starts_with(path, mount, PathSyntax::windows)) continue;
    // For "D:\Games\x" with the mounts "D:\" and "D:\Games\", the lengths 3 and 9 make the second
    // win in either list order. The ">=" lets a later entry of equal length replace an earlier
    // one.
    if (best == nullptr || mount.size() >= best_length) {
      best = &v;
      best_length = mount.size();
    }
  }
  return best;
}

// A POSIX folder's text without repeated or trailing separators and "." components.
std::string plain_folder_text(std::string_view folder) {
  // Works on the text alone and resolves no links. "/mnt//data/./" becomes "/mnt/data/", and the
  // loop then cuts it to "/mnt/data"; the size test keeps "/" from becoming empty.
  std::string out = path_to_utf8(path_from_utf8(folder).lexically_normal());
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace

const VolumeMount* volume_at(const std::vector<VolumeMount>& volumes,
                             std::string_view mount_point) {
  const VolumeMount* found = nullptr;
  for (const VolumeMount& v : volumes) {
    // The loop runs on after a match, so that the last duplicate wins. The comparison is exact: a
    // mount point given without the trailing separator the list uses finds nothing.
    if (path_text(v.mount_point) == mount_point) found = &v;
  }
  return found;
}

const VolumeMount* volume_for_path(platform::Platform& platform,
                                   const std::vector<VolumeMount>& volumes, std::string_view path,
                                   PathSyntax syntax) {
  if (syntax == PathSyntax::windows) return windows_volume_for_path(volumes, path);
  auto mount = platform.mount_point_of(path_from_utf8(path));
  // A failed lookup and a mount that is not listed look the same to the caller: both give null.
  if (!mount) return nullptr;
  return volume_at(volumes, path_text(*mount));
}

const VolumeMount* volume_of_root(platform::Platform& platform,
                                  const std::vector<VolumeMount>& volumes, std::string_view root,
                                  PathSyntax syntax) {
  const VolumeMount* v = volume_for_path(platform, volumes, root, syntax);
  if (syntax == PathSyntax::windows || v == nullptr) return v;
  // Both sides are normalised because the root comes in as free text. With a volume at
  // "/mnt/data/", the root "/mnt/data/." matches, while "/mnt/data/games" is held by the same
  // volume but differs as text and gives null.
  return plain_folder_text(root) == plain_folder_text(path_text(v->mount_point)) ? v : nullptr;
}

json::Json write_drive_info(const DriveInfo& info) {
  json::Json o = json::Json::object();
  o["root"] = info.root;
  write_drive_kind(o, info.kind);
  o["total_bytes"] = info.total_bytes;
  o["free_bytes"] = info.free_bytes;
  return o;
}

DriveInfo drive_info(const VolumeMount& volume) {
  return DriveInfo{path_text(volume.mount_point), volume.kind, volume.total_bytes,
                   volume.free_bytes};
}

std::optional<DriveInfo> disk_for_path(platform::Platform& platform, const Path& path) {
  const std::vector<VolumeMount> volumes = platform.list_volume_mounts();
  const VolumeMount* v = volume_for_path(platform, volumes, path_text(path));
  if (v == nullptr) return std::nullopt;
  // The result is a copy, which matters because the volume list that v points into ends with this
  // function.
  return drive_info(*v);
}

std::string drive_root_text(platform::Platform& platform, const std::vector<VolumeMount>& volumes,
                            std::string_view path, PathSyntax syntax) {
  return drive_root_text(volume_for_path(platform, volumes, path, syntax), path, syntax);
}

std::string drive_root_text(const VolumeMount* volume, std::string_view path, PathSyntax syntax) {
  // Windows takes the root from the path itself, so it gets an answer even when the volume is
  // null; the "/" fallback is for POSIX only.
  if (syntax == PathSyntax::windows) return windows_drive_root_text(path);
  return volume == nullptr ? std::string("/") : path_text(volume->mount_point);
}

json::Json write_drive(const Drive& drive) {
  json::Json o = json::Json::object();
  o["root"] = drive.root;
  o["name"] = drive.name;
  write_drive_kind(o, drive.kind);
  o["removable"] = drive.removable;
  o["total_bytes"] = drive.total_bytes;
  o["free_bytes"] = drive.free_bytes;
  o["has_steam_library"] = drive.has_steam_library;
  return o;
}

bool is_system_mount(const VolumeMount& volume, std::string_view system_drive, PathSyntax syntax) {
  const std::string mount = path_text(volume.mount_point);
  if (syntax == PathSyntax::windows) return path_starts_with(mount, system_drive, syntax);
  // The mount text carries its trailing separator, hence "/boot/" and "/efi/" are written with one
  // too. A read-only volume counts as a system mount wherever it is mounted, since nothing could
  // be archived on it.
  return mount == system_drive || volume.read_only || path_starts_with(mount, "/boot/", syntax) ||
         path_starts_with(mount, "/efi/", syntax);
}

std::vector<Drive> list_drives(platform::Platform& platform,
                               const std::vector<VolumeMount>& volumes,
                               const std::vector<Path>& libraries, std::string_view system_drive,
                               PathSyntax syntax) {
  // Each library's volume is looked up once, not once per drive.
  std::vector<const VolumeMount*> library_volumes;
  // Filled for POSIX only, where a lookup asks the platform; the Windows branch below compares
  // texts instead. An entry is null when no listed volume holds that library, so it has to be
  // tested before use.
  if (syntax == PathSyntax::posix) {
    for (const Path& lib : libraries) {
      library_volumes.push_back(volume_for_path(platform, volumes, path_text(lib), syntax));
    }
  }
  std::vector<Drive> drives;
  for (const VolumeMount& v : volumes) {
    // Skipping a size of zero also keeps volumes whose size could not be told out of the list.
    if (v.total_bytes == 0 || is_system_mount(v, system_drive, syntax)) continue;
    Drive d;
    d.root = path_text(v.mount_point);
    d.name = lossy_utf8(v.label);
    d.kind = v.kind;
    d.removable = v.removable;
    d.total_bytes = v.total_bytes;
    d.free_bytes = v.free_bytes;
    if (syntax == PathSyntax::windows) {
      d.has_steam_library = std::any_of(libraries.begin(), libraries.end(), [&](const Path& lib) {
        return path_starts_with(path_text(lib), d.root, syntax);
      });
    } else {
      d.has_steam_library =
          std::any_of(library_volumes.begin(), library_volumes.end(), [&](const VolumeMount* lib) {
            return lib != nullptr && path_text(lib->mount_point) == d.root;
          });
    }
    drives.push_back(std::move(d));
  }
  // The stable sort keeps equal drives in list order: free bytes of 200, 500 and 500 come out as
  // the two 500s in their old order, then the 200.
  std::stable_sort(drives.begin(), drives.end(),
                   [](const Drive& a, const Drive& b) { return a.free_bytes > b.free_bytes; });
  return drives;
}

std::vector<Drive> list_drives(platform::Platform& platform, const std::vector<Path>& libraries) {
  return list_drives(platform, platform.list_volume_mounts(), libraries, platform.system_drive());
}

std::vector<Path> steam_library_paths(platform::Platform& platform) {
  auto root = find_steam_root(platform);
  if (!root) return {};
  auto libraries = read_library_folders(platform, *root);
  // An empty result does not tell the caller whether Steam is absent, its list is unreadable or it
  // lists no library.
  if (!libraries) return {};
  return std::move(*libraries);
}

json::Json archive_drives_json(platform::Platform& platform, const std::vector<Path>& libraries) {
  json::Json out = json::Json::array();
  for (const Drive& d : list_drives(platform, libraries)) out.push_back(write_drive(d));
  return out;
}

Path system_root_path(PathSyntax syntax) {
  return syntax == PathSyntax::windows ? Path("C:\\") : Path("/");
}

json::Json main_drive_json(platform::Platform& platform, const std::optional<Path>& steam_root) {
  // The system root stands in only when there is no Steam folder. A Steam folder on an unlisted
  // volume gives null, without a second lookup.
  auto info = disk_for_path(platform, steam_root ? *steam_root : system_root_path());
  if (!info) return nullptr;
  return write_drive_info(*info);
}

}  // namespace ivra
