/*
 * Hands chunks to one hashing thread through a single slot guarded by a mutex. start fills the
 * slot and raises pending, the thread hashes and lowers it, and wait blocks until it is down. Both
 * directions share one condition variable, so each waiter tests its own predicate.
 */
#include "core/operations/hash_alongside.hpp"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace ivra {

struct HashAlongside::State {
  std::mutex mutex;
  std::condition_variable changed;
  Blake3* hasher = nullptr;  // the chunk to hash, while `pending`
  std::span<const std::byte> bytes;
  bool pending = false;
  bool stopping = false;
  std::thread thread;
  bool threaded = false;

  void run() {
    std::unique_lock lock(mutex);
    while (true) {
      changed.wait(lock, [&] { return stopping || pending; });
      // Testing pending rather than stopping lets a chunk that is still in the slot be hashed
      // before the thread ends.
      if (!pending) return;
      lock.unlock();
      // Hashed without the lock, but with pending still set, so wait cannot return while the
      // hasher and the bytes are in use.
      hasher->update(bytes);
      lock.lock();
      pending = false;
      changed.notify_all();
    }
  }
};

HashAlongside::HashAlongside() : state_(std::make_unique<State>()) {
  try {
    state_->thread = std::thread([s = state_.get()] { s->run(); });
    state_->threaded = true;
  } catch (const std::system_error&) {
    // Each chunk is hashed where it is started.
  }
}

HashAlongside::~HashAlongside() {
  wait();
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_all();
  if (state_->thread.joinable()) state_->thread.join();
}

void HashAlongside::start(Blake3& hasher, std::span<const std::byte> bytes) {
  if (!state_->threaded) {
    hasher.update(bytes);
    return;
  }
  {
    // The slot holds one chunk: a second start without a wait between them would overwrite the
    // first.
    std::lock_guard lock(state_->mutex);
    state_->hasher = &hasher;
    state_->bytes = bytes;
    state_->pending = true;
  }
  state_->changed.notify_all();
}

void HashAlongside::wait() {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return !state_->pending; });
}

}  // namespace ivra
