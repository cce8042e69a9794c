// The small stream interfaces that connect the archive's stages: the tar writer writes into a
// sink (the compressor, then the file's write buffer); the tar reader pulls from a source (the
// decoder, fed by the file's read buffer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include <tl/expected.hpp>

#include "platform/file.hpp"

namespace ivra {

using platform::IoError;

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual tl::expected<void, IoError> write(std::span<const std::byte> bytes) = 0;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `dest.size()` bytes; 0 only at the end of the stream (or for an empty `dest`).
  virtual tl::expected<std::size_t, IoError> read(std::span<std::byte> dest) = 0;
};

// Writes a file through a large buffer in two halves: while a thread of its own writes one half
// out (and hands it to the disk without waiting, so that the final sync has little left), the
// other half fills. The free room can be filled in place (`room` and `commit`), which spares
// the compressor a copy. A failed write is reported by the next `room`, `write` or `flush`.
class BufferedFileWriter : public ByteSink {
 public:
  static tl::expected<std::unique_ptr<BufferedFileWriter>, IoError> create(platform::File& file,
                                                                           std::size_t buffer_size);
  ~BufferedFileWriter() override;
  BufferedFileWriter(const BufferedFileWriter&) = delete;
  BufferedFileWriter& operator=(const BufferedFileWriter&) = delete;

  tl::expected<void, IoError> write(std::span<const std::byte> bytes) override;
  // Free room in the current half (never empty); a full half is handed to the writing thread.
  tl::expected<std::span<std::byte>, IoError> room();
  void commit(std::size_t n);
  // Writes out everything and waits for it.
  tl::expected<void, IoError> flush();

 private:
  struct State;
  explicit BufferedFileWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Reads a file through one large buffer.
class BufferedFileReader : public ByteSource {
 public:
  BufferedFileReader(platform::File& file, std::size_t buffer_size);
  tl::expected<std::size_t, IoError> read(std::span<std::byte> dest) override;

 private:
  platform::File& file_;
  std::unique_ptr<std::byte[]> buffer_;
  std::size_t size_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// A source that reads a file directly, without a buffer of its own.
class FileSource : public ByteSource {
 public:
  explicit FileSource(platform::File& file) : file_(file) {}
  tl::expected<std::size_t, IoError> read(std::span<std::byte> dest) override {
    return file_.read_full(dest.data(), dest.size());
  }

 private:
  platform::File& file_;
};

// Runs the reads of another source on a thread of its own, filling up to `blocks` buffers of
// `block_size` bytes ahead of the consumer, so that producing the bytes (reading a disk,
// decoding) overlaps their use. An error of the inner source is delivered in turn, after the
// bytes that came before it.
class ReadAheadSource : public ByteSource {
 public:
  static tl::expected<std::unique_ptr<ReadAheadSource>, IoError> create(ByteSource& inner,
                                                                        std::size_t block_size,
                                                                        std::size_t blocks = 2);
  ~ReadAheadSource() override;
  ReadAheadSource(const ReadAheadSource&) = delete;
  ReadAheadSource& operator=(const ReadAheadSource&) = delete;

  tl::expected<std::size_t, IoError> read(std::span<std::byte> dest) override;

 private:
  struct State;
  explicit ReadAheadSource(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// A source over bytes in memory (tests, fuzzers).
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::byte> bytes) : bytes_(bytes) {}
  tl::expected<std::size_t, IoError> read(std::span<std::byte> dest) override;

 private:
  std::span<const std::byte> bytes_;
};

}  // namespace ivra
