/*
 * Decides which local files an asset URL may reach. asset_url_path turns a URL into an absolute
 * path by text rules alone, and AssetScope::resolve then checks such a path against the disk and
 * the allowed entries. Entries and requests are both brought to canonical text first, so the check
 * itself is a plain string comparison. One mutex guards both lists, and it is not held during file
 * system calls.
 */
#include "shell/asset_scope.hpp"

#include <algorithm>
#include <system_error>

namespace ivra::shell {

namespace {

constexpr std::string_view ASSET_PREFIX = "asset://localhost/";

tl::expected<std::string, std::string> canonical_entry(const Path& path) {
  if (!path.is_absolute()) {
    return tl::unexpected("not an absolute path: " + path.string());
  }
  std::error_code ec;
  Path canonical = std::filesystem::weakly_canonical(path, ec);
  if (ec) return tl::unexpected(path.string() + ": " + ec.message());
  // A trailing slash has to go because allows expects the slash right after the folder's text:
  // "/data/pics/" is 11 long, and "/data/pics/a.png" has 'a' at index 11. The root "/" keeps its
  // slash.
  std::string text = canonical.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

tl::expected<void, std::string> AssetScope::allow_file(const Path& path) {
  auto entry = canonical_entry(path);
  if (!entry) return tl::unexpected(entry.error());
  std::lock_guard lock(mutex_);
  if (std::find(files_.begin(), files_.end(), *entry) == files_.end()) files_.push_back(*entry);
  return {};
}

tl::expected<void, std::string> AssetScope::allow_dir(const Path& path) {
  auto entry = canonical_entry(path);
  if (!entry) return tl::unexpected(entry.error());
  std::lock_guard lock(mutex_);
  if (std::find(dirs_.begin(), dirs_.end(), *entry) == dirs_.end()) dirs_.push_back(*entry);
  return {};
}

bool AssetScope::allows(const std::string& canonical) const {
  std::lock_guard lock(mutex_);
  if (std::find(files_.begin(), files_.end(), canonical) != files_.end()) return true;
  return std::any_of(dirs_.begin(), dirs_.end(), [&](const std::string& dir) {
    if (dir == "/") return true;
    // The slash after the prefix keeps "/data/pics" from allowing "/data/pics2/a.png". The
    // folder's own path is not matched either, as it is no longer than the entry.
    return canonical.size() > dir.size() && canonical.compare(0, dir.size(), dir) == 0 &&
           canonical[dir.size()] == '/';
  });
}

tl::expected<Path, std::string> AssetScope::resolve(const Path& requested) const {
  if (!requested.is_absolute()) return tl::unexpected(std::string("not an absolute path"));
  std::error_code ec;
  // Unlike the weakly canonical form used for entries, this fails when the file does not exist, so
  // a missing file is refused here.
  const Path canonical = std::filesystem::canonical(requested, ec);
  if (ec) return tl::unexpected(ec.message());
  if (!allows(canonical.string())) return tl::unexpected(std::string("not in the asset scope"));
  if (!std::filesystem::is_regular_file(canonical, ec)) {
    return tl::unexpected(std::string("not a regular file"));
  }
  return canonical;
}

tl::expected<std::string, std::string> asset_url_path(std::string_view url) {
  if (!url.starts_with(ASSET_PREFIX)) {
    return tl::unexpected(std::string("not an asset://localhost/ URL"));
  }
  std::string_view encoded = url.substr(ASSET_PREFIX.size());
  // The query and fragment are cut before decoding, so an escaped "%3F" stays in the path as a
  // question mark.
  encoded = encoded.substr(0, encoded.find_first_of("?#"));
  std::string path;
  path.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      path.push_back(encoded[i]);
      continue;
    }
    // Both digits must be there: "%4" at the end is refused. "%2F" gives 2 * 16 + 15 = 47, a
    // slash.
    if (i + 2 >= encoded.size()) {
      return tl::unexpected(std::string("broken percent escape"));
    }
    const int hi = hex_value(encoded[i + 1]);
    const int lo = hex_value(encoded[i + 2]);
    if (hi < 0 || lo < 0) return tl::unexpected(std::string("broken percent escape"));
    path.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  if (path.find('\0') != std::string::npos) return tl::unexpected(std::string("NUL in path"));
  if (path.empty() || path.front() != '/') return tl::unexpected(std::string("not absolute"));
  std::size_t start = 1;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = std::string_view(path).substr(start, end - start);
    if (segment == "." || segment == "..") {
      return tl::unexpected(std::string("dot segment in path"));
    }
    start = end + 1;
  }
  return path;
}

}  // namespace ivra::shell
