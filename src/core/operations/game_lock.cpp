/*
 * Builds the path of a game's lock file and tries to take the lock through the platform.
 */
#include "core/operations/game_lock.hpp"

#include <string>

#include "core/operations/fs_steps.hpp"

namespace ivra {

Result<Path> game_lock_path(platform::Platform& platform, std::uint32_t app_id) {
  auto dir = platform.app_data_dir();
  if (!dir) return fail(Message(Code::internal).with_io_error(dir.error()));
  return *dir / "locks" / (std::to_string(app_id) + ".lock");
}

Result<GameLock> try_lock_game(platform::Platform& platform, std::uint32_t app_id) {
  auto file = game_lock_path(platform, app_id);
  if (!file) return fail(file.error());
  // The folder must exist before the lock file can be created in it.
  if (auto made = create_folders(platform, file->parent_path()); !made) {
    return fail(write_failed_error(file->parent_path(), made.error()));
  }
  auto lock = platform.try_lock_file(*file);
  if (!lock) return fail(write_failed_error(*file, lock.error()));
  // A null lock passes through as a success, so callers must test the pointer as well as the
  // `Result`.
  return std::move(*lock);
}

}  // namespace ivra
