// Whole files read into memory and written from it: the manifests, libraries, archive records
// and settings the core keeps are small enough to handle in one piece. Each goes to the disk
// through the platform it is given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include <tl/expected.hpp>

#include "base/io_error.hpp"
#include "platform/platform.hpp"

namespace ivra {

using Path = std::filesystem::path;

// Reads a whole file as UTF-8 text; a file that is not UTF-8 fails with
// "stream did not contain valid UTF-8".
tl::expected<std::string, IoError> read_text_file(platform::Platform& platform, const Path& path);
tl::expected<std::string, IoError> read_binary_file(platform::Platform& platform, const Path& path);

// A file larger than a reader's limit: what it holds, at least the limit and one byte.
struct OversizedFile {
  std::uint64_t size = 0;
  std::uint64_t limit = 0;
};
// "the file is {size} bytes, more than the {limit} bytes read of it".
std::string oversized_file_text(const OversizedFile& file);
// `read_text_file` for a file of at most `limit` bytes. A larger one is refused by its size
// before anything is read, and never more than `limit` + 1 bytes of it are read (it may grow
// meanwhile), so a huge file costs no time and no memory.
tl::expected<std::string, std::variant<IoError, OversizedFile>> read_limited_text_file(
    platform::Platform& platform, const Path& path, std::uint64_t limit);
// The bytes of a regular file itself; a link, a folder or a device is refused.
tl::expected<std::string, IoError> read_regular_file(platform::Platform& platform,
                                                     const Path& path);
// Creates or truncates `path` and writes `bytes`.
tl::expected<void, IoError> write_binary_file(platform::Platform& platform, const Path& path,
                                              std::string_view bytes);
// Creates or truncates `path` and writes `bytes`, forced to the disk before it returns.
tl::expected<void, IoError> write_synced_file(platform::Platform& platform, const Path& path,
                                              std::string_view bytes);

// What a failed `write_synced_temporary` tried to write, and why it failed.
struct TemporaryWriteError {
  Path path;
  IoError error;
};
// Writes `bytes`, forced to the disk, into a new file beside `path` named for this write alone
// (`path` + ".<random>.tmp", created exclusively, so that no other writer, in this process or
// another, ever writes into it), and answers its name, for the caller to rename over `path`.
// A file that could not be filled is removed again.
tl::expected<Path, TemporaryWriteError> write_synced_temporary(platform::Platform& platform,
                                                               const Path& path,
                                                               std::string_view bytes);

}  // namespace ivra
