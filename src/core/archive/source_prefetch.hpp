// Reads the source files of an archive ahead of the writer, on a thread of its own: the files
// are opened, their last-write times taken and their data read in order, at most the scanned
// size of each, into a few blocks that the writer then consumes. Each file's data is hashed
// there too, in whole blocks, from the very bytes the writer is handed. Reading the disk and
// hashing thus overlap compressing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/archive/byte_stream.hpp"
#include "core/archive/folder_scan.hpp"
#include "platform/platform.hpp"

namespace ivra {

// One source file as the prefetcher reads it: a platform file, or in tests one that fails or
// holds its data back on cue.
class PrefetchFile {
 public:
  virtual ~PrefetchFile() = default;
  // The last-write time in Unix nanoseconds.
  virtual tl::expected<std::int64_t, IoError> modified_unix_nanos() = 0;
  // Reads until `size` bytes or the end of the file.
  virtual tl::expected<std::size_t, IoError> read_full(std::byte* buffer, std::size_t size) = 0;
  // Asks for the file's data to be read into the cache ahead of `read_full`, without waiting.
  virtual void start_readahead() {}
};
// Opens a file of the list for reading, on the reading thread.
using PrefetchOpener =
    std::function<tl::expected<std::unique_ptr<PrefetchFile>, IoError>(const Path& path)>;

class SourcePrefetcher : public ByteSource {
 public:
  // `blocks` blocks of `block_size` bytes are read ahead at most. `files`, and whatever `open`
  // refers to, must outlive the prefetcher.
  static tl::expected<std::unique_ptr<SourcePrefetcher>, IoError> create(
      const std::vector<ScannedFile>& files, std::size_t block_size, std::size_t blocks,
      PrefetchOpener open);
  // The files opened through `platform`, which must outlive the prefetcher.
  static tl::expected<std::unique_ptr<SourcePrefetcher>, IoError> create(
      platform::Platform& platform, const std::vector<ScannedFile>& files, std::size_t block_size,
      std::size_t blocks);
  ~SourcePrefetcher() override;
  SourcePrefetcher(const SourcePrefetcher&) = delete;
  SourcePrefetcher& operator=(const SourcePrefetcher&) = delete;

  // Moves to the next file of the list (the first on the first call): the result of opening
  // it, with its last-write time in Unix nanoseconds (nullopt when that query failed). A file
  // that fails to open or to read leaves the files after it unaffected.
  tl::expected<std::optional<std::int64_t>, IoError> open_next();
  // Reads the current file's data; 0 once its end or its scanned size is reached. A failed
  // read of the file is an error here, after the data before it, on every call until
  // `open_next`: it never passes for the file's end.
  tl::expected<std::size_t, IoError> read(std::span<std::byte> dest) override;
  // The BLAKE3 digest (64 lower-case hexadecimal digits) of all the current file's data, once
  // `read` has returned 0 for it; empty before.
  const std::string& hex_digest() const;

 private:
  struct State;
  explicit SourcePrefetcher(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace ivra
