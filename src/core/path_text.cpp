/*
 * Compares, splits and joins paths purely as text, without asking the file system. The central
 * step is `components`, which cuts off a Windows prefix, then the root, then the names;
 * relative_path_text and windows_drive_root_text work on its list, while normalize_for_compare and
 * path_starts_with treat the text as a whole. The list holds views into the caller's text, which
 * must outlive it.
 */
#include "core/path_text.hpp"

#include <vector>

#include "base/utf8.hpp"

namespace ivra {

namespace {

// Prefix and root are separate because "C:a" (prefix, name) and "C:\a" (prefix, root, name) are
// different paths.
enum class Part { prefix, root, cur, parent, name };

struct Component {
  Part part;
  std::string_view text;
};

bool is_sep(char c, PathSyntax syntax) {
  return c == '/' || (syntax == PathSyntax::windows && c == '\\');
}

bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Length of the Windows prefix at the start of `p` (0 when none), following the usual rules:
// \\?\UNC\server\share, \\?\C:, \\?\name, \\.\name, \\server\share, C:.
std::size_t windows_prefix_length(std::string_view p) {
  auto next_sep = [&](std::size_t from, bool both) {
    for (std::size_t i = from; i < p.size(); ++i) {
      if (p[i] == '\\' || (both && p[i] == '/')) return i;
    }
    return p.size();
  };
  if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') {
    if (p.size() >= 4 && p[2] == '?' && p[3] == '\\') {
      std::string_view rest = p.substr(4);
      if (rest.size() >= 4 && rest.substr(0, 4) == "UNC\\") {
        // 8 is the length of "\\?\UNC\". For "\\?\UNC\srv\share\x" the server ends at 11 and the
        // share at 17, so the prefix is 17 characters long.
        std::size_t server_end = next_sep(8, false);
        if (server_end >= p.size()) return p.size();
        return next_sep(server_end + 1, false);
      }
      if (rest.size() >= 2 && is_letter(rest[0]) && rest[1] == ':') return 6;
      return next_sep(4, false);
    }
    if (p.size() >= 4 && p[2] == '.' && (p[3] == '\\' || p[3] == '/')) {
      return next_sep(4, true);
    }
    // \\server\share
    std::size_t server_end = next_sep(2, true);
    // An empty server name, as in "\\\x", makes no prefix; the separators then count as a root.
    if (server_end == 2) return 0;
    if (server_end >= p.size()) return p.size();
    return next_sep(server_end + 1, true);
  }
  if (p.size() >= 2 && is_letter(p[0]) && p[1] == ':') return 2;
  return 0;
}

std::vector<Component> components(std::string_view p, PathSyntax syntax) {
  std::vector<Component> out;
  std::size_t i = 0;
  if (syntax == PathSyntax::windows) {
    std::size_t n = windows_prefix_length(p);
    if (n > 0) {
      out.push_back({Part::prefix, p.substr(0, n)});
      i = n;
    }
  }
  if (i < p.size() && is_sep(p[i], syntax)) {
    // A run of separators becomes one root with a fixed text, so "C:/a" and "C:\a" give equal
    // components.
    out.push_back({Part::root, syntax == PathSyntax::windows ? "\\" : "/"});
    while (i < p.size() && is_sep(p[i], syntax)) ++i;
  }
  bool first = out.empty();
  while (i < p.size()) {
    std::size_t end = i;
    while (end < p.size() && !is_sep(p[end], syntax)) ++end;
    std::string_view name = p.substr(i, end - i);
    // "." is kept only at the very start: "./a" keeps it, "a/./b" becomes a, b. ".." is kept
    // everywhere and never resolved.
    if (name == ".") {
      if (first) out.push_back({Part::cur, name});
    } else if (name == "..") {
      out.push_back({Part::parent, name});
    } else if (!name.empty()) {
      out.push_back({Part::name, name});
    }
    first = false;
    i = end;
    while (i < p.size() && is_sep(p[i], syntax)) ++i;
  }
  return out;
}

}  // namespace

std::string normalize_for_compare(std::string_view path, PathSyntax syntax) {
  if (syntax == PathSyntax::posix) return std::string(path);
  std::string swapped(path);
  for (char& c : swapped) {
    if (c == '/') c = '\\';
  }
  return unicode_lower(swapped);
}

bool path_starts_with(std::string_view path, std::string_view prefix, PathSyntax syntax) {
  const std::string p = normalize_for_compare(path, syntax);
  const std::string q = normalize_for_compare(prefix, syntax);
  // "C:\Games2" begins with "C:\Games" too, so a caller that means a folder has to end the prefix
  // with a separator.
  return p.starts_with(q);
}

bool is_plain_name(std::string_view name, PathSyntax syntax) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '\0' || is_sep(c, syntax)) return false;
  }
  // Catches names such as "C:x", which contain no separator and so pass the loop.
  if (syntax == PathSyntax::windows && windows_prefix_length(name) > 0) return false;
  return true;
}

std::string relative_path_text(std::string_view base, std::string_view path, PathSyntax syntax) {
  std::vector<Component> b = components(base, syntax);
  std::vector<Component> p = components(path, syntax);
  std::size_t skip = 0;
  // A base that doesn't match as a whole leaves `skip` at 0. For "C:\Games" and "C:\Games\a\b"
  // three components match and "a/b" remains; equal paths give the empty text.
  if (b.size() <= p.size()) {
    bool match = true;
    for (std::size_t k = 0; k < b.size(); ++k) {
      if (b[k].part != p[k].part || b[k].text != p[k].text) {
        match = false;
        break;
      }
    }
    if (match) skip = b.size();
  }
  std::string out;
  for (std::size_t k = skip; k < p.size(); ++k) {
    if (k > skip) out.push_back('/');
    out += p[k].text;
  }
  return out;
}

std::string windows_drive_root_text(std::string_view path) {
  std::vector<Component> c = components(path, PathSyntax::windows);
  if (c.empty()) return "";
  // "D:\Games" gives "D:\", and "\\srv\share\x" gives "\\srv\share\".
  return std::string(c.front().text) + "\\";
}

std::string join_path_text(std::string_view base, std::string_view name, PathSyntax syntax) {
  std::string out(base);
  // An empty base gets no separator, since that would turn a relative name into a rooted path.
  if (!out.empty() && !is_sep(out.back(), syntax)) {
    out.push_back(syntax == PathSyntax::windows ? '\\' : '/');
  }
  out += name;
  return out;
}

}  // namespace ivra
