// The tar reader on raw input.
#include <cstddef>
#include <cstdint>

#include "tar_read_all.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ivra::MemorySource source(std::as_bytes(std::span<const std::uint8_t>(data, size)));
  ivra::fuzz::read_all(source);
  return 0;
}
