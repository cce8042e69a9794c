#include "core/pools.hpp"

#include <chrono>
#include <system_error>

namespace ivra {

namespace {
// Idle threads end after this long, so a burst of jobs does not keep threads forever.
constexpr auto IDLE_TIMEOUT = std::chrono::seconds(10);
}  // namespace

ThreadPool::~ThreadPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  all_done_.wait(lock, [this] { return threads_ == 0; });
}

bool ThreadPool::post(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  jobs_.push_back(std::move(job));
  if (idle_ >= jobs_.size()) {
    wake_.notify_one();
    return true;
  }
  if (threads_ < max_threads_) {
    try {
      std::thread(&ThreadPool::worker, this).detach();
      ++threads_;
      return true;
    } catch (const std::system_error&) {
      // Fall through: an existing thread may still take the job.
    }
  }
  if (threads_ > 0) {
    wake_.notify_one();
    return true;
  }
  jobs_.pop_back();
  return false;
}

void ThreadPool::worker() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (jobs_.empty()) {
      if (stopping_) break;
      ++idle_;
      bool woke =
          wake_.wait_for(lock, IDLE_TIMEOUT, [this] { return stopping_ || !jobs_.empty(); });
      --idle_;
      if (!woke) break;
      continue;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
  --threads_;
  if (threads_ == 0) all_done_.notify_all();
}

}  // namespace ivra
