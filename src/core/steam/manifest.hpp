// Steam's app manifests (appmanifest_N.acf) and the state of an installed game.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "base/message.hpp"
#include "platform/platform.hpp"

namespace ivra {

struct AppManifest {
  std::uint32_t appid = 0;
  std::string name;
  std::string installdir;
  std::uint32_t state_flags = 0;
  std::optional<std::int64_t> last_played;

  bool operator==(const AppManifest&) const = default;
};

// The bits of `state_flags` the program reads.
inline constexpr std::uint32_t STATE_FULLY_INSTALLED = 0x4;
inline constexpr std::uint32_t STATE_UPDATE_MASK = 0x402;

enum class GameState { ready, needs_update, incomplete, missing };
// "ready", "needs_update", "incomplete" or "missing".
std::string_view game_state_name(GameState state);

// Decimal numbers as the manifest writes them: an optional "+" (or "-" for signed), then one
// or more digits, in range, nothing else.
std::optional<std::uint32_t> parse_vdf_u32(std::string_view text);
std::optional<std::int64_t> parse_vdf_i64(std::string_view text);

// A leading byte-order mark is skipped. Errors: "missing AppState", "missing appid",
// "invalid appid", "missing name", "missing installdir", or the VDF reader's text.
tl::expected<AppManifest, std::string> parse_app_manifest(std::string_view text);

// Errors: manifest_not_found (the file cannot be read as UTF-8 text), file_damaged {path,
// detail}, read_failed {path, detail} for a file above STEAM_TEXT_LIMIT.
Result<AppManifest> read_app_manifest(platform::Platform& platform, const Path& path);

// "appmanifest_N.acf".
std::string app_manifest_file_name(std::uint32_t app_id);
// The manifest in the library: L/steamapps/appmanifest_N.acf.
Path app_manifest_path(const Path& library, std::uint32_t app_id);
// The install folder: L/steamapps/common/ followed by `installdir` as text, so that an
// absolute `installdir` can never replace the library part.
Path install_folder(const Path& library, std::string_view installdir);

// An `installdir` names one folder inside "common" only when it is one plain name.
bool is_plain_install_dir(std::string_view installdir);

// "missing" when the install folder is not an existing folder, whatever the flags; then
// "incomplete" without STATE_FULLY_INSTALLED, "needs_update" with a bit of STATE_UPDATE_MASK,
// else "ready".
GameState game_state(std::uint32_t state_flags, bool folder_exists);
GameState game_state(const AppManifest& manifest, const Path& install_folder);

}  // namespace ivra
