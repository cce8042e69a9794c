// The folders and files of one game that the sleep, the wake and the recovery name alike.
// Every name is built from the requested app id; nothing read from disk chooses a path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/message.hpp"

namespace ivra {

inline constexpr std::string_view PARTIAL_SUFFIX = ".partial";
inline constexpr std::string_view REMOVING_SUFFIX = ".removing";
inline constexpr std::string_view WAKING_SUFFIX = ".ivra-waking";
inline constexpr std::string_view TEMP_MANIFEST_SUFFIX = ".ivra-tmp";
inline constexpr std::string_view COVER_FILE_NAME = "cover.jpg";
inline constexpr std::uint64_t FREE_SPACE_MARGIN = 512ull << 20;

// The path joined with one name.
inline Path join_name(const Path& path, std::string_view name) {
  return path / path_from_utf8(name);
}

// The places of one game in its library (L) and in the archive folder (A).
struct GamePaths {
  GamePaths(const Path& library, const Path& archive_dir, std::uint32_t app_id,
            std::string_view install_dir);

  Path steamapps;           // L/steamapps
  Path common;              // L/steamapps/common
  Path installed_manifest;  // L/steamapps/appmanifest_N.acf
  Path temp_manifest;       // L/steamapps/appmanifest_N.acf.ivra-tmp
  // L/steamapps/common/D and its waking twin D.ivra-waking. Only meaningful when D is one
  // plain name; callers test that before touching either.
  Path install_folder;
  Path waking_folder;
  Path game_archive;       // A/N
  Path working_folder;     // A/N.partial
  Path removing_folder;    // A/N.removing
  Path archived_manifest;  // A/N/appmanifest_N.acf
};

}  // namespace ivra
