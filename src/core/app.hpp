// The shared states and the services through which commands meet the shell and the platform.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "base/json.hpp"
#include "base/message.hpp"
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

// What holds `Busy`: a refusal says so when the page can do something with it (wait for a drive
// measurement that it started itself).
enum class BusyHolder : std::uint8_t { none, operation, measuring };

// `Busy`: one atomic that admits one long operation at a time and knows what holds it. Taken
// by a compare-and-exchange from `none`, released by storing `none`.
class Busy {
 public:
  Busy() = default;
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

  // Whether something holds it.
  bool load() const { return holder_.load() != BusyHolder::none; }
  BusyHolder holder() const { return holder_.load(); }
  // Takes it for `as` when it is free; otherwise gives what holds it.
  tl::expected<void, BusyHolder> try_take(BusyHolder as) {
    BusyHolder expected = BusyHolder::none;
    if (holder_.compare_exchange_strong(expected, as)) return {};
    return tl::unexpected(expected);
  }
  void release() { holder_.store(BusyHolder::none); }
  // For tests and test hosts that hold it by hand, as some operation.
  void store(bool held) { holder_.store(held ? BusyHolder::operation : BusyHolder::none); }
  Busy& operator=(bool held) {
    store(held);
    return *this;
  }

 private:
  std::atomic<BusyHolder> holder_{BusyHolder::none};
};

// The refusal of a taker that found `Busy` held by `holder`: `busy`, with {activity: measuring}
// when a drive measurement holds it.
inline Message busy_refusal(BusyHolder holder) {
  Message refusal(Code::busy);
  if (holder == BusyHolder::measuring) return std::move(refusal).with_arg("activity", "measuring");
  return refusal;
}

// Everything a command may reach. Created once by the program's start and kept for its life.
struct AppState {
  AppState(platform::Platform& p, ShellHost& s) : platform(p), shell(s) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  platform::Platform& platform;
  ShellHost& shell;
  // Admits one long operation at a time.
  Busy busy;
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
  // The guard, or the refusal that names what holds `Busy` (`busy_refusal`).
  static tl::expected<std::unique_ptr<BusyGuard>, Message> take(
      Busy& busy, BusyHolder as = BusyHolder::operation) {
    if (auto taken = busy.try_take(as); !taken) return tl::unexpected(busy_refusal(taken.error()));
    return std::unique_ptr<BusyGuard>(new BusyGuard(busy));
  }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;
  ~BusyGuard() { busy_.release(); }

 private:
  explicit BusyGuard(Busy& busy) : busy_(busy) {}
  Busy& busy_;
};

}  // namespace ivra
