// Text rules for paths, for both path syntaxes. They are pure functions of text so that both
// rule sets are tested everywhere; the build uses the syntax of its platform.
#pragma once

#include <string>
#include <string_view>

#include "base/message.hpp"

namespace ivra {

enum class PathSyntax { windows, posix };

#ifdef _WIN32
inline constexpr PathSyntax NATIVE_SYNTAX = PathSyntax::windows;
#else
inline constexpr PathSyntax NATIVE_SYNTAX = PathSyntax::posix;
#endif

// Windows: every "/" becomes "\" and the text is lower-cased by the full Unicode mapping.
// POSIX: the text unchanged (paths are case-sensitive).
std::string normalize_for_compare(std::string_view path, PathSyntax syntax = NATIVE_SYNTAX);
inline std::string normalize_for_compare(const Path& path, PathSyntax syntax = NATIVE_SYNTAX) {
  return normalize_for_compare(std::string_view(path_text(path)), syntax);
}

// True when `path` begins with `prefix` after both are normalised, byte by byte; the test knows
// nothing of components.
bool path_starts_with(std::string_view path, std::string_view prefix,
                      PathSyntax syntax = NATIVE_SYNTAX);

// One plain folder or file name: not empty, not "." or "..", no separator, no NUL; on Windows
// also no drive prefix (":").
bool is_plain_name(std::string_view name, PathSyntax syntax = NATIVE_SYNTAX);

// The path relative to `base` (component by component, exact names), components joined by "/".
std::string relative_path_text(std::string_view base, std::string_view path,
                               PathSyntax syntax = NATIVE_SYNTAX);

// The text of a Windows path's first component followed by one "\" (the empty text for the
// empty path). The POSIX drive root needs the volume list and lives with the drives.
std::string windows_drive_root_text(std::string_view path);

// Joins two path texts with the syntax's separator, unless `base` already ends with one.
std::string join_path_text(std::string_view base, std::string_view name,
                           PathSyntax syntax = NATIVE_SYNTAX);

}  // namespace ivra
