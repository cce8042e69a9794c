// Hashing on the other thread gives the digest of hashing in place, chunk after chunk, and a
// chunk is done with once `wait` returns.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/operations/hash_alongside.hpp"

namespace ivra {
namespace {

TEST(HashAlongside, GivesTheDigestOfHashingInPlace) {
  std::vector<std::byte> data(5u << 20);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::byte>(i * 31 % 251);
  const std::vector<std::vector<std::size_t>> cuts = {
      {5u << 20}, {1u << 20, 4u << 20}, {1, (1u << 20) + 7, (2u << 20) - 8, 2u << 20}};
  HashAlongside hashing;
  for (const auto& sizes : cuts) {
    Blake3 alongside;
    Blake3 in_place;
    std::vector<std::byte> chunk;
    std::size_t at = 0;
    for (const std::size_t size : sizes) {
      // One buffer reused for every chunk, as the restore does: overwritten only after `wait`.
      chunk.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + size));
      hashing.start(alongside, chunk);
      in_place.update(std::span<const std::byte>(data).subspan(at, size));
      hashing.wait();
      at += size;
    }
    ASSERT_EQ(at, data.size());
    EXPECT_EQ(alongside.hex(), in_place.hex());
  }
}

}  // namespace
}  // namespace ivra
