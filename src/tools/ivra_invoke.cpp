// ivra-invoke: runs one command through the real dispatcher with the real platform, in one
// process, for black-box tests, benchmarks and crash tests. Not installed for users.
//
//   ivra-invoke COMMAND [JSON-ARGS]
//   ivra-invoke --cancel PID        (Windows) cancels the operation of the ivra-invoke PID
//
// Prints "ok <json>" (exit 0) or "err <json>" (exit 1); a failed start-up prints "err <json>"
// and exits 2. Events go to standard error as "event <name> <json>". SIGUSR1 runs
// cancel_operation inside the process; on Windows, where there are no signals, Ctrl+C, Ctrl+Break
// and the named event that `--cancel` sets do (the process tells its id as "pid N" on standard
// error first).
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// windows.h first: shellapi.h builds on it.
#include <shellapi.h>

#include "base/path_utf8.hpp"
#else
#include <pthread.h>
#include <signal.h>
#endif

#include <condition_variable>
#include <cstdio>
#include <functional>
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

#ifdef _WIN32

// The arguments as UTF-8: the narrow argv of Windows is in the ANSI code page.
std::vector<std::string> arguments(int, char**) {
  std::vector<std::string> out;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return out;
  for (int i = 0; i < count; ++i) out.push_back(ivra::path_to_utf8(ivra::Path(wide[i])));
  ::LocalFree(wide);
  return out;
}

std::wstring cancel_event_name(unsigned long pid) {
  return L"Local\\ivra-invoke-cancel-" + std::to_wstring(pid);
}

HANDLE g_cancel_event = nullptr;

BOOL WINAPI on_console_control(DWORD kind) {
  if (kind != CTRL_C_EVENT && kind != CTRL_BREAK_EVENT) return FALSE;
  ::SetEvent(g_cancel_event);
  return TRUE;
}

// Sets the cancel event of the ivra-invoke whose process id is `pid_text`.
int send_cancel(const std::string& pid_text) {
  unsigned long pid = 0;
  try {
    pid = std::stoul(pid_text);
  } catch (const std::exception&) {
    std::cerr << "ivra-invoke: not a process id: " << pid_text << "\n";
    return 64;
  }
  HANDLE event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, cancel_event_name(pid).c_str());
  if (event == nullptr) {
    std::cerr << "ivra-invoke: no ivra-invoke with process id " << pid << "\n";
    return 1;
  }
  const BOOL set = ::SetEvent(event);
  ::CloseHandle(event);
  return set ? 0 : 1;
}

// Calls `cancel` each time the cancel event is set (by --cancel or the console handler).
bool watch_cancel(std::function<void()> cancel) {
  const unsigned long pid = ::GetCurrentProcessId();
  g_cancel_event = ::CreateEventW(nullptr, FALSE, FALSE, cancel_event_name(pid).c_str());
  if (g_cancel_event == nullptr) return false;
  ::SetConsoleCtrlHandler(on_console_control, TRUE);
  note("pid " + std::to_string(pid));
  std::thread([cancel = std::move(cancel)] {
    while (::WaitForSingleObject(g_cancel_event, INFINITE) == WAIT_OBJECT_0) cancel();
  }).detach();
  return true;
}

#else

std::vector<std::string> arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

sigset_t g_usr1;

// SIGUSR1 is taken by a thread of its own; every other thread inherits the blocked mask, so
// this runs before any other thread starts.
void block_usr1() {
  sigemptyset(&g_usr1);
  sigaddset(&g_usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &g_usr1, nullptr);
}

bool watch_cancel(std::function<void()> cancel) {
  std::thread([cancel = std::move(cancel)] {
    while (true) {
      int sig = 0;
      if (sigwait(&g_usr1, &sig) != 0) continue;
      cancel();
    }
  }).detach();
  return true;
}

#endif

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = arguments(argc, argv);
#ifdef _WIN32
  // Answers are UTF-8 bytes with "\n" line ends, as on Linux.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  if (args.size() == 3 && args[1] == "--cancel") return send_cancel(args[2]);
#else
  block_usr1();
#endif
  if (args.size() < 2 || args.size() > 3) {
    std::cerr << "usage: ivra-invoke COMMAND [JSON-ARGS]\n";
    return 64;
  }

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

  const bool cancellable = watch_cancel([&state, &dispatcher] {
    ivra::Invoke cancel{"cancel_operation", "{}", false, [](ivra::Answer) {}};
    dispatcher.dispatch_command(state, cancel);
    note("signal cancel_operation");
  });
  if (!cancellable) note("cancel unavailable");

  std::mutex mutex;
  std::condition_variable done;
  std::optional<ivra::Answer> answer;
  ivra::Invoke invoke{args[1], args.size() == 3 ? args[2] : "{}", false, [&](ivra::Answer a) {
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
