/*
 * Reads an app manifest into a record, builds the paths that belong to it and judges the state of
 * the installed game. The text goes through the VDF reader, then key by key into AppManifest, with
 * the number parsers rejecting anything that isn't a whole decimal in range. The appid, name and
 * installdir are required, while flags and last play fall back quietly. The state comes from the
 * flags together with a look at the disk, so it can change between calls although the manifest
 * doesn't.
 */
#include "core/steam/manifest.hpp"

#include <limits>

#include "core/files.hpp"
#include "core/path_text.hpp"
#include "core/steam/steam.hpp"
#include "core/steam/vdf.hpp"

namespace ivra {

namespace {

// Digits only, at least one; false on overflow past `max`.
bool parse_digits(std::string_view digits, std::uint64_t max, std::uint64_t& out) {
  if (digits.empty()) return false;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the sum can't wrap. With max 4294967295 and value 429496729, a
    // digit 5 gives a limit of 429496729 and passes, while a digit 6 gives 429496728 and fails.
    // `max` must be at least 9, or the subtraction itself would wrap.
    if (value > (max - d) / 10) return false;
    value = value * 10 + d;
  }
  // Written only on success; after a failure the caller's variable keeps its old value.
  out = value;
  return true;
}

}  // namespace

std::string_view game_state_name(GameState state) {
  switch (state) {
    case GameState::ready:
      return "ready";
    case GameState::needs_update:
      return "needs_update";
    case GameState::incomplete:
      return "incomplete";
    case GameState::missing:
      return "missing";
  }
  return "missing";
}

std::optional<std::uint32_t> parse_vdf_u32(std::string_view text) {
  // Drops one sign at most: "+5" gives 5, while "+", "++5" and "-5" fail in parse_digits.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::uint64_t value = 0;
  if (!parse_digits(text, std::numeric_limits<std::uint32_t>::max(), value)) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::optional<std::int64_t> parse_vdf_i64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // The negative range reaches one further than the positive: 9223372036854775808 is accepted
  // after a "-" but not without it.
  const std::uint64_t max =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1u : 0u);
  std::uint64_t value = 0;
  if (!parse_digits(text, max, value)) return std::nullopt;
  if (!negative) return static_cast<std::int64_t>(value);
  // This magnitude doesn't fit a signed 64-bit number before it is negated, so the minimum is
  // returned directly.
  if (value == max) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(value);
}

tl::expected<AppManifest, std::string> parse_app_manifest(std::string_view text) {
  auto parsed = parse_vdf(without_byte_order_mark(text));
  if (!parsed) return tl::unexpected(std::move(parsed.error()));
  const VdfEntry* app_state = find_vdf_entry(*parsed, "AppState");
  if (app_state == nullptr) return tl::unexpected(std::string("missing AppState"));
  // An AppState that holds a text has no keys: every lookup below finds nothing.
  const VdfValue& state = app_state->value;

  AppManifest m;
  // The required keys are checked in a fixed order, so a manifest that lacks several reports the
  // first: appid, then name, then installdir.
  auto appid = find_vdf_key(state, "appid");
  if (!appid) return tl::unexpected(std::string("missing appid"));
  auto id = parse_vdf_u32(*appid);
  if (!id) return tl::unexpected(std::string("invalid appid"));
  m.appid = *id;

  auto name = find_vdf_key(state, "name");
  if (!name) return tl::unexpected(std::string("missing name"));
  m.name = std::move(*name);

  auto installdir = find_vdf_key(state, "installdir");
  if (!installdir) return tl::unexpected(std::string("missing installdir"));
  m.installdir = std::move(*installdir);

  // Missing or malformed flags become 0, which game_state reads as "incomplete" when the folder
  // exists. They don't reject the manifest.
  if (auto flags = find_vdf_key(state, "StateFlags"))
    m.state_flags = parse_vdf_u32(*flags).value_or(0);
  if (auto played = find_vdf_key(state, "LastPlayed")) {
    auto value = parse_vdf_i64(*played);
    // Zero, a negative number and unreadable text all leave last_played empty, so a reader of the
    // record meets only times above 0.
    if (value && *value > 0) m.last_played = *value;
  }
  return m;
}

Result<AppManifest> read_app_manifest(platform::Platform& platform, const Path& path) {
  auto text = read_limited_text_file(platform, path, STEAM_TEXT_LIMIT);
  if (!text) {
    // Only a file above the limit gets an error of its own; every other read failure is reported
    // as manifest_not_found.
    if (const auto* big = std::get_if<OversizedFile>(&text.error())) {
      return fail(oversized_steam_file_error(path, *big));
    }
    return fail(Code::manifest_not_found);
  }
  auto manifest = parse_app_manifest(*text);
  if (!manifest) {
    return fail(
        Message(Code::file_damaged).with_detail("path", path).with_arg("detail", manifest.error()));
  }
  return std::move(*manifest);
}

std::string app_manifest_file_name(std::uint32_t app_id) {
  return "appmanifest_" + std::to_string(app_id) + ".acf";
}

Path app_manifest_path(const Path& library, std::uint32_t app_id) {
  return library / "steamapps" / app_manifest_file_name(app_id);
}

Path install_folder(const Path& library, std::string_view installdir) {
  Path folder = library / "steamapps" / "common";
  // Appended as text because the `/` operator would drop everything on its left for an absolute
  // right side. An installdir of "/x" thus stays below "common".
  folder += Path::preferred_separator;
  folder += path_from_utf8(installdir).native();
  return folder;
}

bool is_plain_install_dir(std::string_view installdir) {
  return is_plain_name(installdir, NATIVE_SYNTAX);
}

GameState game_state(std::uint32_t state_flags, bool folder_exists) {
  if (!folder_exists) return GameState::missing;
  // Tested before the update bits, so flags 0x402 without 0x4 are "incomplete". Flags 0x4 give
  // "ready", and 0x6 gives "needs_update", since one bit of the mask is enough.
  if ((state_flags & STATE_FULLY_INSTALLED) == 0) return GameState::incomplete;
  if ((state_flags & STATE_UPDATE_MASK) != 0) return GameState::needs_update;
  return GameState::ready;
}

GameState game_state(const AppManifest& manifest, const Path& folder) {
  return game_state(manifest.state_flags, is_existing_folder(folder));
}

}  // namespace ivra
