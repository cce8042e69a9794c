#include "core/operations/fs_steps.hpp"

#include <filesystem>
#include <memory>
#include <system_error>

#include "core/files.hpp"
#include "platform/file.hpp"

namespace ivra {

namespace fs = std::filesystem;

bool path_exists(const Path& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  return !ec && fs::exists(st);
}

bool entry_exists(const Path& path) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  return !ec && fs::exists(st);
}

bool is_plain_file(const Path& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  return !ec && fs::is_regular_file(st);
}

bool is_regular_entry(const Path& path) {
  auto meta = platform::entry_meta(path);
  return meta && meta->type == platform::EntryType::file;
}

tl::expected<void, IoError> remove_tree(platform::Platform& platform, const Path& path) {
  return platform.remove_all(path);
}

tl::expected<void, IoError> remove_tree_in_parallel(
    platform::Platform& platform, const Path& path,
    const std::function<void(std::uint64_t)>& removed) {
  // Removal is mostly the file system's own work, and a few threads keep its queues busy; more
  // only contend for the same folders' locks.
  constexpr unsigned WORKERS = 8;
  auto r = platform.remove_tree_parallel(path, WORKERS, removed);
  // What is left (an entry that could not go, or a folder too deep for the threads) meets the
  // sequential removal, which also gives the error that a removal has always given.
  if (r && !entry_exists(path)) return {};
  return remove_tree(platform, path);
}

tl::expected<void, IoError> create_folders(platform::Platform& platform, const Path& path) {
  return platform.create_directories(path);
}

tl::expected<void, RenameFailure> rename_flushed(platform::Platform& platform, const Path& from,
                                                 const Path& to) {
  if (auto renamed = platform.rename_replacing(from, to); !renamed) {
    return tl::unexpected(RenameFailure{renamed.error(), false});
  }
  if (auto s = platform.sync_directory(to.parent_path()); !s) {
    return tl::unexpected(RenameFailure{s.error(), true});
  }
  return {};
}

tl::expected<void, IoError> rename_durably(platform::Platform& platform, const Path& from,
                                           const Path& to) {
  auto r = rename_flushed(platform, from, to);
  if (!r && !r.error().renamed) return tl::unexpected(r.error().error);
  return {};
}

tl::expected<void, IoError> copy_file_durably(platform::Platform& platform, const Path& from,
                                              const Path& to) {
  using platform::File;
  auto in = platform.open_file(from, File::Mode::read, {});
  if (!in) return tl::unexpected(in.error());
  auto out = platform.open_file(to, File::Mode::write_truncate, {});
  if (!out) return tl::unexpected(out.error());
  constexpr std::size_t chunk = 1 << 20;
  auto buffer = std::make_unique<std::byte[]>(chunk);
  while (true) {
    auto n = (*in)->read(buffer.get(), chunk);
    if (!n) return tl::unexpected(n.error());
    if (*n == 0) break;
    if (auto w = (*out)->write_all(buffer.get(), *n); !w) return w;
  }
  if (auto s = (*out)->sync(); !s) return s;
  return (*out)->close();
}

tl::expected<void, IoError> write_file_durably(platform::Platform& platform, const Path& to,
                                               std::string_view bytes) {
  // Never write through whatever stands under the name.
  if (auto removed = platform.remove(to); !removed) return tl::unexpected(removed.error());
  return write_synced_file(platform, to, bytes);
}

}  // namespace ivra
