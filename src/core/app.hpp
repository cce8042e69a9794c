// The shared states and the services through which commands meet the shell and the platform.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "base/json.hpp"
#include "core/pools.hpp"
#include "platform/platform.hpp"

namespace ivra {

class Journal;  // core/journal/journal.hpp

// What the core needs of the desktop shell. The GTK shell implements it; ivra-invoke and the
// tests provide their own, so every command runs without a window.
class ShellHost {
 public:
  virtual ~ShellHost() = default;
  // Sends an event to every web view.
  virtual void emit(std::string_view event, const json::Json& payload) = 0;
  // Grows the asset scope for the life of the process: one file, or a folder and all below it.
  virtual tl::expected<void, std::string> allow_asset_file(const Path& path) = 0;
  virtual tl::expected<void, std::string> allow_asset_dir(const Path& path) = 0;
  // Opens a folder or a link with the system's default handler.
  virtual tl::expected<void, std::string> open_with_default(std::string_view target) = 0;
  virtual void show_main_window() = 0;
  // Ends the program with `code`; the event loop stops and the process ends.
  virtual void exit(int code) = 0;
};

// The two tray menu items whose texts the page sets.
class TrayItems {
 public:
  virtual ~TrayItems() = default;
  virtual void set_open_text(std::string_view text) = 0;
  virtual void set_quit_text(std::string_view text) = 0;
};

// Everything a command may reach. Created once by the program's start and kept for its life.
struct AppState {
  AppState(platform::Platform& p, ShellHost& s) : platform(p), shell(s) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  platform::Platform& platform;
  ShellHost& shell;
  // Admits one long operation at a time.
  std::atomic<bool> busy{false};
  // A request to stop the running sleep or wake; polled by their workers.
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  // Set by the start-up steps before any command runs.
  std::shared_ptr<Journal> journal;
  TrayItems* tray = nullptr;
  Pools pools;
};

// Holds `Busy` for its lifetime; released on every path.
class BusyGuard {
 public:
  static std::unique_ptr<BusyGuard> take(std::atomic<bool>& busy) {
    bool expected = false;
    if (!busy.compare_exchange_strong(expected, true)) return nullptr;
    return std::unique_ptr<BusyGuard>(new BusyGuard(busy));
  }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;
  ~BusyGuard() { busy_.store(false); }

 private:
  explicit BusyGuard(std::atomic<bool>& busy) : busy_(busy) {}
  std::atomic<bool>& busy_;
};

}  // namespace ivra
