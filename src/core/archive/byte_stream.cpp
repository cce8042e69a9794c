/*
 * Moves bytes between files or other sources and their users, overlapping input and output with
 * computation through one helper thread per writer or read-ahead source. In the writer the caller
 * fills one half while the thread writes the other, and a hand-off waits for the thread before
 * swapping them. In the read-ahead source, block indexes circulate from a free queue through the
 * producer to a filled queue and back. The lock guards the hand-over only; buffer contents are
 * touched outside it by the side that holds them. A writer needs a `flush` before destruction, or
 * its unwritten half is lost.
 */
#include "core/archive/byte_stream.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace ivra {

struct BufferedFileWriter::State {
  platform::File& file;
  std::size_t half;
  std::unique_ptr<std::byte[]> buffers[2];
  // The filling side.
  int active = 0;
  std::size_t used = 0;
  // Shared with the writing thread.
  std::mutex mutex;
  std::condition_variable changed;
  bool pending = false;  // buffers[1 - active] holds `pending_size` bytes to write
  std::size_t pending_size = 0;
  std::optional<IoError> error;
  bool stop = false;
  std::thread writer;

  // Each half has at least one byte, so `room` can offer space even for a buffer size of 0 or 1;
  // 32 MiB gives two halves of 16 MiB.
  State(platform::File& f, std::size_t buffer_size)
      : file(f), half(std::max<std::size_t>(buffer_size / 2, 1)) {
    buffers[0].reset(new std::byte[half]);
    buffers[1].reset(new std::byte[half]);
  }

  void run() {
    // Counts from 0, so the writeback ranges match the file only if writing began at its start.
    std::uint64_t offset = 0;
    while (true) {
      std::size_t size;
      const std::byte* data;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stop || pending; });
        // Pending work is looked at before stopping, so a half already handed off is still written
        // after the destructor sets `stop`.
        if (!pending) return;
        size = pending_size;
        data = buffers[1 - active].get();
      }
      // Done without the lock: `pending` stays true meanwhile, which keeps `hand_off` from
      // swapping the halves under this write.
      auto written = file.write_all(data, size);
      if (written) file.start_writeback(offset, size);
      offset += size;
      {
        std::lock_guard lock(mutex);
        pending = false;
        // The error stays set, so each later `wait_idle` fails and no further half is handed off
        // after a failed write.
        if (!written && !error) error = written.error();
      }
      changed.notify_all();
    }
  }

  // Waits until the writing thread is idle; its error, if any.
  tl::expected<void, IoError> wait_idle() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return !pending; });
    if (error) return tl::unexpected(*error);
    return {};
  }

  // Swaps the halves once the thread is idle. On an error it returns before the swap and leaves
  // `used` as it was, so a full half makes the next `room` report the error again.
  tl::expected<void, IoError> hand_off() {
    auto idle = wait_idle();
    if (!idle) return idle;
    {
      std::lock_guard lock(mutex);
      active = 1 - active;
      pending = true;
      pending_size = used;
    }
    used = 0;
    changed.notify_all();
    return {};
  }
};

tl::expected<std::unique_ptr<BufferedFileWriter>, IoError> BufferedFileWriter::create(
    platform::File& file, std::size_t buffer_size) {
  auto state = std::make_unique<State>(file, buffer_size);
  try {
    // The thread holds the raw State pointer, which stays valid when the unique_ptr is moved into
    // the writer.
    state->writer = std::thread([s = state.get()] { s->run(); });
  } catch (const std::system_error& e) {
    return tl::unexpected(IoError::from_code(e.code()));
  }
  return std::unique_ptr<BufferedFileWriter>(new BufferedFileWriter(std::move(state)));
}

BufferedFileWriter::BufferedFileWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}

BufferedFileWriter::~BufferedFileWriter() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
  }
  state_->changed.notify_all();
  if (state_->writer.joinable()) state_->writer.join();
}

tl::expected<void, IoError> BufferedFileWriter::write(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    auto space = room();
    if (!space) return tl::unexpected(space.error());
    // With empty 4-byte halves, 10 bytes go in as 4, 4 and 2; the last 2 stay in memory until a
    // `flush`.
    std::size_t n = std::min(space->size(), bytes.size());
    std::memcpy(space->data(), bytes.data(), n);
    commit(n);
    bytes = bytes.subspan(n);
  }
  return {};
}

tl::expected<std::span<std::byte>, IoError> BufferedFileWriter::room() {
  State& s = *state_;
  if (s.used == s.half) {
    auto handed = s.hand_off();
    if (!handed) return tl::unexpected(handed.error());
  }
  // The writing thread only ever touches the other half.
  return std::span<std::byte>(s.buffers[s.active].get() + s.used, s.half - s.used);
}

void BufferedFileWriter::commit(std::size_t n) {
  state_->used += n;
}

tl::expected<void, IoError> BufferedFileWriter::flush() {
  State& s = *state_;
  if (s.used > 0) {
    auto handed = s.hand_off();
    if (!handed) return handed;
  }
  // Needed even when nothing is buffered: the thread may still be writing the previous half, and
  // its error would otherwise go unseen.
  return s.wait_idle();
}

BufferedFileReader::BufferedFileReader(platform::File& file, std::size_t buffer_size)
    : file_(file), buffer_(new std::byte[buffer_size]), size_(buffer_size) {}

tl::expected<std::size_t, IoError> BufferedFileReader::read(std::span<std::byte> dest) {
  if (dest.empty()) return 0;
  // Refills only once the buffer is used up, so a read may return less than `dest` holds before
  // the end.
  if (begin_ == end_) {
    auto n = file_.read_full(buffer_.get(), size_);
    if (!n) return n;
    begin_ = 0;
    end_ = *n;
    if (end_ == 0) return 0;
  }
  std::size_t n = std::min(dest.size(), end_ - begin_);
  std::memcpy(dest.data(), buffer_.get() + begin_, n);
  begin_ += n;
  return n;
}

struct ReadAheadSource::State {
  struct Block {
    std::unique_ptr<std::byte[]> data;
    std::size_t size = 0;
    bool end = false;
    std::optional<IoError> error;
  };

  ByteSource& inner;
  std::size_t block_size;
  std::vector<Block> blocks;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::size_t> free;    // blocks the producer may fill
  std::deque<std::size_t> filled;  // blocks ready for the consumer, in order
  bool stop = false;
  std::thread producer;
  // The consumer's current block and its read position.
  std::optional<std::size_t> current;
  std::size_t pos = 0;

  State(ByteSource& in, std::size_t size, std::size_t count)
      : inner(in), block_size(size), blocks(count) {
    for (std::size_t i = 0; i < count; ++i) {
      blocks[i].data.reset(new std::byte[size]);
      free.push_back(i);
    }
  }

  void produce() {
    while (true) {
      std::size_t index;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stop || !free.empty(); });
        // Unlike in the writer, stopping wins here: blocks read ahead but not consumed are
        // dropped.
        if (stop) return;
        index = free.front();
        free.pop_front();
      }
      Block& b = blocks[index];
      b.size = 0;
      b.end = false;
      b.error.reset();
      // Joins short reads until the block is full, so only the last block can be partial. With
      // 4-byte blocks, 8 bytes give two full blocks and then an empty one marked `end`.
      while (b.size < block_size) {
        auto n = inner.read(std::span<std::byte>(b.data.get() + b.size, block_size - b.size));
        if (!n) {
          b.error = n.error();
          break;
        }
        if (*n == 0) {
          b.end = true;
          break;
        }
        b.size += *n;
      }
      const bool last = b.end || b.error.has_value();
      {
        std::lock_guard lock(mutex);
        filled.push_back(index);
      }
      changed.notify_all();
      if (last) return;
    }
  }
};

tl::expected<std::unique_ptr<ReadAheadSource>, IoError> ReadAheadSource::create(
    ByteSource& inner, std::size_t block_size, std::size_t blocks) {
  auto state = std::make_unique<State>(inner, block_size, std::max<std::size_t>(blocks, 1));
  try {
    state->producer = std::thread([s = state.get()] { s->produce(); });
  } catch (const std::system_error& e) {
    return tl::unexpected(IoError::from_code(e.code()));
  }
  return std::unique_ptr<ReadAheadSource>(new ReadAheadSource(std::move(state)));
}

ReadAheadSource::ReadAheadSource(std::unique_ptr<State> state) : state_(std::move(state)) {}

ReadAheadSource::~ReadAheadSource() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
  }
  state_->changed.notify_all();
  // The join waits for a block still being filled, so the inner source must outlive this object.
  if (state_->producer.joinable()) state_->producer.join();
}

tl::expected<std::size_t, IoError> ReadAheadSource::read(std::span<std::byte> dest) {
  State& s = *state_;
  if (dest.empty()) return 0;
  while (true) {
    if (s.current) {
      State::Block& b = s.blocks[*s.current];
      if (s.pos < b.size) {
        std::size_t n = std::min(dest.size(), b.size - s.pos);
        std::memcpy(dest.data(), b.data.get() + s.pos, n);
        s.pos += n;
        return n;
      }
      if (b.error) return tl::unexpected(*b.error);  // stays current: the error repeats
      // The block stays current here too: the producer has exited, and a later read waiting for
      // another block would hang.
      if (b.end) return 0;
      {
        std::lock_guard lock(s.mutex);
        s.free.push_back(*s.current);
      }
      s.changed.notify_all();
      s.current.reset();
    }
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&] { return !s.filled.empty(); });
    s.current = s.filled.front();
    s.filled.pop_front();
    s.pos = 0;
  }
}

tl::expected<std::size_t, IoError> MemorySource::read(std::span<std::byte> dest) {
  // Once the bytes are used up, `n` is 0, which reports the end.
  std::size_t n = std::min(dest.size(), bytes_.size());
  if (n > 0) std::memcpy(dest.data(), bytes_.data(), n);
  bytes_ = bytes_.subspan(n);
  return n;
}

}  // namespace ivra
