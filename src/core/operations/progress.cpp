/*
 * Turns an operation's byte counts into events for the shell and holds the loop that waits for
 * Steam and the game to end. A ProgressThrottle sits between the code that moves bytes and the
 * callback, passing on only some of its counts. The callbacks of both operations meet in report,
 * which builds the event and ignores a failed send.
 */
#include "core/operations/progress.hpp"

#include <algorithm>
#include <thread>

#include "core/steam/steam.hpp"

namespace ivra {

std::string_view phase_text(Phase phase) {
  switch (phase) {
    case Phase::archiving:
      return "archiving";
    case Phase::verifying:
      return "verifying";
    case Phase::extracting:
      return "extracting";
    case Phase::waiting_for_steam:
      return "waiting_for_steam";
    case Phase::cleaning:
      return "cleaning";
  }
  // Reached only by a value outside the enumeration; the switch has no default, so a compiler can
  // warn about a phase left out.
  return "archiving";
}

json::Json progress_to_json(const OperationProgress& p) {
  json::Json o = json::Json::object();
  o["app_id"] = p.app_id;
  o["action"] = std::string(action_text(p.action));
  o["phase"] = std::string(phase_text(p.phase));
  o["done_bytes"] = p.done_bytes;
  o["total_bytes"] = p.total_bytes;
  return o;
}

namespace {

// The shell's rule for event names: letters, digits, "-", "/", ":" and "_", not empty.
bool valid_event_name(std::string_view name) {
  // all_of is true for an empty range, so the empty name needs its own test.
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

void report(ShellHost& shell, Action action, std::uint32_t app_id, std::uint64_t done,
            std::uint64_t total, Phase phase) {
  // A failed event never stops or fails an operation.
  (void)emit_operation_progress(shell, OperationProgress{app_id, action, phase, done, total});
}

}  // namespace

Status emit_operation_progress(ShellHost& shell, const OperationProgress& progress) {
  if (!valid_event_name(PROGRESS_EVENT)) {
    return fail(Message(Code::internal).with_detail_text("detail", "invalid event name"));
  }
  shell.emit(PROGRESS_EVENT, progress_to_json(progress));
  return {};
}

void report_sleep_progress(ShellHost& shell, std::uint32_t app_id, std::uint64_t done,
                           std::uint64_t total, Phase phase) {
  report(shell, Action::sleep, app_id, done, total, phase);
}

void report_wake_progress(ShellHost& shell, std::uint32_t app_id, std::uint64_t done,
                          std::uint64_t total, Phase phase) {
  report(shell, Action::wake, app_id, done, total, phase);
}

// For 1 GiB, total / 200 is about 5 MiB, so the step is the minimum of 8 MiB; for 10 GiB it is
// about 51 MiB. The callback is kept by reference and must outlive the throttle.
ProgressThrottle::ProgressThrottle(const ProgressCallback& callback, std::uint64_t total,
                                   Phase phase)
    : callback_(callback),
      total_(total),
      phase_(phase),
      step_(std::max(total / PROGRESS_STEPS, PROGRESS_MIN_STEP)) {}

// Resets both counters as well, so counting starts afresh.
void ProgressThrottle::begin() {
  done_ = 0;
  last_sent_ = 0;
  if (callback_) callback_(0, total_, phase_);
}

void ProgressThrottle::add(std::uint64_t bytes) {
  done_ += bytes;
  // The first test makes sure the end is reported even when less than a step has passed. From then
  // on every further add sends, and with a total of 0 every add does.
  if (done_ >= total_ || done_ - last_sent_ >= step_) {
    if (callback_) callback_(done_, total_, phase_);
    last_sent_ = done_;
  }
}

Status wait_for_steam_exit(const std::atomic<bool>& cancel, const Path& folder,
                           const std::function<bool()>& steam_running,
                           const std::function<bool(const Path&)>& game_running,
                           const std::function<void(std::chrono::milliseconds)>& pause) {
  while (true) {
    // Comes first, so a cancel wins even when nothing is running any more. One that arrives during
    // the pause is noticed only after it, up to 1.5 seconds later with the default pause.
    if (cancel.load()) return fail(Code::cancelled);
    // While Steam runs, the game is not looked for; both must be found absent in the same pass.
    if (steam_running() || game_running(folder)) {
      pause(STEAM_POLL_INTERVAL);
      continue;
    }
    return {};
  }
}

Status wait_for_steam_exit(platform::Platform& platform, const std::atomic<bool>& cancel,
                           const Path& folder) {
  // Leaves out the pause, so the default applies and the thread really sleeps. The lambdas may
  // capture by reference, as they are used only within this call.
  return wait_for_steam_exit(
      cancel, folder, [&] { return is_steam_running(platform); },
      [&](const Path& f) { return is_game_running(platform, f); });
}

}  // namespace ivra
