// The settings screen's commands: the preferences, the profile and its picture, sign-out.
// Each change loads settings.json, changes its members and saves it whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/message.hpp"
#include "core/app.hpp"
#include "core/settings.hpp"

namespace ivra {

inline constexpr std::size_t PROFILE_NAME_MAX_CHARS = 60;
inline constexpr std::size_t PROFILE_EMAIL_MAX_CHARS = 120;
inline constexpr std::uint64_t AVATAR_MAX_BYTES = 10'485'760;

// What the preference commands answer. `start_with_windows` is asked of the start-at-login
// registration at every call (false when the query fails) and never stored. The member names
// are the page's wire names (`start_with_windows` means starting at login on any system), so
// they stay as the page spells them.
struct PreferencesView {
  Profile profile;
  bool start_with_windows = false;
  bool minimize_to_tray = false;
  bool notifications = true;
  Compression compression = Compression::balanced;
  bool operator==(const PreferencesView&) const = default;
};

json::Json write_preferences_view(const PreferencesView& view);

// The switches the page changes; an absent or null member leaves its setting alone.
struct PreferencesPatch {
  std::optional<bool> start_with_windows;
  std::optional<bool> minimize_to_tray;
  std::optional<bool> notifications;
  std::optional<Compression> compression;
  bool operator==(const PreferencesPatch&) const = default;
};

// Reads the `patch` object (snake_case members; unknown ones skipped; a member given twice, a
// wrong type or an unknown compression name is an error).
tl::expected<PreferencesPatch, JsonError> read_preferences_patch(const json::Value& value);

// The first `n` Unicode scalar values of `text` (all of it when shorter).
std::string truncate_chars(std::string_view text, std::size_t n);
// `text` without Unicode White_Space at either end.
std::string trim_white_space(std::string_view text);
// The accepted picture extension of `source`, lower-cased: png, jpg, jpeg, gif or webp.
std::optional<std::string> avatar_extension(std::string_view source);

Result<PreferencesView> load_preferences(platform::Platform& platform);
Result<PreferencesView> get_preferences(AppState& state);
Result<PreferencesView> update_preferences(AppState& state, const PreferencesPatch& patch);
Result<PreferencesView> set_profile(AppState& state, std::string_view name, std::string_view email);
Result<PreferencesView> set_avatar(AppState& state, std::string_view source);
Result<PreferencesView> remove_avatar(AppState& state);
// Takes `Busy`; forgets the whole profile and deletes its picture, keeping every other setting.
Status sign_out(AppState& state);

// Records `path` as the profile's picture.
Status store_avatar_path(platform::Platform& platform, const Path& path);
// Deletes a picture the program copied; the outcome is ignored by every caller. Only a file
// (or link) directly inside the application-data folder is deleted, never anything else a
// hand-edited settings file may name.
void delete_avatar_file(platform::Platform& platform, std::string_view path);

}  // namespace ivra
