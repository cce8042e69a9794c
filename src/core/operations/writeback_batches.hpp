// Small restored files handed to the disk in batches, on a thread of their own: the writes of a
// file of a few KiB are started together with those of the files around it, not one by one on
// the thread that decodes, hashes and writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/io_error.hpp"
#include "platform/file.hpp"

namespace ivra {

class WritebackBatches {
 public:
  // A file smaller than this is batched; a larger one is handed over write by write.
  static constexpr std::uint64_t SMALL_FILE = 1u << 20;
  // A batch goes when it holds this many files or bytes. Its files stay open until then, so the
  // count also bounds the descriptors held: at most three batches (the one filling, one waiting,
  // one being handed over).
  static constexpr std::size_t BATCH_FILES = 128;
  static constexpr std::uint64_t BATCH_BYTES = 32u << 20;

  WritebackBatches();
  ~WritebackBatches();
  WritebackBatches(const WritebackBatches&) = delete;
  WritebackBatches& operator=(const WritebackBatches&) = delete;

  // Takes a written file of `size` bytes: its writes are started with its batch's, then it is
  // closed. The first failure to close one of the files handed over so far is answered here.
  tl::expected<void, IoError> add(std::unique_ptr<platform::File> file, std::uint64_t size);
  // Hands over what is left and waits until every file is closed; the first failure to close.
  tl::expected<void, IoError> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ivra
