// The names of the archive folders' drives as last seen, so that a game asleep on a drive that
// is not connected can still be called by where it sleeps ("Backup Disk is not connected").
// Kept in archive_drives.json beside settings.json, a map from the archive folder's text to the
// name, apart from the settings so that builds that know nothing of it read their settings as
// before.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/message.hpp"
#include "platform/platform.hpp"

namespace ivra {

inline constexpr std::string_view DRIVE_NAMES_FILE_NAME = "archive_drives.json";

// The name the page shows for a drive: its label, or the folder name of its mount point when it
// has none ("/" for the root volume).
std::string drive_name(const platform::VolumeMount& volume);

// Every stored name by archive folder text. Never fails: a missing or unusable file gives none.
std::map<std::string, std::string> archive_drive_names(platform::Platform& platform);

// When `folder` exists now on a listed volume, stores that volume's name for it (a write only
// when it differs from the stored one). A folder that is not there keeps what was seen before.
// Errors: internal {detail} (no settings folder), write_failed {path, detail}.
Status remember_archive_drive(platform::Platform& platform, std::string_view folder);

}  // namespace ivra
