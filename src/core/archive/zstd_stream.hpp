// Zstandard streams of the game archive: one frame written by streaming compression with
// worker threads, and a streaming decoder that reads any valid frame (or frames).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "core/archive/byte_stream.hpp"

namespace ivra {

// The number of compression workers: one per logical processor, at least 1 and at most 16.
int compression_workers();

class ZstdCompressor : public ByteSink {
 public:
  // Compresses into `out`'s buffer in place. No dictionary, no checksum, no pledged size; jobs
  // of 2 MiB for the workers; every other parameter is the library's default for the level.
  // Errors are the library's error names.
  static tl::expected<std::unique_ptr<ZstdCompressor>, std::string> create(BufferedFileWriter& out,
                                                                           int level, int workers);
  ~ZstdCompressor() override;
  ZstdCompressor(const ZstdCompressor&) = delete;
  ZstdCompressor& operator=(const ZstdCompressor&) = delete;

  tl::expected<void, IoError> write(std::span<const std::byte> bytes) override;
  // Ends the frame and hands everything the compressor holds to `out` (not flushed further).
  tl::expected<void, IoError> finish();

 private:
  struct Context;
  ZstdCompressor(BufferedFileWriter& out, void* cctx);
  tl::expected<void, IoError> run(std::span<const std::byte> bytes, bool end);

  tl::expected<void, IoError> run_staged();

  BufferedFileWriter& out_;
  void* cctx_;
  // Small writes (a tar header, a small file's data) gather here and reach the library
  // together: each call into it takes its workers' locks.
  std::unique_ptr<std::byte[]> staged_;
  std::size_t staged_used_ = 0;
};

class ZstdDecoder : public ByteSource {
 public:
  // `max_window_log` bounds the memory a frame may ask for (0: the library's default limit).
  static tl::expected<std::unique_ptr<ZstdDecoder>, std::string> create(ByteSource& compressed,
                                                                        std::size_t buffer_size,
                                                                        int max_window_log = 0);
  ~ZstdDecoder() override;
  ZstdDecoder(const ZstdDecoder&) = delete;
  ZstdDecoder& operator=(const ZstdDecoder&) = delete;

  // Fills `dest` as far as the stream goes; 0 at its end. Damaged data, or a stream that ends
  // inside a frame, is an error.
  tl::expected<std::size_t, IoError> read(std::span<std::byte> dest) override;

 private:
  ZstdDecoder(ByteSource& in, void* dctx, std::size_t buffer_size);

  ByteSource& in_;
  void* dctx_;
  std::unique_ptr<std::byte[]> buffer_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool in_frame_ = false;  // a frame was begun and not yet finished
  bool eof_ = false;
};

}  // namespace ivra
