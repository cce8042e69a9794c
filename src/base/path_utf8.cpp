/*
 * Converts between UTF-8 text and the system's path form, with one set of functions for Windows
 * and one for the other systems. On Windows, code points are split into UTF-16 units and joined
 * again; elsewhere the bytes pass through unchanged, and path_text alone repairs them for display.
 */
#include "base/path_utf8.hpp"

#include "base/utf8.hpp"

namespace ivra {

#ifdef _WIN32

Path path_from_utf8(std::string_view text) {
  std::wstring wide;
  wide.reserve(text.size());
  // Repairing first matters, because decode_utf8 expects valid input.
  for (char32_t cp : decode_utf8(lossy_utf8(text))) {
    if (cp < 0x10000) {
      wide.push_back(static_cast<wchar_t>(cp));
    } else {
      // A surrogate pair carries 20 bits: U+1F600 leaves 0xF600, giving 0xD83D and 0xDE00.
      cp -= 0x10000;
      wide.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
      wide.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
    }
  }
  return Path(std::move(wide));
}

std::string path_to_utf8(const Path& path) {
  const std::wstring& wide = path.native();
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const auto unit = static_cast<char32_t>(wide[i]);
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < wide.size()) {
      const auto low = static_cast<char32_t>(wide[i + 1]);
      if (low >= 0xDC00 && low < 0xE000) {
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        // The low half is already used; without this step it would come out again as U+FFFD.
        ++i;
        continue;
      }
    }
    append_utf8(out, unit >= 0xD800 && unit < 0xE000 ? char32_t{0xFFFD} : unit);
  }
  return out;
}

bool path_is_text(const Path& path) {
  const std::wstring& wide = path.native();
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const auto unit = static_cast<char32_t>(wide[i]);
    if (unit < 0xD800 || unit >= 0xE000) continue;
    // A low half with no high half before it, or a high half at the very end.
    if (unit >= 0xDC00 || i + 1 == wide.size()) return false;
    const auto low = static_cast<char32_t>(wide[++i]);
    if (low < 0xDC00 || low >= 0xE000) return false;
  }
  return true;
}

#else

Path path_from_utf8(std::string_view text) {
  return Path(std::string(text));
}

std::string path_to_utf8(const Path& path) {
  return path.native();
}

bool path_is_text(const Path& path) {
  return is_valid_utf8(path.native());
}

#endif

std::string path_text(const Path& path) {
  return lossy_utf8(path_to_utf8(path));
}

}  // namespace ivra
