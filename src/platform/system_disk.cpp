// The disk steps of the real platforms, and what every File shares.
#include <filesystem>
#include <system_error>

#include "platform/platform.hpp"

namespace ivra::platform {

namespace fs = std::filesystem;

// Calls read until `size` bytes are in or the file ends, since one read may give fewer: with size
// 10 and reads of 6, 3 and 0 bytes it returns 9. A count below `size` is therefore no error but
// the end of the file.
tl::expected<std::size_t, IoError> File::read_full(void* buffer, std::size_t size) {
  std::size_t done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < size) {
    auto n = read(p + done, size - done);
    // The count so far is lost here, though `buffer` and the file position may have moved on.
    if (!n) return n;
    // Without this break the loop would spin forever at the end of the file.
    if (*n == 0) break;
    done += *n;
  }
  return done;
}

tl::expected<std::unique_ptr<File>, IoError> SystemDisk::open_file(const Path& path,
                                                                   File::Mode mode,
                                                                   File::Options options) {
  return File::open(path, mode, options);
}

tl::expected<File::Timed, IoError> SystemDisk::open_regular_timed(const Path& path) {
  return File::open_regular_timed(path);
}

tl::expected<std::unique_ptr<VolumeFlush>, IoError> SystemDisk::open_volume_flush(
    const Path& folder) {
  return VolumeFlush::open(folder);
}

tl::expected<bool, IoError> SystemDisk::create_directory(const Path& path) {
  std::error_code ec;
  const bool made = fs::create_directory(path, ec);
  // `made` is false on failure too, so `ec` is checked first.
  if (ec) return tl::unexpected(IoError::from_code(ec));
  return made;
}

tl::expected<void, IoError> SystemDisk::create_directories(const Path& path) {
  std::error_code ec;
  // The result is dropped: folders that exist already are a success.
  fs::create_directories(path, ec);
  if (ec) return tl::unexpected(IoError::from_code(ec));
  return {};
}

tl::expected<bool, IoError> SystemDisk::remove(const Path& path) {
  std::error_code ec;
  const bool removed = fs::remove(path, ec);
  if (ec) return tl::unexpected(IoError::from_code(ec));
  return removed;
}

tl::expected<void, IoError> SystemDisk::remove_all(const Path& path) {
  std::error_code ec;
  // Not atomic: after an error, part of the tree may be gone.
  fs::remove_all(path, ec);
  if (ec) return tl::unexpected(IoError::from_code(ec));
  return {};
}

tl::expected<void, IoError> SystemDisk::remove_tree_parallel(
    const Path& dir, unsigned workers, const std::function<void(std::uint64_t)>& removed) {
  // The `platform::` is needed here and below: the bare name would find this member and recurse
  // without end.
  return platform::remove_tree_parallel(dir, workers, removed);
}

tl::expected<void, IoError> SystemDisk::rename_replacing(const Path& from, const Path& to) {
  return platform::rename_replacing(from, to);
}

tl::expected<void, IoError> SystemDisk::sync_directory(const Path& path) {
  return platform::sync_directory(path);
}

tl::expected<void, IoError> SystemDisk::set_modified_unix_nanos(const Path& path,
                                                                std::int64_t nanos) {
  return platform::set_modified_unix_nanos(path, nanos);
}

}  // namespace ivra::platform
