// The library scan (every installed game with its state, size, last play and cover) and the
// covers in Steam's image cache.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/message.hpp"
#include "core/app.hpp"
#include "core/steam/manifest.hpp"
#include "platform/platform.hpp"

namespace ivra {

// Steam's package of shared redistributables: never listed as a game.
inline constexpr std::uint32_t REDIST_APP_ID = 228980;

// Steam's own tools, which every library on Linux holds and which are no games: the shared
// redistributables, the Proton builds and the Steam Linux Runtime containers. Known by their
// ids, and by the install folders Steam gives their kind ("Proton 9.0", "Proton - Experimental",
// "SteamLinuxRuntime_sniper"), so that builds released later are left out too.
bool is_steam_tool(std::uint32_t app_id, std::string_view installdir);

// Cover file names, in the order they are tried.
inline constexpr std::array<std::string_view, 4> COVER_FILE_NAMES = {
    "library_600x900.jpg", "library_capsule.jpg", "header.jpg", "library_header.jpg"};

struct SteamLibrary {
  Path path;  // as the library list gives it
  bool online = false;
};

struct Game {
  std::uint32_t app_id = 0;
  std::string name;
  Path library;
  Path install_path;
  std::uint64_t size_bytes = 0;
  std::optional<std::int64_t> last_played;
  GameState state = GameState::missing;
  std::optional<Path> cover;
};

struct ScanResult {
  Path steam_path;
  std::vector<SteamLibrary> libraries;  // in the order of the library list
  std::vector<Game> games;              // largest first; ties keep library, then listing order
};

// "appcache/librarycache" of the Steam folder.
Path cover_cache_folder(const Path& steam_root);

// The logical size of every file below `folder`, from the listings alone. Links (to files or
// folders) count 0 and are never followed; entries that cannot be read count 0; a folder that
// cannot be listed is 0. Neither the depth of the tree nor the length of its paths is limited,
// and depth costs no call stack.
std::uint64_t folder_size(const Path& folder);

// The first cover file name found, names outer and folders inner: the app's folder
// (cache/N), then each of its sub-folders (one level, links followed).
std::optional<Path> find_cover(const Path& cover_cache, std::uint32_t app_id);
// find_cover in the cache of the Steam folder; absent without Steam.
std::optional<Path> steam_cover(platform::Platform& platform, std::uint32_t app_id);

// The scan's blocking job. Errors: steam_not_installed, file_damaged from the library list.
Result<ScanResult> scan_worker(platform::Platform& platform);

json::Json scan_result_to_json(const ScanResult& scan);

// The command `scan_library`: the scan on the blocking pool, then the cover cache granted to
// the page. Errors: those of scan_worker, internal {detail}.
Result<json::Json> scan_library(AppState& state);

}  // namespace ivra
