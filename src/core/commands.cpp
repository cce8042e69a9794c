// The command table: every module registers the commands whose bodies it owns.
#include "core/commands.hpp"

namespace ivra {

void register_all_commands(Dispatcher& d) {
  register_app_commands(d);
  register_preference_commands(d);
  register_steam_commands(d);
  register_drive_commands(d);
  register_journal_commands(d);
  register_operation_commands(d);
}

}  // namespace ivra
