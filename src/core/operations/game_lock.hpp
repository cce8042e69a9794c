// The lock of one game's operations. A sleep, a wake or the recovery of one of their rows holds
// it for as long as it works, from before its journal row is written until the row is closed;
// the system drops it when the process ends, however it ends. So a `running` row whose game is
// locked belongs to an operation alive in another copy of the program, which every other copy
// leaves alone.
#pragma once

#include <cstdint>
#include <memory>

#include "base/message.hpp"
#include "platform/platform.hpp"

namespace ivra {

using GameLock = std::unique_ptr<platform::ProcessLock>;

// The lock file of a game: "locks/N.lock" in the application-data folder (settings.json's).
Result<Path> game_lock_path(platform::Platform& platform, std::uint32_t app_id);

// Takes the game's lock without waiting: the lock, or nullptr while another operation holds
// it. Errors: internal {detail} (the folder cannot be resolved), write_failed {path, detail}.
Result<GameLock> try_lock_game(platform::Platform& platform, std::uint32_t app_id);

}  // namespace ivra
