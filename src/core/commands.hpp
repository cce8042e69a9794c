#pragma once

#include "core/dispatcher.hpp"

namespace ivra {

// Each registers its module's commands.
void register_preference_commands(Dispatcher& d);  // preferences/
void register_steam_commands(Dispatcher& d);       // steam/
void register_drive_commands(Dispatcher& d);       // drives/
void register_journal_commands(Dispatcher& d);     // journal/
void register_operation_commands(Dispatcher& d);   // operations/ (sleep, wake, list, recovery)

}  // namespace ivra
