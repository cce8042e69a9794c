// ivra-invoke: runs one command through the real dispatcher with the real platform, in one
// process, for black-box tests, benchmarks and crash tests. Not installed for users.
//
//   ivra-invoke COMMAND [JSON-ARGS]
//
// Prints "ok <json>" (exit 0) or "err <json>" (exit 1); a failed start-up prints "err <json>"
// and exits 2. Events go to standard error as "event <name> <json>". SIGUSR1 runs
// cancel_operation inside the process.
#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/commands.hpp"
#include "core/dispatcher.hpp"
#include "core/startup.hpp"
#include "platform/platform.hpp"

namespace {

std::mutex g_err_mutex;

void note(const std::string& line) {
  std::lock_guard lock(g_err_mutex);
  std::cerr << line << '\n' << std::flush;
}

class InvokeShell : public ivra::ShellHost {
 public:
  void emit(std::string_view event, const ivra::json::Json& payload) override {
    note("event " + std::string(event) + " " + ivra::json::compact(payload));
  }
  tl::expected<void, std::string> allow_asset_file(const ivra::Path& path) override {
    note("asset-scope allow-file " + ivra::path_text(path));
    return {};
  }
  tl::expected<void, std::string> allow_asset_dir(const ivra::Path& path) override {
    note("asset-scope allow-dir " + ivra::path_text(path));
    return {};
  }
  tl::expected<void, std::string> open_with_default(std::string_view target) override {
    note("open " + std::string(target));
    return {};
  }
  void show_main_window() override {}
  void exit(int code) override {
    std::lock_guard lock(mutex);
    exit_code = code;
  }

  std::mutex mutex;
  std::optional<int> exit_code;
};

class InvokeTray : public ivra::TrayItems {
 public:
  void set_open_text(std::string_view text) override { note("tray open " + std::string(text)); }
  void set_quit_text(std::string_view text) override { note("tray quit " + std::string(text)); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: ivra-invoke COMMAND [JSON-ARGS]\n";
    return 64;
  }
  // SIGUSR1 is taken by a thread of its own; every other thread inherits the blocked mask.
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, nullptr);

  auto& platform = ivra::platform::system_platform();
  InvokeShell shell;
  InvokeTray tray;
  ivra::AppState state(platform, shell);
  state.tray = &tray;
  ivra::install_log(platform);

  ivra::Dispatcher dispatcher;
  ivra::register_all_commands(dispatcher);

  if (auto started = ivra::startup_open_journal(state); !started) {
    std::cout << "err " << ivra::message_to_json_text(started.error()) << std::endl;
    return 2;
  }
  ivra::startup_readmit_avatar(state);

  std::thread([&state, &dispatcher, usr1] {
    while (true) {
      int sig = 0;
      if (sigwait(&usr1, &sig) != 0) continue;
      ivra::Invoke cancel{"cancel_operation", "{}", false, [](ivra::Answer) {}};
      dispatcher.dispatch_command(state, cancel);
      note("signal cancel_operation");
    }
  }).detach();

  std::mutex mutex;
  std::condition_variable done;
  std::optional<ivra::Answer> answer;
  ivra::Invoke invoke{argv[1], argc == 3 ? argv[2] : "{}", false, [&](ivra::Answer a) {
                        std::lock_guard lock(mutex);
                        answer = std::move(a);
                        done.notify_all();
                      }};
  if (!dispatcher.dispatch_command(state, invoke)) {
    answer = ivra::Dispatcher::not_found(argv[1]);
  }
  std::unique_lock lock(mutex);
  done.wait(lock, [&] { return answer.has_value(); });
  std::cout << (answer->ok ? "ok " : "err ") << answer->json_text << std::endl;
  std::lock_guard exit_lock(shell.mutex);
  const int code = shell.exit_code.value_or(answer->ok ? 0 : 1);
  std::fflush(nullptr);
  // Worker threads may still be waiting (an abandoned wait): end without unwinding them.
  std::_Exit(code);
}
