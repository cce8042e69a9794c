// Reads the source files of an archive ahead of the writer, on a thread of its own: the files
// are opened, their last-write times taken and their data read in order, at most the scanned
// size of each, into a few blocks that the writer then consumes. Each file's data is hashed
// there too, in whole blocks, from the very bytes the writer is handed. Reading the disk and
// hashing thus overlap compressing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/archive/byte_stream.hpp"
#include "core/archive/folder_scan.hpp"

namespace ivra {

class SourcePrefetcher : public ByteSource {
 public:
  // `blocks` blocks of `block_size` bytes are read ahead at most.
  static tl::expected<std::unique_ptr<SourcePrefetcher>, IoError> create(
      const std::vector<ScannedFile>& files, std::size_t block_size, std::size_t blocks);
  ~SourcePrefetcher() override;
  SourcePrefetcher(const SourcePrefetcher&) = delete;
  SourcePrefetcher& operator=(const SourcePrefetcher&) = delete;

  // Moves to the next file of the list (the first on the first call): the result of opening
  // it, with its last-write time in Unix nanoseconds (nullopt when that query failed).
  tl::expected<std::optional<std::int64_t>, IoError> open_next();
  // Reads the current file's data; 0 once its end or its scanned size is reached.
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
