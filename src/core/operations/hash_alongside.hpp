// Hashing a restored file's data on a thread of its own while the same bytes are written, so
// that the thread which writes a large file does not also hash every byte of it.
#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "core/archive/blake3_hash.hpp"

namespace ivra {

class HashAlongside {
 public:
  // Chunks smaller than this are hashed where they are written: handing them over would cost
  // more than it saves.
  static constexpr std::size_t MIN_CHUNK = 1u << 20;

  HashAlongside();
  ~HashAlongside();  // waits for the chunk being hashed
  HashAlongside(const HashAlongside&) = delete;
  HashAlongside& operator=(const HashAlongside&) = delete;

  // Starts adding `bytes` to `hasher`; neither may change or go until `wait` has returned.
  // Without a thread of its own (none could be started) the chunk is hashed here and now.
  void start(Blake3& hasher, std::span<const std::byte> bytes);
  // Returns once the chunk last started is hashed.
  void wait();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ivra
