#include "core/commands.hpp"
#include "core/operations/recovery.hpp"

namespace ivra {

void register_operation_commands(Dispatcher& d) {
  d.add({"recover_interrupted", CommandKind::async,
         [](AppState& state, const Args&) -> CommandResult {
           auto report = recover_interrupted(state);
           if (!report) return tl::unexpected(report.error());
           return recovery_report_to_json(*report);
         }});
}

}  // namespace ivra
