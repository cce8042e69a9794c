/*
 * Turns the running BLAKE3 state into lower-case hex text, the high four bits of each byte first,
 * so the byte 0x3f becomes "3f".
 */
#include "core/archive/blake3_hash.hpp"

#include <array>
#include <cstdint>

namespace ivra {

std::string Blake3::hex() const {
  std::array<std::uint8_t, BLAKE3_OUT_LEN> digest;
  blake3_hasher_finalize(&hasher_, digest.data(), digest.size());
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * digest.size());
  for (std::uint8_t b : digest) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

}  // namespace ivra
