// The program's view of the drives: the volume that holds a path, the drives offered for the
// archive folder, and the drive that holds Steam. Every answer reads the volume list afresh.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/message.hpp"
#include "core/path_text.hpp"
#include "platform/platform.hpp"

namespace ivra {

using platform::DriveKind;
using platform::VolumeMount;

std::string_view drive_kind_text(DriveKind kind);
// Sets the member "kind" of `object`.
void write_drive_kind(json::Json& object, DriveKind kind);

// Equal texts with ASCII letters compared without case, other bytes exactly.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b);

// The entry listed for `mount_point` (the later one when listed twice); null when none is.
const VolumeMount* volume_at(const std::vector<VolumeMount>& volumes, std::string_view mount_point);

// The listed volume that holds `path`, null when none does.
// POSIX: the volume of the mount that really holds the path, as the platform finds it (links
// resolved); none when that mount is no listed volume (a tmpfs, a network or FUSE mount, the
// empty mount point of a drive that is not plugged in) or the path is relative. Every path
// begins with "/", so a test of the text against the listed mount points would give them all
// to the root volume.
// Windows: of the entries whose mount point begins the path (`path_starts_with`), the one whose
// mount point text is longest; the later one in list order on equal length.
const VolumeMount* volume_for_path(platform::Platform& platform,
                                   const std::vector<VolumeMount>& volumes, std::string_view path,
                                   PathSyntax syntax = NATIVE_SYNTAX);

// The listed volume that a drive root names. Windows: the one that holds it. POSIX: the one
// that holds it when the root is its mount point, written with any number of trailing,
// repeated or "." separators; a folder inside a volume names no drive.
const VolumeMount* volume_of_root(platform::Platform& platform,
                                  const std::vector<VolumeMount>& volumes, std::string_view root,
                                  PathSyntax syntax = NATIVE_SYNTAX);

// The drive that holds a given path.
struct DriveInfo {
  std::string root;  // the mount point's text, trailing separator included
  DriveKind kind = DriveKind::unknown;
  std::uint64_t total_bytes = 0;
  std::uint64_t free_bytes = 0;
  bool operator==(const DriveInfo&) const = default;
};

json::Json write_drive_info(const DriveInfo& info);
DriveInfo drive_info(const VolumeMount& volume);

// The drive of the listed volume that holds `path` (`volume_for_path`).
std::optional<DriveInfo> disk_for_path(platform::Platform& platform, const Path& path);

// The text of the root of the drive that holds `path`. Windows: the path's first component and
// one "\". POSIX: the mount point (with its "/") of the volume that holds the path, "/" when
// none does.
std::string drive_root_text(platform::Platform& platform, const std::vector<VolumeMount>& volumes,
                            std::string_view path, PathSyntax syntax = NATIVE_SYNTAX);
// The same for a path whose listed volume (`volume_for_path`, null for none) is known already.
std::string drive_root_text(const VolumeMount* volume, std::string_view path,
                            PathSyntax syntax = NATIVE_SYNTAX);

// One drive offered for the archive folder.
struct Drive {
  std::string root;
  std::string name;
  DriveKind kind = DriveKind::unknown;
  bool removable = false;
  std::uint64_t total_bytes = 0;
  std::uint64_t free_bytes = 0;
  bool has_steam_library = false;
  bool operator==(const Drive&) const = default;
};

json::Json write_drive(const Drive& drive);

// Whether a mount is the system drive or part of it, which the drive list leaves out.
// Windows: the mount point begins with the system drive ("C:"). POSIX: the mount "/" itself,
// read-only mounts, and mounts at or below /boot and /efi.
bool is_system_mount(const VolumeMount& volume, std::string_view system_drive,
                     PathSyntax syntax = NATIVE_SYNTAX);

// The drives for the archive folder, most free bytes first (equal ones in list order); volumes
// of the system drive and volumes whose size is unknown are left out. A drive has a Steam
// library when a library lies on it (`volume_for_path`; Windows: begins with its root).
std::vector<Drive> list_drives(platform::Platform& platform,
                               const std::vector<VolumeMount>& volumes,
                               const std::vector<Path>& libraries, std::string_view system_drive,
                               PathSyntax syntax = NATIVE_SYNTAX);
std::vector<Drive> list_drives(platform::Platform& platform, const std::vector<Path>& libraries);

// The Steam libraries as Steam lists them; none when Steam is absent or its list is damaged.
std::vector<Path> steam_library_paths(platform::Platform& platform);

// The answer of `list_archive_drives` for the given Steam libraries.
json::Json archive_drives_json(platform::Platform& platform, const std::vector<Path>& libraries);

// The answer of `main_drive`: the drive of the Steam folder, or of the system's root when
// Steam is absent; null when no listed volume holds it.
json::Json main_drive_json(platform::Platform& platform, const std::optional<Path>& steam_root);

// The path `main_drive` looks up when there is no Steam folder.
Path system_root_path(PathSyntax syntax = NATIVE_SYNTAX);

}  // namespace ivra
