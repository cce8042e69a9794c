/*
 * Turns written bytes into a zstd frame and reads frames back as plain bytes, one class for each
 * direction. The compressor gathers small writes in a staging buffer and lets the library write
 * straight into the output writer's own buffer. finish() must be called after the last write: the
 * destructor only frees the context, so without it the staged bytes and the end of the frame are
 * lost. The decoder refills its input buffer whenever it is used up and remembers whether a frame
 * is open, which tells a normal end from a cut stream.
 */
#include "core/archive/zstd_stream.hpp"

#include <algorithm>
#include <cstring>
#include <thread>

#include <zstd.h>

namespace ivra {

namespace {

// The header holds both contexts as void* and so needs no zstd.h; the casts back are kept in these
// two helpers.
ZSTD_CCtx* cctx_of(void* p) {
  return static_cast<ZSTD_CCtx*>(p);
}
ZSTD_DCtx* dctx_of(void* p) {
  return static_cast<ZSTD_DCtx*>(p);
}
IoError zstd_error(std::size_t code) {
  return IoError::other(ZSTD_getErrorName(code));
}

constexpr std::size_t STAGE = 256u << 10;

}  // namespace

// Each worker holds a job's input and output (a few MiB at the job size below): past this many
// the disk, not the compressor, sets the pace, and memory would grow with the processors.
constexpr unsigned MAX_COMPRESSION_WORKERS = 16;
// The library's default job for the balanced level is 8 MiB; jobs of 2 MiB halve the memory of
// its workers for some 0.004 % of the archive's size.
constexpr int COMPRESSION_JOB = 2 << 20;

// hardware_concurrency() may return 0 when the count is unknown, which becomes 1 here; 24
// processors give 16.
int compression_workers() {
  const unsigned n = std::min(std::thread::hardware_concurrency(), MAX_COMPRESSION_WORKERS);
  return n == 0 ? 1 : static_cast<int>(n);
}

tl::expected<std::unique_ptr<ZstdCompressor>, std::string> ZstdCompressor::create(
    BufferedFileWriter& out, int level, int workers) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  if (cctx == nullptr) return tl::unexpected(std::string("Allocation error : not enough memory"));
  // From here the object owns the context, so the error returns below free it through the
  // destructor.
  std::unique_ptr<ZstdCompressor> c(new ZstdCompressor(out, cctx));
  std::size_t r = ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level);
  if (!ZSTD_isError(r)) r = ZSTD_CCtx_loadDictionary(cctx, nullptr, 0);
  if (!ZSTD_isError(r)) r = ZSTD_CCtx_setParameter(cctx, ZSTD_c_nbWorkers, workers);
  // With 0 workers the library compresses in the calling thread and has no jobs to size.
  if (!ZSTD_isError(r) && workers > 0) {
    r = ZSTD_CCtx_setParameter(cctx, ZSTD_c_jobSize, COMPRESSION_JOB);
  }
  if (ZSTD_isError(r)) return tl::unexpected(std::string(ZSTD_getErrorName(r)));
  return c;
}

ZstdCompressor::ZstdCompressor(BufferedFileWriter& out, void* cctx)
    : out_(out), cctx_(cctx), staged_(new std::byte[STAGE]) {}

ZstdCompressor::~ZstdCompressor() {
  ZSTD_freeCCtx(cctx_of(cctx_));
}

// Without `end` this returns once the input is taken, though the library may still hold output for
// it. With `end` it goes on until the library reports 0 bytes left to flush.
tl::expected<void, IoError> ZstdCompressor::run(std::span<const std::byte> bytes, bool end) {
  ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
  const ZSTD_EndDirective mode = end ? ZSTD_e_end : ZSTD_e_continue;
  while (true) {
    // Asked for anew each round, because the commit below uses up part of the space.
    auto room = out_.room();
    if (!room) return tl::unexpected(room.error());
    ZSTD_outBuffer out{room->data(), room->size(), 0};
    std::size_t left = ZSTD_compressStream2(cctx_of(cctx_), &out, &in, mode);
    if (ZSTD_isError(left)) return tl::unexpected(zstd_error(left));
    out_.commit(out.pos);
    if (end) {
      if (left == 0) return {};
    } else if (in.pos == in.size) {
      return {};
    }
  }
}

tl::expected<void, IoError> ZstdCompressor::run_staged() {
  if (staged_used_ == 0) return {};
  auto r = run(std::span<const std::byte>(staged_.get(), staged_used_), false);
  // Reset even when the run failed: the staged bytes are not kept for another try.
  staged_used_ = 0;
  return r;
}

tl::expected<void, IoError> ZstdCompressor::write(std::span<const std::byte> bytes) {
  if (bytes.empty()) return {};
  if (staged_used_ + bytes.size() > STAGE) {
    if (auto r = run_staged(); !r) return r;
  }
  if (bytes.size() >= STAGE / 2) return run(bytes, false);
  std::memcpy(staged_.get() + staged_used_, bytes.data(), bytes.size());
  staged_used_ += bytes.size();
  return {};
}

tl::expected<void, IoError> ZstdCompressor::finish() {
  if (auto r = run_staged(); !r) return r;
  // The empty input with the end directive closes the frame; if nothing was ever written, the
  // result is still a valid, empty frame.
  return run({}, true);
}

tl::expected<std::unique_ptr<ZstdDecoder>, std::string> ZstdDecoder::create(ByteSource& compressed,
                                                                            std::size_t buffer_size,
                                                                            int max_window_log) {
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  if (dctx == nullptr) return tl::unexpected(std::string("Allocation error : not enough memory"));
  std::unique_ptr<ZstdDecoder> d(new ZstdDecoder(compressed, dctx, buffer_size));
  // The limit is a power of two: 27 allows windows of up to 128 MiB, and a frame that needs more
  // fails in read().
  if (max_window_log > 0) {
    std::size_t r = ZSTD_DCtx_setParameter(dctx, ZSTD_d_windowLogMax, max_window_log);
    if (ZSTD_isError(r)) return tl::unexpected(std::string(ZSTD_getErrorName(r)));
  }
  return d;
}

ZstdDecoder::ZstdDecoder(ByteSource& in, void* dctx, std::size_t buffer_size)
    : in_(in), dctx_(dctx), buffer_(new std::byte[buffer_size]), size_(buffer_size) {}

ZstdDecoder::~ZstdDecoder() {
  ZSTD_freeDCtx(dctx_of(dctx_));
}

// Loops until `dest` is full or the stream ends, so a short count means the end. On an error,
// bytes already placed in `dest` by this call are not reported.
tl::expected<std::size_t, IoError> ZstdDecoder::read(std::span<std::byte> dest) {
  ZSTD_outBuffer out{dest.data(), dest.size(), 0};
  while (out.pos < out.size) {
    if (pos_ == end_ && !eof_) {
      auto n = in_.read(std::span<std::byte>(buffer_.get(), size_));
      if (!n) return tl::unexpected(n.error());
      pos_ = 0;
      end_ = *n;
      // A read of 0 bytes is final: eof_ is never cleared, and the source is not asked again.
      eof_ = *n == 0;
    }
    if (pos_ == end_ && eof_) {
      // The decoder may still hold decoded bytes of a finished block; drain them first.
      if (!in_frame_) break;
      ZSTD_inBuffer in{nullptr, 0, 0};
      std::size_t before = out.pos;
      std::size_t r = ZSTD_decompressStream(dctx_of(dctx_), &out, &in);
      if (ZSTD_isError(r)) return tl::unexpected(zstd_error(r));
      in_frame_ = r != 0;
      if (r == 0) break;
      // There was still room in `dest`, so no progress means the decoder waits for input that will
      // not come.
      if (out.pos == before) {
        return tl::unexpected(IoError::other("the compressed stream ends inside a frame"));
      }
      continue;
    }
    ZSTD_inBuffer in{buffer_.get(), end_, pos_};
    std::size_t r = ZSTD_decompressStream(dctx_of(dctx_), &out, &in);
    if (ZSTD_isError(r)) return tl::unexpected(zstd_error(r));
    pos_ = in.pos;
    // 0 means a frame is complete and every byte of it has been handed out.
    in_frame_ = r != 0;
  }
  return out.pos;
}

}  // namespace ivra
