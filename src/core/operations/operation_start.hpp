// What a sleep and a wake both do around their worker: the start that makes the game theirs
// and the run of the worker on the blocking pool.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/message.hpp"
#include "core/app.hpp"
#include "core/archive/records.hpp"
#include "core/operations/game_lock.hpp"

namespace ivra {

// What an operation holds from its start to its end: Busy, the game's lock, and the archive
// folder it works in.
struct OperationStart {
  std::unique_ptr<BusyGuard> busy;
  GameLock lock;
  Path archive_dir;
};

// Takes Busy, clears an earlier cancel, takes the game's lock and resolves the archive folder.
// Errors: busy (another operation, here or in another copy of the program), the lock's and the
// archive folder's own errors.
Result<OperationStart> start_operation(AppState& state, std::uint32_t app_id);

// Runs the worker on the blocking pool with the operation's cancel flag. A failure while the
// archive folder's drive went away says so (`archive_drive_offline`); a pool that cannot run it
// is `internal`.
Result<Summary> run_operation_worker(
    AppState& state, const Path& archive_dir,
    std::function<Result<Summary>(std::shared_ptr<const std::atomic<bool>>)> worker);

}  // namespace ivra
