/*
 * Derives a game's paths from the arguments alone, without touching the disk; for app 440 the
 * archive folders are 440, 440.partial and 440.removing, side by side.
 */
#include "core/operations/game_paths.hpp"

#include "core/steam/manifest.hpp"

namespace ivra {

GamePaths::GamePaths(const Path& library, const Path& archive_dir, std::uint32_t app_id,
                     std::string_view install_dir) {
  const std::string n = std::to_string(app_id);
  const std::string manifest_name = app_manifest_file_name(app_id);
  steamapps = library / "steamapps";
  common = steamapps / "common";
  installed_manifest = steamapps / manifest_name;
  temp_manifest = steamapps / (manifest_name + std::string(TEMP_MANIFEST_SUFFIX));
  install_folder = ivra::install_folder(library, install_dir);
  waking_folder = install_folder;
  // Appends to the last name, where / would add a child: common/D becomes common/D.ivra-waking, a
  // sibling of the install folder.
  waking_folder += std::string(WAKING_SUFFIX);
  game_archive = archive_dir / n;
  working_folder = archive_dir / (n + std::string(PARTIAL_SUFFIX));
  removing_folder = archive_dir / (n + std::string(REMOVING_SUFFIX));
  archived_manifest = game_archive / manifest_name;
}

}  // namespace ivra
