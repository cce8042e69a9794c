// A shell that records what the core asks of it.
#pragma once

#include <future>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/app.hpp"
#include "core/dispatcher.hpp"

namespace ivra::test {

// Calls may come from other threads when a command is answered asynchronously, so each override
// locks the mutex before it touches the fields.
class FakeShell : public ShellHost {
 public:
  void emit(std::string_view event, const json::Json& payload) override {
    std::lock_guard lock(mutex);
    // Stored as compact text, so tests can compare the payload as a plain string.
    events.emplace_back(std::string(event), json::compact(payload));
  }
  tl::expected<void, std::string> allow_asset_file(const Path& path) override {
    std::lock_guard lock(mutex);
    // A refused grant is not recorded; allowed_files lists only what succeeded.
    if (!grant_error.empty()) return tl::unexpected(grant_error);
    allowed_files.push_back(path);
    return {};
  }
  tl::expected<void, std::string> allow_asset_dir(const Path& path) override {
    std::lock_guard lock(mutex);
    if (!grant_error.empty()) return tl::unexpected(grant_error);
    allowed_dirs.push_back(path);
    return {};
  }
  tl::expected<void, std::string> open_with_default(std::string_view target) override {
    std::lock_guard lock(mutex);
    if (!open_error.empty()) return tl::unexpected(open_error);
    opened.emplace_back(target);
    return {};
  }
  void show_main_window() override {
    std::lock_guard lock(mutex);
    ++shown;
  }
  void exit(int code) override {
    std::lock_guard lock(mutex);
    exit_codes.push_back(code);
  }

  // Tests reading the fields below while calls may still arrive must hold it too.
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<Path> allowed_files;
  std::vector<Path> allowed_dirs;
  std::vector<std::string> opened;
  std::vector<int> exit_codes;
  int shown = 0;
  // Empty means success; any other text makes both kinds of grant fail with it.
  std::string grant_error;
  std::string open_error;
};

// Keeps just the latest texts and has no lock, so it must not be read while another thread sets
// them.
class FakeTray : public TrayItems {
 public:
  void set_open_text(std::string_view t) override { open = t; }
  void set_quit_text(std::string_view t) override { quit = t; }
  std::string open = "Open Ivra";
  std::string quit = "Quit Ivra";
};

// Dispatches one command and waits for its answer (sync or async).
inline Answer call(const Dispatcher& d, AppState& state, std::string command,
                   std::string payload = "{}") {
  // Shared with the callback, so the promise lives as long as the callback does. It takes one
  // answer; a second set_value would throw.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  Invoke invoke{std::move(command), std::move(payload), false,
                [promise](Answer a) { promise->set_value(std::move(a)); }};
  // Without a handler nobody would fulfil the promise and the wait below would never end. The name
  // is read from invoke because command has been moved from.
  if (!d.dispatch_command(state, invoke)) return Dispatcher::not_found(invoke.command);
  return future.get();
}

}  // namespace ivra::test
