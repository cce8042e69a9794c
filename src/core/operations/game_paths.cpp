/*
 * Joins the paths of one game from its library, archive folder and app id, and decides whether a
 * file error should be reported as a lost archive drive. Unfinished states differ from the
 * finished ones only by a suffix, so a rename within the same parent folder moves between them.
 */
#include "core/operations/game_paths.hpp"

#include "core/drives/archive_folder.hpp"
#include "core/drives/drive_names.hpp"
#include "core/steam/manifest.hpp"
#include "core/steam/steam.hpp"

namespace ivra {

GamePaths::GamePaths(const Path& library, const Path& archive_dir, std::uint32_t app_id,
                     std::string_view install_dir) {
  const std::string n = std::to_string(app_id);
  const std::string manifest_name = app_manifest_file_name(app_id);
  steamapps = library / "steamapps";
  common = steamapps / "common";
  installed_manifest = steamapps / manifest_name;
  temp_manifest = steamapps / (manifest_name + std::string(TEMP_MANIFEST_SUFFIX));
  // Qualified because the member of the same name hides the free function here.
  install_folder = ivra::install_folder(library, install_dir);
  waking_folder = install_folder;
  // += appends to the last name without a separator, so D becomes its sibling D.ivra-waking; /
  // would give a folder inside D.
  waking_folder += std::string(WAKING_SUFFIX);
  game_archive = archive_dir / n;
  working_folder = archive_dir / (n + std::string(PARTIAL_SUFFIX));
  removing_folder = archive_dir / (n + std::string(REMOVING_SUFFIX));
  archived_manifest = game_archive / manifest_name;
}

Message archive_drive_offline(const Path& archive_dir) {
  return Message(Code::archive_drive_offline).with_detail("path", archive_dir);
}

Message prefer_archive_drive_offline(platform::Platform& platform, Message failure,
                                     const Path& archive_dir) {
  switch (failure.code()) {
    case Code::read_failed:
    case Code::write_failed:
    case Code::remove_failed:
    case Code::file_damaged:
    case Code::archive_incomplete:
    case Code::restore_unreadable:
    case Code::verify_unreadable:
      break;
    default:
      return failure;
  }
  // A failure of a path elsewhere (the library) has its own cause.
  if (const std::string* path = failure.arg("path");
      path != nullptr && !is_or_lies_in(*path, path_text(archive_dir))) {
    return failure;
  }
  // Reached also by a failure that carries no path, since nothing then places it outside the
  // archive folder.
  if (archive_folder_online(platform, path_text(archive_dir))) return failure;
  return archive_drive_offline(archive_dir);
}

}  // namespace ivra
