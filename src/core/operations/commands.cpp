#include "core/commands.hpp"

namespace ivra {

void register_operation_commands(Dispatcher&) {}

}  // namespace ivra
