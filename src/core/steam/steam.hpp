// Finding the Steam folder, telling whether Steam or a game runs, and starting Steam.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/message.hpp"
#include "core/path_text.hpp"
#include "platform/platform.hpp"

namespace ivra {

// A path is an existing folder (or file) when its attributes, links followed, say so; any
// error (missing, no access, a broken link) counts as no. A file here is a regular file.
bool is_existing_folder(const Path& path);
bool is_existing_file(const Path& path);

// The path as the system reaches it: links resolved as far as it exists, "." and repeated
// separators removed, and the rest (what does not exist yet) kept as written. The text alone,
// so normalised, when even that cannot be found.
Path resolved_path(const Path& path);

// The first candidate of the platform that is an existing folder, links resolved to the real
// folder (on Windows its text as read); absent when none is (Steam is not installed). Never
// fails.
std::optional<Path> find_steam_root(platform::Platform& platform);

// A fresh process list: true when a process of the current user is named exactly "steam" (the
// Linux client) or its name contains "steam.exe" (the client under a compatibility layer). Case
// matters. Another account's Steam on the same machine holds nothing up.
bool is_steam_running(platform::Platform& platform);
bool is_steam_process_name(std::string_view name);

// A fresh process list: true when a process's executable or working folder lies inside the
// install folder. Processes whose paths cannot be read are skipped.
bool is_game_running(platform::Platform& platform, const Path& install_folder);

// The normalised folder text with every trailing separator removed and exactly one added, so
// that a folder never matches a sibling whose name merely begins with the same text.
std::string folder_prefix(std::string_view folder, PathSyntax syntax = NATIVE_SYNTAX);
// Whether `path` (normalised) begins with `prefix` (from folder_prefix).
bool lies_under(std::string_view path, std::string_view prefix, PathSyntax syntax = NATIVE_SYNTAX);

// The program that starts Steam: "steam.sh" in the Steam folder when it is there, else
// "steam", looked up in PATH; on Windows "steam.exe" in the Steam folder.
Path steam_program(const Path& steam_root);

// The command `open_steam`: starts Steam detached and returns at once. Errors:
// steam_not_installed, steam_start_failed {detail}.
Status open_steam(platform::Platform& platform);

}  // namespace ivra
