/*
 * Moves whole files between disk and memory through `platform::File`, handing the first I/O error
 * back to the caller. The readers share one loop and differ in the open mode and in the UTF-8
 * check. The writers truncate when they open, so a failure part-way leaves the old content already
 * gone.
 */
#include "core/files.hpp"

#include "base/message.hpp"
#include "platform/file.hpp"

namespace ivra {

namespace {
tl::expected<std::string, IoError> read_whole_file(const Path& path, platform::File::Mode mode) {
  auto file = platform::File::open(path, mode);
  if (!file) return tl::unexpected(file.error());
  std::string data;
  char chunk[65536];
  while (true) {
    // A read may fill less than the chunk, so a short count does not end the loop; a count of zero
    // does.
    auto n = file->read(chunk, sizeof chunk);
    if (!n) return tl::unexpected(n.error());
    if (*n == 0) break;
    data.append(chunk, *n);
  }
  return data;
}
}  // namespace

tl::expected<std::string, IoError> read_binary_file(const Path& path) {
  return read_whole_file(path, platform::File::Mode::read);
}

tl::expected<std::string, IoError> read_regular_file(const Path& path) {
  return read_whole_file(path, platform::File::Mode::read_regular);
}

tl::expected<std::string, IoError> read_text_file(const Path& path) {
  auto data = read_binary_file(path);
  if (!data) return data;
  if (!is_valid_utf8(*data)) {
    return tl::unexpected(IoError::other("stream did not contain valid UTF-8"));
  }
  return data;
}

tl::expected<void, IoError> write_binary_file(const Path& path, std::string_view bytes) {
  auto file = platform::File::open(path, platform::File::Mode::write_truncate);
  if (!file) return tl::unexpected(file.error());
  if (auto w = file->write_all(bytes.data(), bytes.size()); !w) return w;
  // Closing can still report an error, so its result becomes the result of the write.
  return file->close();
}

tl::expected<void, IoError> write_synced_file(const Path& path, std::string_view bytes) {
  auto file = platform::File::open(path, platform::File::Mode::write_truncate);
  if (!file) return tl::unexpected(file.error());
  if (auto w = file->write_all(bytes.data(), bytes.size()); !w) return w;
  // The sync needs the file still open, so it comes before the close.
  if (auto s = file->sync(); !s) return s;
  return file->close();
}

}  // namespace ivra
