/*
 * Registers the two Steam commands, whose handlers wrap a core error in a Rejection. Starting
 * Steam is a sync command that answers null on success; the library scan is async and answers the
 * scan itself.
 */
#include "core/commands.hpp"
#include "core/steam/scan.hpp"
#include "core/steam/steam.hpp"

namespace ivra {

void register_steam_commands(Dispatcher& d) {
  d.add({"open_steam", CommandKind::sync, [](AppState& state, const Args&) -> CommandResult {
           if (auto started = open_steam(state.platform); !started) {
             return tl::unexpected(Rejection(started.error()));
           }
           return nullptr;
         }});
  d.add({"scan_library", CommandKind::async, [](AppState& state, const Args&) -> CommandResult {
           auto scan = scan_library(state);
           if (!scan) return tl::unexpected(Rejection(scan.error()));
           return std::move(*scan);
         }});
}

}  // namespace ivra
