// ivra-invoke: runs one command through the real dispatcher with the real platform, in one
// process, for black-box tests, benchmarks and crash tests. Not installed for users.
//
//   ivra-invoke COMMAND [JSON-ARGS]
//
// Prints "ok <json>" (exit 0) or "err <json>" (exit 1); a failed start-up prints "err <json>"
// and exits 2. Events go to standard error as "event <name> <json>". SIGUSR1 runs
// cancel_operation inside the process; on Windows, setting the named event
// "Local\\ivra-invoke-cancel-<process id>" does.
#ifdef _WIN32
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>
#else
#include <pthread.h>
#include <signal.h>
#endif

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

void cancel(ivra::AppState& state, ivra::Dispatcher& dispatcher) {
  ivra::Invoke invoke{"cancel_operation", "{}", false, [](ivra::Answer) {}};
  dispatcher.dispatch_command(state, invoke);
  note("signal cancel_operation");
}

#ifdef _WIN32
// The arguments as UTF-8: the narrow argv of a Windows program is in the ANSI code page.
std::vector<std::string> utf8_arguments() {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(ivra::path_to_utf8(ivra::Path(wide[i])));
  ::LocalFree(wide);
  return out;
}

void start_cancel_listener(ivra::AppState& state, ivra::Dispatcher& dispatcher) {
  const std::wstring name =
      L"Local\\ivra-invoke-cancel-" + std::to_wstring(::GetCurrentProcessId());
  HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, name.c_str());
  if (event == nullptr) return;
  std::thread([&state, &dispatcher, event] {
    while (::WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) cancel(state, dispatcher);
  }).detach();
}
#else
std::vector<std::string> utf8_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  (void)argv;
  const std::vector<std::string> args = utf8_arguments();
#else
  const std::vector<std::string> args = utf8_arguments(argc, argv);
#endif
  if (argc < 2 || argc > 3 || args.size() != static_cast<std::size_t>(argc)) {
    std::cerr << "usage: ivra-invoke COMMAND [JSON-ARGS]\n";
    return 64;
  }
#ifndef _WIN32
  // SIGUSR1 is taken by a thread of its own; every other thread inherits the blocked mask.
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
#endif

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

#ifdef _WIN32
  start_cancel_listener(state, dispatcher);
#else
  std::thread([&state, &dispatcher, usr1] {
    while (true) {
      int sig = 0;
      if (sigwait(&usr1, &sig) != 0) continue;
      cancel(state, dispatcher);
    }
  }).detach();
#endif

  std::mutex mutex;
  std::condition_variable done;
  std::optional<ivra::Answer> answer;
  ivra::Invoke invoke{args[1], argc == 3 ? args[2] : "{}", false, [&](ivra::Answer a) {
                        std::lock_guard lock(mutex);
                        answer = std::move(a);
                        done.notify_all();
                      }};
  if (!dispatcher.dispatch_command(state, invoke)) {
    answer = ivra::Dispatcher::not_found(args[1]);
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
