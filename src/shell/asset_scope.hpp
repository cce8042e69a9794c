// The run-time scope of local files the page may load through asset://localhost/. The core
// grows it from any thread; the scheme handler asks it on the main thread. No GTK in here, so
// the rules are unit-tested without a display.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace ivra::shell {

using Path = std::filesystem::path;

class AssetScope {
 public:
  // One file, or a folder with everything below it. The entry is kept in canonical form
  // (links resolved as far as the path exists), so later requests compare like with like.
  tl::expected<void, std::string> allow_file(const Path& path);
  tl::expected<void, std::string> allow_dir(const Path& path);

  // The canonical path of an existing regular file the scope allows, or why it is refused.
  // `requested` must be absolute; its links are resolved before the scope is consulted, so a
  // link inside an allowed folder that points elsewhere is refused.
  tl::expected<Path, std::string> resolve(const Path& requested) const;

 private:
  bool allows(const std::string& canonical) const;

  mutable std::mutex mutex_;
  std::vector<std::string> files_;
  std::vector<std::string> dirs_;
};

// The absolute path named by an asset URL ("asset://localhost/" and the percent-encoded path,
// perhaps with a query or fragment), or why the URL is refused: a broken escape, a path that is
// not absolute, a NUL, or a "." or ".." segment.
tl::expected<std::string, std::string> asset_url_path(std::string_view url);

}  // namespace ivra::shell
