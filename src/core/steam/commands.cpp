#include "core/commands.hpp"

namespace ivra {

void register_steam_commands(Dispatcher&) {}

}  // namespace ivra
