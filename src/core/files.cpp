/*
 * Loads whole files into strings and writes strings out as whole files, reaching the disk through
 * the given platform. The unlimited readers share one loop and differ in the open mode and in the
 * UTF-8 check; the limited reader has its own loop because it must stop at a byte count. The
 * writers differ in durability: plain, synced, or synced into a freshly named sibling that the
 * caller then renames. The first failure ends an operation and comes back as a value.
 */
#include "core/files.hpp"

#include <algorithm>
#include <cstdio>
#include <random>

#include "base/message.hpp"
#include "platform/file.hpp"

namespace ivra {

namespace {
// A read of zero bytes marks the end, so a short read simply goes round again. An error midway
// drops what was gathered; callers never get a partial file.
tl::expected<std::string, IoError> read_whole_file(platform::Platform& platform, const Path& path,
                                                   platform::File::Mode mode) {
  auto file = platform.open_file(path, mode, {});
  if (!file) return tl::unexpected(file.error());
  std::string data;
  char chunk[65536];
  while (true) {
    auto n = (*file)->read(chunk, sizeof chunk);
    if (!n) return tl::unexpected(n.error());
    if (*n == 0) break;
    data.append(chunk, *n);
  }
  return data;
}
}  // namespace

std::string oversized_file_text(const OversizedFile& file) {
  return "the file is " + std::to_string(file.size) + " bytes, more than the " +
         std::to_string(file.limit) + " bytes read of it";
}

// With a limit of 10, a 10-byte file passes the size check, the first read asks for 11 bytes and
// gets 10, and the next asks for 1 and gets 0. Had the file grown to 12 meanwhile, 11 bytes would
// be read and refused as oversized.
tl::expected<std::string, std::variant<IoError, OversizedFile>> read_limited_text_file(
    platform::Platform& platform, const Path& path, std::uint64_t limit) {
  using Error = std::variant<IoError, OversizedFile>;
  auto file = platform.open_file(path, platform::File::Mode::read, {});
  if (!file) return tl::unexpected(Error(file.error()));
  auto size = (*file)->size();
  if (!size) return tl::unexpected(Error(size.error()));
  if (*size > limit) return tl::unexpected(Error(OversizedFile{*size, limit}));
  std::string data;
  // Reserved only after the limit check, so the reported size of a huge file never drives an
  // allocation.
  data.reserve(static_cast<std::size_t>(*size));
  char chunk[65536];
  while (data.size() <= limit) {
    const std::uint64_t room = limit + 1 - data.size();
    auto n =
        (*file)->read(chunk, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, room)));
    if (!n) return tl::unexpected(Error(n.error()));
    if (*n == 0) break;
    data.append(chunk, *n);
  }
  if (data.size() > limit) return tl::unexpected(Error(OversizedFile{data.size(), limit}));
  // Checked on the joined text, because a multi-byte character may straddle two chunks.
  if (!is_valid_utf8(data)) {
    return tl::unexpected(Error(IoError::other("stream did not contain valid UTF-8")));
  }
  return data;
}

tl::expected<std::string, IoError> read_binary_file(platform::Platform& platform,
                                                    const Path& path) {
  return read_whole_file(platform, path, platform::File::Mode::read);
}

tl::expected<std::string, IoError> read_regular_file(platform::Platform& platform,
                                                     const Path& path) {
  return read_whole_file(platform, path, platform::File::Mode::read_regular);
}

tl::expected<std::string, IoError> read_text_file(platform::Platform& platform, const Path& path) {
  auto data = read_binary_file(platform, path);
  if (!data) return data;
  if (!is_valid_utf8(*data)) {
    return tl::unexpected(IoError::other("stream did not contain valid UTF-8"));
  }
  return data;
}

tl::expected<void, IoError> write_binary_file(platform::Platform& platform, const Path& path,
                                              std::string_view bytes) {
  auto file = platform.open_file(path, platform::File::Mode::write_truncate, {});
  if (!file) return tl::unexpected(file.error());
  if (auto w = (*file)->write_all(bytes.data(), bytes.size()); !w) return w;
  // The result of closing is the result of the write, since some errors show up only then.
  return (*file)->close();
}

tl::expected<void, IoError> write_synced_file(platform::Platform& platform, const Path& path,
                                              std::string_view bytes) {
  auto file = platform.open_file(path, platform::File::Mode::write_truncate, {});
  if (!file) return tl::unexpected(file.error());
  if (auto w = (*file)->write_all(bytes.data(), bytes.size()); !w) return w;
  if (auto s = (*file)->sync(); !s) return s;
  return (*file)->close();
}

namespace {

// The suffix is appended to the file name, so "a.json" gives "a.json.00000000000000ff.tmp" in the
// same folder.
Path unique_temporary(const Path& path) {
  static std::mt19937_64 random{std::random_device{}()};
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random()));
  Path tmp = path;
  tmp += suffix;
  return tmp;
}

}  // namespace

tl::expected<Path, TemporaryWriteError> write_synced_temporary(platform::Platform& platform,
                                                               const Path& path,
                                                               std::string_view bytes) {
  Path tmp = unique_temporary(path);
  auto file = platform.open_file(tmp, platform::File::Mode::write_new, {});
  // Only a name that is already taken is worth another try, with eight names at most; another
  // error ends the loop at once.
  for (int tries = 1; !file && file.error().code == std::errc::file_exists && tries < 8; ++tries) {
    tmp = unique_temporary(path);
    file = platform.open_file(tmp, platform::File::Mode::write_new, {});
  }
  if (!file) return tl::unexpected(TemporaryWriteError{tmp, file.error()});
  auto written = (*file)->write_all(bytes.data(), bytes.size());
  // Each step runs only if the one before succeeded, so `written` keeps the first error.
  if (written) written = (*file)->sync();
  if (written) written = (*file)->close();
  // The outcome of the removal is ignored so that the caller learns the write error itself.
  if (!written) {
    (void)platform.remove(tmp);
    return tl::unexpected(TemporaryWriteError{tmp, written.error()});
  }
  return tmp;
}

}  // namespace ivra
