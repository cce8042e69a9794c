// BLAKE3 (standard 32-byte digest, unkeyed) over the official C implementation.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include <blake3.h>

namespace ivra {

class Blake3 {
 public:
  Blake3() { blake3_hasher_init(&hasher_); }
  void update(std::span<const std::byte> bytes) {
    blake3_hasher_update(&hasher_, bytes.data(), bytes.size());
  }
  // The digest as 64 lower-case hexadecimal digits.
  std::string hex() const;

 private:
  blake3_hasher hasher_;
};

}  // namespace ivra
