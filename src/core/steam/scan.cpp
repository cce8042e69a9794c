/*
 * Lists the games of every Steam library with state, cover and size, and turns the result into
 * JSON for the page. scan_library runs scan_worker on the blocking pool; the worker finds the
 * Steam folder, reads the library list and walks the manifests in each library. Sizes are measured
 * last, in parallel, and then decide the order of the games. Without Steam or a readable library
 * list the scan fails, but a single bad manifest or an absent library only leaves its games out.
 */
#include "core/steam/scan.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>

#include "core/files.hpp"
#include "core/steam/steam.hpp"
#include "core/steam/vdf.hpp"
#include "platform/file.hpp"

namespace ivra {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view MANIFEST_PREFIX = "appmanifest_";
constexpr std::string_view MANIFEST_SUFFIX = ".acf";

// Steam Linux Runtime 1.0, 2.0 and 3.0; Proton Experimental, Proton Hotfix; the anti-cheat
// runtimes of Proton (EasyAntiCheat, BattlEye).
constexpr std::array<std::uint32_t, 8> STEAM_TOOL_IDS = {REDIST_APP_ID, 1070560, 1391110, 1628350,
                                                         1493710,       2180100, 1826330, 1161040};

// What stands between prefix and suffix isn't checked, and may even be empty: the app id is taken
// from the file's content, not from its name.
bool is_manifest_name(std::string_view name) {
  return name.size() >= MANIFEST_PREFIX.size() + MANIFEST_SUFFIX.size() &&
         name.starts_with(MANIFEST_PREFIX) && name.ends_with(MANIFEST_SUFFIX);
}

// One thread per game, all at once. A thread that cannot be started must not end the program:
// that game is measured on this thread instead.
void measure_sizes(std::vector<Game>& games) {
  // Sized once before any thread starts. Each thread writes to its own element, so no lock is
  // needed, and neither this vector nor `games` may grow until the joins are done, as the threads
  // hold pointers into both.
  std::vector<std::uint64_t> sizes(games.size(), 0);
  std::vector<std::thread> threads;
  // Reserved up front so that adding a thread never has to move the vector, which could fail while
  // other threads are running.
  threads.reserve(games.size());
  for (std::size_t i = 0; i < games.size(); ++i) {
    const Path* folder = &games[i].install_path;
    std::uint64_t* slot = &sizes[i];
    try {
      threads.emplace_back([folder, slot] { *slot = folder_size(*folder); });
    } catch (const std::system_error&) {
      *slot = folder_size(*folder);
    }
  }
  // All joins come before the sizes are read. They are also needed because destroying a thread
  // that is still joinable ends the program.
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < games.size(); ++i) games[i].size_bytes = sizes[i];
}

json::Json optional_path_json(const std::optional<Path>& path) {
  return path ? json::Json(path_text(*path)) : json::Json(nullptr);
}

}  // namespace

bool is_steam_tool(std::uint32_t app_id, std::string_view installdir) {
  if (std::find(STEAM_TOOL_IDS.begin(), STEAM_TOOL_IDS.end(), app_id) != STEAM_TOOL_IDS.end()) {
    return true;
  }
  if (installdir.starts_with("SteamLinuxRuntime")) return true;
  // Proton's numbered builds ("Proton 8.0") and its named ones ("Proton - Experimental").
  constexpr std::string_view proton = "Proton ";
  // The trailing space counts: a folder named just "Proton" or "ProtonX" is not taken for a tool.
  if (!installdir.starts_with(proton)) return false;
  const std::string_view rest = installdir.substr(proton.size());
  // Matches only known forms of the rest, so that a game whose folder happens to begin with
  // "Proton " is still listed. "Proton 8.0" leaves "8.0" and matches by its first digit; "Proton
  // Garden" leaves "Garden" and doesn't match.
  return (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') || rest.starts_with("- ") ||
         rest == "Hotfix" || rest == "Experimental" || rest == "EasyAntiCheat Runtime" ||
         rest == "BattlEye Runtime";
}

Path cover_cache_folder(const Path& steam_root) {
  return steam_root / "appcache" / "librarycache";
}

std::uint64_t folder_size(const Path& folder) {
  // The result of the walk is ignored, so whatever was added before a failure still counts.
  std::uint64_t total = 0;
  // A folder that cannot be listed counts 0; so does every entry that cannot be read.
  (void)platform::walk_tree(folder, [&](const platform::ListedEntry& entry) {
    if (entry.type != platform::EntryType::directory && entry.type != platform::EntryType::link) {
      total += entry.size;
    }
  });
  return total;
}

std::optional<Path> find_cover(const Path& cover_cache, std::uint32_t app_id) {
  const Path app = cover_cache / std::to_string(app_id);
  // The app's own folder comes first and so wins over its sub-folders for the same file name.
  std::vector<Path> candidates{app};
  std::error_code ec;
  // The error code form doesn't throw. If the app has no cache folder, the loop is never entered;
  // if listing fails midway, the sub-folders found so far are still searched.
  for (fs::directory_iterator it(app, ec), end; !ec && it != end; it.increment(ec)) {
    if (is_existing_folder(it->path())) candidates.push_back(it->path());
  }
  // The name matters more than the place: library_600x900.jpg in a sub-folder is chosen over
  // header.jpg in the app's own folder. Between sub-folders with the same name, the first one
  // listed wins, and that order is up to the file system.
  for (std::string_view name : COVER_FILE_NAMES) {
    for (const Path& folder : candidates) {
      Path file = folder / name;
      if (is_existing_file(file)) return file;
    }
  }
  return std::nullopt;
}

std::optional<Path> steam_cover(platform::Platform& platform, std::uint32_t app_id) {
  auto root = find_steam_root(platform);
  if (!root) return std::nullopt;
  return find_cover(cover_cache_folder(*root), app_id);
}

Result<ScanResult> scan_worker(platform::Platform& platform) {
  auto root = find_steam_root(platform);
  if (!root) return fail(Code::steam_not_installed);
  auto libraries = read_library_folders(platform, *root);
  if (!libraries) return fail(std::move(libraries.error()));
  const Path cache = cover_cache_folder(*root);

  ScanResult scan;
  scan.steam_path = *root;
  for (const Path& library : *libraries) {
    const Path steamapps = library / "steamapps";
    const bool online = is_existing_folder(steamapps);
    // Recorded before the check below, so a library that is not there now still appears in the
    // result, marked offline and without games.
    scan.libraries.push_back({library, online});
    if (!online) continue;
    std::error_code ec;
    // An error while listing ends this library only; its games found so far stay, and the next
    // library follows.
    for (fs::directory_iterator it(steamapps, ec), end; !ec && it != end; it.increment(ec)) {
      // Byte for byte: Appmanifest_1.acf and appmanifest_1.ACF are not manifests, nor is
      // appmanifest_1.acf.ivra-tmp.
      if (!is_manifest_name(path_to_utf8(it->path().filename()))) continue;
      auto text = read_limited_text_file(platform, it->path(), STEAM_TEXT_LIMIT);
      // An unreadable or oversized manifest is skipped without an error, as is one that doesn't
      // parse, so one file can't spoil the scan.
      if (!text) continue;
      auto manifest = parse_app_manifest(*text);
      if (!manifest || is_steam_tool(manifest->appid, manifest->installdir)) continue;
      Game game;
      game.app_id = manifest->appid;
      game.name = std::move(manifest->name);
      game.library = library;
      game.install_path = install_folder(library, manifest->installdir);
      game.last_played = manifest->last_played;
      // A game whose folder is gone is still listed, as "missing", and measure_sizes then gives it
      // size 0.
      game.state = game_state(manifest->state_flags, is_existing_folder(game.install_path));
      game.cover = find_cover(cache, game.app_id);
      scan.games.push_back(std::move(game));
    }
  }
  // Must come before the sort, which uses the sizes as its key; until here each size is 0.
  measure_sizes(scan.games);
  std::stable_sort(scan.games.begin(), scan.games.end(),
                   [](const Game& a, const Game& b) { return a.size_bytes > b.size_bytes; });
  return scan;
}

json::Json scan_result_to_json(const ScanResult& scan) {
  json::Json libraries = json::Json::array();
  for (const auto& library : scan.libraries) {
    json::Json o = json::Json::object();
    o["path"] = path_text(library.path);
    o["online"] = library.online;
    libraries.push_back(std::move(o));
  }
  json::Json games = json::Json::array();
  for (const auto& game : scan.games) {
    json::Json o = json::Json::object();
    o["app_id"] = game.app_id;
    o["name"] = game.name;
    o["library"] = path_text(game.library);
    o["install_path"] = path_text(game.install_path);
    o["size_bytes"] = game.size_bytes;
    o["last_played"] = game.last_played ? json::Json(*game.last_played) : json::Json(nullptr);
    o["state"] = std::string(game_state_name(game.state));
    o["cover"] = optional_path_json(game.cover);
    games.push_back(std::move(o));
  }
  json::Json o = json::Json::object();
  o["steam_path"] = path_text(scan.steam_path);
  o["libraries"] = std::move(libraries);
  o["games"] = std::move(games);
  return o;
}

Result<json::Json> scan_library(AppState& state) {
  platform::Platform& platform = state.platform;
  // The job borrows the platform by reference, which holds because this call waits for the job's
  // result.
  auto joined = state.pools.run_blocking([&platform] { return scan_worker(platform); });
  if (!joined) return fail(Message(Code::internal).with_detail_text("detail", joined.error()));
  // Two layers of failure: the one above means the pool could not deliver a result, this one is
  // the scan's own error and is passed on as it is.
  if (!*joined) return fail(std::move(joined->error()));
  // Refers into `joined`, which therefore has to live until the JSON is built.
  const ScanResult& scan = **joined;
  const Path cache = cover_cache_folder(scan.steam_path);
  // Without a cache folder there is nothing to grant, and the scan is still answered. The covers
  // found all lie below this folder, so a refused grant fails the command.
  if (is_existing_folder(cache)) {
    if (auto granted = state.shell.allow_asset_dir(cache); !granted) {
      return fail(Message(Code::internal).with_detail_text("detail", granted.error()));
    }
  }
  return scan_result_to_json(scan);
}

}  // namespace ivra
