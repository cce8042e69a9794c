// A page view without a display: records the page functions the bridge calls, and holds what is
// posted to the main loop until the test runs it, as the loop would, on the test's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/pools.hpp"
#include "platform/fake/fake_platform.hpp"
#include "shell/bridge.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"

namespace ivra::shell::test {

struct PageCall {
  std::string body;
  std::map<std::string, std::string> args;
};

class FakePageView : public PageView {
 public:
  void call_function(std::string_view body, const std::vector<PageArgument>& args) override {
    PageCall call{std::string(body), {}};
    for (const auto& a : args) call.args[a.name] = a.value;
    calls.push_back(std::move(call));
  }
  void post(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(fn));
    wake_.notify_all();
  }

  // Runs every posted job, and those they post, in order.
  void run_posted() {
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard lock(mutex_);
        if (posted_.empty()) return;
        job = std::move(posted_.front());
        posted_.pop_front();
      }
      job();
    }
  }
  // Waits until something was posted from another thread; false when nothing came for long.
  bool wait_posted() {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, std::chrono::seconds(20), [&] { return !posted_.empty(); });
  }

  // The answers the page got, as {id, ok, json}; the calls of the answer function only.
  struct PageAnswer {
    std::string id;
    bool ok;
    std::string json;
    bool operator==(const PageAnswer&) const = default;
  };
  std::vector<PageAnswer> answers() const {
    std::vector<PageAnswer> out;
    for (const auto& c : calls) {
      if (c.body.find(".answer(") == std::string::npos) continue;
      out.push_back({c.args.at("id"), c.args.at("ok") == "true", c.args.at("json")});
    }
    return out;
  }
  // The callbacks the page got, as {callback id, json}.
  std::vector<std::pair<std::string, std::string>> callbacks() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& c : calls) {
      if (c.body.find(".callback(") != std::string::npos) {
        out.emplace_back(c.args.at("id"), c.args.at("json"));
      }
    }
    return out;
  }

  std::vector<PageCall> calls;  // main thread only

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> posted_;
};

inline void PrintTo(const FakePageView::PageAnswer& a, std::ostream* os) {
  *os << "{" << a.id << ", " << (a.ok ? "ok" : "rejected") << ", " << a.json << "}";
}

// A bridge on a fake view, over a core with no commands but those a test adds.
struct BridgeFixture : ::testing::Test {
  ivra::test::TempDir home;
  platform::FakePlatform platform{home.path()};
  ivra::test::FakeShell shell;
  FakePageView view;  // outlives the core's workers, which may still hold answers
  AppState state{platform, shell};
  Dispatcher dispatcher;
  Bridge bridge{view, state, dispatcher};

  static constexpr std::string_view PAGE_URI = "ivra://localhost/index.html";

  // A call of the page, as the page posts it, and what the main loop runs at once after it.
  void send(std::int64_t id, std::string_view cmd, std::string_view args = "{}") {
    bridge.receive(PAGE_URI, "{\"id\":" + std::to_string(id) + ",\"cmd\":\"" + std::string(cmd) +
                                 "\",\"args\":" + std::string(args) + "}");
    view.run_posted();
  }
};

}  // namespace ivra::shell::test
