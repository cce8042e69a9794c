/*
 * Binds the sleep, wake, listing and recovery operations to the command names the dispatcher
 * knows. A handler reads its arguments, if it has some, runs one operation on the `AppState` it is
 * handed, and turns the result into JSON. A failure at either stage ends the handler and goes back
 * as the error.
 */
#include "core/commands.hpp"
#include "core/operations/recovery.hpp"
#include "core/operations/sleep.hpp"
#include "core/operations/sleeping.hpp"
#include "core/operations/wake.hpp"

namespace ivra {

namespace {

// Shared ending of sleep and wake, which both give a `Summary`; the error is wrapped again because
// the two result types differ.
CommandResult summary_answer(const Result<Summary>& summary) {
  if (!summary) return tl::unexpected(summary.error());
  return summary_to_json(*summary);
}

}  // namespace

void register_operation_commands(Dispatcher& d) {
  d.add({"sleep_game", CommandKind::async, [](AppState& state, const Args& args) -> CommandResult {
           // Arguments are checked one by one before `sleep_game` runs, so a bad one starts no
           // work. If both `appId` and `sizeBytes` are bad, the answer names the error of `appId`.
           auto app_id = args.u32("appId");
           if (!app_id) return tl::unexpected(app_id.error());
           auto library = args.text("library");
           if (!library) return tl::unexpected(library.error());
           auto size = args.u64("sizeBytes");
           if (!size) return tl::unexpected(size.error());
           return summary_answer(sleep_game(state, *app_id, *library, *size));
         }});
  d.add({"wake_game", CommandKind::async, [](AppState& state, const Args& args) -> CommandResult {
           auto app_id = args.u32("appId");
           if (!app_id) return tl::unexpected(app_id.error());
           return summary_answer(wake_game(state, *app_id));
         }});
  d.add({"list_sleeping", CommandKind::async, [](AppState& state, const Args&) -> CommandResult {
           auto games = list_sleeping(state);
           if (!games) return tl::unexpected(games.error());
           // Starting from an explicit array makes the answer for no games an empty list.
           json::Json out = json::Json::array();
           for (const auto& g : *games) out.push_back(sleeping_game_to_json(g));
           return out;
         }});
  d.add({"list_sleeping_offline", CommandKind::async,
         [](AppState& state, const Args&) -> CommandResult {
           auto games = list_sleeping_offline(state);
           if (!games) return tl::unexpected(games.error());
           json::Json out = json::Json::array();
           for (const auto& g : *games) out.push_back(offline_sleeping_game_to_json(g));
           return out;
         }});
  d.add({"recover_interrupted", CommandKind::async,
         [](AppState& state, const Args&) -> CommandResult {
           auto report = recover_interrupted(state);
           if (!report) return tl::unexpected(report.error());
           return recovery_report_to_json(*report);
         }});
}

}  // namespace ivra
