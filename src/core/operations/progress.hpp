// Progress of a sleep or a wake (the event "operation-progress"), the throttle that bounds how
// often it is sent, and the wait until neither Steam nor the game runs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>
#include <thread>

#include "base/json.hpp"
#include "base/message.hpp"
#include "core/app.hpp"
#include "core/journal/journal.hpp"  // Action, action_text
#include "platform/platform.hpp"

namespace ivra {

enum class Phase { archiving, verifying, extracting, waiting_for_steam, cleaning };
std::string_view phase_text(Phase phase);

struct OperationProgress {
  std::uint32_t app_id = 0;
  Action action = Action::sleep;
  Phase phase = Phase::archiving;
  std::uint64_t done_bytes = 0;
  std::uint64_t total_bytes = 0;
};

inline constexpr std::string_view PROGRESS_EVENT = "operation-progress";
inline constexpr std::uint64_t PROGRESS_STEPS = 200;
inline constexpr std::uint64_t PROGRESS_MIN_STEP = 8ull << 20;
inline constexpr std::chrono::milliseconds STEAM_POLL_INTERVAL{1500};

// (done bytes, total bytes, phase): sends the event for one operation's app id and action.
using ProgressCallback = std::function<void(std::uint64_t, std::uint64_t, Phase)>;

json::Json progress_to_json(const OperationProgress& progress);

// Sends the event to every web view. Fails only for an event name the shell would refuse.
Status emit_operation_progress(ShellHost& shell, const OperationProgress& progress);
// The progress callbacks of the two operations: they drop the emit's error.
void report_sleep_progress(ShellHost& shell, std::uint32_t app_id, std::uint64_t done,
                           std::uint64_t total, Phase phase);
void report_wake_progress(ShellHost& shell, std::uint32_t app_id, std::uint64_t done,
                          std::uint64_t total, Phase phase);

// The progress of one phase that moves bytes. `begin` sends the phase's start (0) without the
// rule; `add` counts bytes and sends when the total is reached or at least one step (the larger
// of total / 200 and 8 MiB) has passed since the last send.
class ProgressThrottle {
 public:
  ProgressThrottle(const ProgressCallback& callback, std::uint64_t total, Phase phase);
  void begin();
  void add(std::uint64_t bytes);
  std::uint64_t done() const { return done_; }
  std::uint64_t step() const { return step_; }

 private:
  const ProgressCallback& callback_;
  std::uint64_t total_;
  Phase phase_;
  std::uint64_t step_;
  std::uint64_t done_ = 0;
  std::uint64_t last_sent_ = 0;
};

// Waits until neither Steam nor a process running from `folder` is left, asking the two
// checks afresh on every pass and sleeping STEAM_POLL_INTERVAL between passes; fails only with
// `cancelled`, looked at before every pass. There is no upper bound on the wait.
Status wait_for_steam_exit(
    const std::atomic<bool>& cancel, const Path& folder, const std::function<bool()>& steam_running,
    const std::function<bool(const Path&)>& game_running,
    const std::function<void(std::chrono::milliseconds)>& pause = [](std::chrono::milliseconds d) {
      std::this_thread::sleep_for(d);
    });
// The same with the platform's process list: Steam's client, or a process whose executable or
// working folder lies inside `folder`.
Status wait_for_steam_exit(platform::Platform& platform, const std::atomic<bool>& cancel,
                           const Path& folder);

}  // namespace ivra
