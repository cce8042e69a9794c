// Commands that concern the program as a whole.
#include "core/app_commands.hpp"

#include "core/log.hpp"
#include "ivra_config.hpp"

namespace ivra {

json::Json app_info() {
  json::Json o = json::Json::object();
  o["version"] = std::string(config::version);
  o["os"] = std::string(config::os);
  return o;
}

void cancel_operation(AppState& state) {
  log::info(log::target_lib, "cancel requested");
  state.cancel->store(true);
}

void register_app_commands(Dispatcher& d) {
  d.add({"app_info", CommandKind::sync,
         [](AppState&, const Args&) -> CommandResult { return app_info(); }});
  d.add({"cancel_operation", CommandKind::sync, [](AppState& state, const Args&) -> CommandResult {
           cancel_operation(state);
           return nullptr;
         }});
}

}  // namespace ivra
