// The asynchronous runtime: a worker pool for async commands and a blocking pool for long file
// work. Both grow on demand, so a task that waits never starves the others.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

#include <tl/expected.hpp>

namespace ivra {

class ThreadPool {
 public:
  explicit ThreadPool(std::size_t max_threads) : max_threads_(max_threads) {}
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  ~ThreadPool();

  // Runs `job` on a pool thread; a thread is started when none is idle. False when no thread
  // could be started and none is left to take the job.
  bool post(std::function<void()> job);

 private:
  void worker();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable all_done_;
  std::deque<std::function<void()>> jobs_;
  std::size_t max_threads_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

class Pools {
 public:
  Pools() : workers_(64), blocking_(512) {}

  ThreadPool& workers() { return workers_; }

  // Runs `fn` on the blocking pool and waits for it. The error is the text of a job that could
  // not be run or ended abnormally (an exception), for the `internal` error of the callers.
  template <class Fn>
  auto run_blocking(Fn fn) -> tl::expected<std::invoke_result_t<Fn>, std::string> {
    using T = std::invoke_result_t<Fn>;
    auto task = std::make_shared<std::packaged_task<T()>>(std::move(fn));
    std::future<T> result = task->get_future();
    if (!blocking_.post([task] { (*task)(); })) {
      return tl::unexpected(std::string("the blocking pool could not start a thread"));
    }
    try {
      if constexpr (std::is_void_v<T>) {
        result.get();
        return {};
      } else {
        return result.get();
      }
    } catch (const std::exception& e) {
      return tl::unexpected(std::string("task panicked: ") + e.what());
    } catch (...) {
      return tl::unexpected(std::string("task panicked"));
    }
  }

 private:
  ThreadPool workers_;
  ThreadPool blocking_;
};

}  // namespace ivra
