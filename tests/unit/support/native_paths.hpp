// Paths for fixtures that mean the same place on each system: an absolute POSIX-style text is
// absolute on Linux as it is, and on Windows below "C:".
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/path_utf8.hpp"

namespace ivra::test {

// "/mnt/games" on Linux, "C:\mnt\games" on Windows.
inline std::string native_text(std::string_view posix_text) {
#ifdef _WIN32
  std::string out = "C:" + std::string(posix_text);
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
#else
  return std::string(posix_text);
#endif
}

inline std::filesystem::path native_path(std::string_view posix_text) {
  return path_from_utf8(native_text(posix_text));
}

// The text of a path with "/" between its components on both systems (on Linux, its bytes).
inline std::string slashed_text(const std::filesystem::path& path) {
  std::string out = path_to_utf8(path);
#ifdef _WIN32
  std::replace(out.begin(), out.end(), '\\', '/');
#endif
  return out;
}

}  // namespace ivra::test

namespace ivra::test {

// Text to put between quotes in a JSON request or a VDF file: "\" and '"' escaped, as Steam
// writes Windows paths in its files. Linux paths come through unchanged.
inline std::string escaped_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace ivra::test

namespace ivra::test {

// A fixture's path with the system's own separators: "dir / "a/b"" names the place the program
// writes as dir / "a" / "b", and texts compared with the program's must match it byte for byte.
inline std::filesystem::path preferred(std::filesystem::path path) {
  path.make_preferred();
  return path;
}

}  // namespace ivra::test

namespace ivra::test {

// A path whose name is no valid text, between `before` and `after` (both ASCII): a byte that
// is not UTF-8 on Linux, an unpaired surrogate on Windows. Its display text has U+FFFD there.
inline std::filesystem::path with_invalid_unit(std::string_view before, std::string_view after) {
#ifdef _WIN32
  std::wstring text(before.begin(), before.end());
  text.push_back(static_cast<wchar_t>(0xD800));
  text.append(after.begin(), after.end());
  return std::filesystem::path(text);
#else
  return std::filesystem::path(std::string(before) + "\xFF" + std::string(after));
#endif
}

}  // namespace ivra::test
