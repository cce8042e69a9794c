// The decoder and the tar reader on compressed input, as the verifier and the restore read
// game.tar.zst. The window and the decoded amount are bounded to keep each run cheap.
#include <cstddef>
#include <cstdint>

#include "core/archive/zstd_stream.hpp"
#include "tar_read_all.hpp"

namespace {

// Ends the stream with an error past `limit` bytes.
class Limited : public ivra::ByteSource {
 public:
  Limited(ivra::ByteSource& inner, std::uint64_t limit) : inner_(inner), left_(limit) {}
  tl::expected<std::size_t, ivra::IoError> read(std::span<std::byte> dest) override {
    if (left_ == 0) return tl::unexpected(ivra::IoError::other("limit"));
    auto n = inner_.read(dest.first(std::min<std::size_t>(dest.size(), left_)));
    if (n) left_ -= *n;
    return n;
  }

 private:
  ivra::ByteSource& inner_;
  std::uint64_t left_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ivra::MemorySource compressed(std::as_bytes(std::span<const std::uint8_t>(data, size)));
  auto decoder = ivra::ZstdDecoder::create(compressed, 1 << 16, 20);
  if (!decoder) return 0;
  Limited limited(**decoder, 8u << 20);
  ivra::fuzz::read_all(limited);
  return 0;
}
