#include "core/commands.hpp"

namespace ivra {

void register_preference_commands(Dispatcher&) {}

}  // namespace ivra
