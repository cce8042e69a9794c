#include "core/commands.hpp"

namespace ivra {

void register_drive_commands(Dispatcher&) {}

}  // namespace ivra
