#include "core/commands.hpp"

namespace ivra {

void register_journal_commands(Dispatcher&) {}

}  // namespace ivra
