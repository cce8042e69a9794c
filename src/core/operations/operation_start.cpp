#include "core/operations/operation_start.hpp"

#include <utility>

#include "core/operations/game_paths.hpp"
#include "core/settings.hpp"

namespace ivra {

Result<OperationStart> start_operation(AppState& state, std::uint32_t app_id) {
  auto busy = BusyGuard::take(state.busy);
  if (!busy) return fail(busy.error());
  state.cancel->store(false);
  // Another copy of the program may be working on the game. The lock is held until the row is
  // closed, so that no other copy recovers this operation as interrupted or starts its own
  // meanwhile.
  auto lock = try_lock_game(state.platform, app_id);
  if (!lock) return fail(lock.error());
  if (!*lock) return fail(Code::busy);
  auto archive_dir = archive_root(state.platform);
  if (!archive_dir) return fail(archive_dir.error());
  return OperationStart{std::move(*busy), std::move(*lock), std::move(*archive_dir)};
}

Result<Summary> run_operation_worker(
    AppState& state, const Path& archive_dir,
    std::function<Result<Summary>(std::shared_ptr<const std::atomic<bool>>)> worker) {
  std::shared_ptr<const std::atomic<bool>> cancel = state.cancel;
  auto job = state.pools.run_blocking([&worker, cancel] { return worker(cancel); });
  Result<Summary> result =
      job ? std::move(*job)
          : Result<Summary>(fail(Message(Code::internal).with_detail_error(job.error())));
  if (!result) {
    result =
        fail(prefer_archive_drive_offline(state.platform, std::move(result.error()), archive_dir));
  }
  return result;
}

}  // namespace ivra
