/*
 * Gathers written files into batches and gets them to the disk and closed away from the caller's
 * thread. `add` fills `filling`, which belongs to the caller alone; at either limit `submit` moves
 * it into `waiting`, where `run` picks it up. The mutex guards `waiting`, `stopping` and `error`.
 * `finish` has to be the last call, since it ends the thread that takes the batches.
 */
#include "core/operations/writeback_batches.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace ivra {

struct WritebackBatches::State {
  std::vector<std::unique_ptr<platform::File>> filling;
  std::uint64_t filling_bytes = 0;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::vector<std::unique_ptr<platform::File>>> waiting;  // at most one
  bool stopping = false;
  std::optional<IoError> error;
  std::thread thread;
  bool threaded = false;

  // Starts the writes of every file of the batch, then closes them: the writes go to the disk
  // in one burst, and the closes do not wait for them.
  void hand_over(std::vector<std::unique_ptr<platform::File>>& batch) {
    for (const auto& f : batch) f->start_writeback(0, 0);
    for (const auto& f : batch) {
      auto c = f->close();
      if (!c) {
        std::lock_guard lock(mutex);
        // Later failures are dropped. The mutex is free here because `run` unlocks it before the
        // handover.
        if (!error) error = c.error();
      }
    }
    batch.clear();
  }

  void run() {
    std::unique_lock lock(mutex);
    while (true) {
      // A stop still lets a waiting batch through: the thread returns only once `waiting` is
      // empty.
      changed.wait(lock, [&] { return stopping || !waiting.empty(); });
      if (waiting.empty()) return;
      std::vector<std::unique_ptr<platform::File>> batch = std::move(waiting.front());
      waiting.pop_front();
      // Wakes a `submit` blocked on the full slot, so the next batch can queue while this one is
      // handed over.
      changed.notify_all();
      lock.unlock();
      hand_over(batch);
      lock.lock();
    }
  }

  void submit() {
    if (filling.empty()) return;
    if (!threaded) {
      hand_over(filling);
    } else {
      std::unique_lock lock(mutex);
      // Holds the caller back while the disk lags, which bounds the open files.
      changed.wait(lock, [&] { return waiting.empty(); });
      waiting.push_back(std::move(filling));
      changed.notify_all();
    }
    filling.clear();
    filling_bytes = 0;
  }

  tl::expected<void, IoError> first_error() {
    std::lock_guard lock(mutex);
    if (error) return tl::unexpected(*error);
    return {};
  }

  void stop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    changed.notify_all();
    if (thread.joinable()) thread.join();
  }
};

WritebackBatches::WritebackBatches() : state_(std::make_unique<State>()) {
  state_->filling.reserve(BATCH_FILES);
  try {
    state_->thread = std::thread([s = state_.get()] { s->run(); });
    state_->threaded = true;
  } catch (const std::system_error&) {
    // Without a thread of its own each batch is handed over where it fills.
  }
}

WritebackBatches::~WritebackBatches() {
  // The thread uses a raw pointer to the state, so it must be joined before the state is freed.
  // After `finish` this join is skipped.
  state_->stop();
}

tl::expected<void, IoError> WritebackBatches::add(std::unique_ptr<platform::File> file,
                                                  std::uint64_t size) {
  state_->filling.push_back(std::move(file));
  state_->filling_bytes += size;
  if (state_->filling.size() >= BATCH_FILES || state_->filling_bytes >= BATCH_BYTES) {
    state_->submit();
  }
  return state_->first_error();
}

tl::expected<void, IoError> WritebackBatches::finish() {
  state_->submit();
  state_->stop();
  return state_->first_error();
}

}  // namespace ivra
