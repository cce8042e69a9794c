// The archive folders' drives as last seen: their names, so that a game asleep on a drive that
// is not connected can still be called by where it sleeps ("Backup Disk is not connected"), and
// their mount points, so that a drive pulled out is told from the empty folder it leaves behind.
// Kept in archive_drives.json beside settings.json: an object from an archive folder's text to
// {"name", "mount"}. Apart from the settings, so that builds that know nothing of it read and
// write their settings as before.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/message.hpp"
#include "platform/platform.hpp"

namespace ivra {

inline constexpr std::string_view DRIVE_NAMES_FILE_NAME = "archive_drives.json";
inline constexpr std::string_view DRIVE_NAMES_LOCK_NAME = "archive_drives.json.lock";

struct SeenDrive {
  std::string name;   // the label, or the mount point's folder name when it has none
  std::string mount;  // the mount point, with its trailing separator
  bool operator==(const SeenDrive&) const = default;
};

// The name the page shows for a drive: its label, or the folder name of its mount point when it
// has none ("/" for the root volume).
std::string drive_name(const platform::VolumeMount& volume);

// Every stored drive by archive folder text. Never fails: a missing or unusable file, or an
// entry of another shape, gives none.
std::map<std::string, SeenDrive> archive_drives_seen(platform::Platform& platform);

// Whether the archive folder can be reached now: it is a folder, and when its drive was seen
// on a mount point other than "/", that mount still holds it. A pulled-out drive whose mount
// point was the folder itself (or held it) leaves an empty folder of the system drive behind,
// which is no archive folder.
bool archive_folder_online(platform::Platform& platform, std::string_view folder);

// Stores the drive that holds `folder` now, when a listed volume does and the folder is there
// (a write only when it differs). `chosen`: the user has just chosen the folder, so the drive
// found is the one. Otherwise (a folder described again) a folder that is not online keeps
// what was seen before. The change is made under a lock of archive_drives.json.lock, which every
// copy of the program takes, waiting for it. Errors: internal {detail} (no settings folder),
// write_failed {path, detail}.
Status remember_archive_drive(platform::Platform& platform, std::string_view folder, bool chosen);

}  // namespace ivra
