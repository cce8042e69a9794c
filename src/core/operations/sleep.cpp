/*
 * Archives an installed game and then removes it from its library. `sleep_game` gathers the
 * settings and the manifest, opens a journal row, hands the file work to `sleep_worker` through
 * `run_operation_worker` and closes the row with its result. The worker makes its checks before it
 * writes, packs into the working folder, renames that to the archive's name, and only then removes
 * the manifest and, last, the install folder. `recover_sleep` reads this order back from the disk
 * after an interruption, so the two must change together.
 */
#include "core/operations/sleep.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/archive/folder_scan.hpp"
#include "core/archive/safe_path.hpp"
#include "core/drives/drive_names.hpp"
#include "core/drives/space.hpp"
#include "core/journal/journal.hpp"
#include "core/log.hpp"
#include "core/operations/fs_steps.hpp"
#include "core/operations/game_lock.hpp"
#include "core/operations/game_paths.hpp"
#include "core/operations/operation_start.hpp"
#include "core/operations/pack.hpp"
#include "core/operations/progress.hpp"
#include "core/operations/recovery.hpp"
#include "core/operations/sleeping.hpp"
#include "core/operations/wake.hpp"
#include "core/settings.hpp"
#include "core/steam/manifest.hpp"
#include "core/steam/scan.hpp"
#include "core/steam/steam.hpp"
#include "core/steam/vdf.hpp"
#include "platform/file.hpp"

namespace ivra {

namespace {

// Stops at the maximum instead of wrapping: with a = UINT64_MAX - 5 and b = 10 a plain sum would
// be 4, and the free space check would pass for a size that cannot fit.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The game's archive folder holds an archive of this very game (its summary says so).
bool is_archive_of(platform::Platform& platform, const Path& game_archive, std::uint32_t app_id) {
  // A link or a plain file under the archive's name does not count, nor does a folder whose
  // summary cannot be read; the caller then answers already_asleep rather than replace it.
  auto meta = platform::entry_meta(game_archive);
  if (!meta || meta->type != platform::EntryType::directory) return false;
  auto summary = read_summary(platform, join_name(game_archive, SUMMARY_FILE_NAME));
  return summary && summary->app_id == app_id;
}

// The first folder or file whose archive path a wake would refuse.
const std::string* first_unwakeable(const FolderScan& scan) {
  // The pointer returned points into `scan` and holds only as long as the scan is neither moved
  // nor destroyed; null means that every path passed.
  for (const std::string& d : scan.dirs) {
    if (!is_safe_archive_path(d)) return &d;
  }
  for (const ScannedFile& f : scan.files) {
    if (!is_safe_archive_path(f.relative)) return &f.relative;
  }
  return nullptr;
}

}  // namespace

Result<Summary> sleep_worker(AppState& state, std::uint32_t app_id, const Path& library,
                             const Path& archive_dir, int level,
                             std::shared_ptr<const std::atomic<bool>> cancel) {
  platform::Platform& platform = state.platform;
  const Path installed_manifest = app_manifest_path(library, app_id);
  auto manifest = read_app_manifest(platform, installed_manifest);
  if (!manifest) return fail(manifest.error());
  // The name is joined to the library's path and the folder it gives is later deleted whole, so a
  // name like ".." must be refused before any path is built from it.
  if (!is_plain_install_dir(manifest->installdir)) {
    return fail(Message(Code::unsafe_path).with_arg("path", manifest->installdir));
  }
  const GamePaths p(library, archive_dir, app_id, manifest->installdir);
  // Through a link the sleep would archive the folder it points at and then remove only the
  // link: no space freed, and after a wake the old copy left behind unseen.
  if (auto meta = platform::entry_meta(p.install_folder);
      meta && meta->type == platform::EntryType::link) {
    return fail(Message(Code::link_unsupported).with_detail("path", p.install_folder));
  }
  if (!is_existing_folder(p.install_folder)) return fail(Code::game_folder_missing);
  if ((manifest->state_flags & STATE_FULLY_INSTALLED) == 0) return fail(Code::game_incomplete);
  if ((manifest->state_flags & STATE_UPDATE_MASK) != 0) return fail(Code::game_update_pending);
  if (!archive_folder_online(state.platform, path_text(archive_dir))) {
    return fail(archive_drive_offline(archive_dir));
  }
  // The game is installed: an archive of it is a copy left behind by a wake, older than the game.
  const bool replaces_kept = is_archive_of(platform, p.game_archive, app_id);
  if (!replaces_kept && entry_exists(p.game_archive)) return fail(Code::already_asleep);
  if (is_game_running(platform, p.install_folder)) {
    return fail(Message(Code::game_running).with_arg("game", manifest->name));
  }
  auto scan = scan_folder(p.install_folder);
  if (!scan) return fail(scan.error());
  // Checked before packing, because the game's files are removed afterwards and an archive that a
  // wake refuses could not bring them back.
  if (const std::string* bad = first_unwakeable(*scan)) {
    return fail(Message(Code::unsafe_path).with_arg("path", *bad));
  }
  const std::uint64_t total = size_total(*scan);
  // Counts the files at full size, as if compression saved nothing. A kept archive's space is not
  // counted as free either, since it stays until the new one is packed.
  const std::uint64_t needed = saturating_add(total, FREE_SPACE_MARGIN);
  const std::uint64_t free = free_bytes_for_path(platform, archive_dir);
  if (free < needed) {
    return fail(Message(Code::archive_drive_full)
                    .with_u64_arg("needed_bytes", needed)
                    .with_u64_arg("free_bytes", free));
  }
  if (auto r = remove_dir_if_present(platform, p.working_folder); !r) return fail(r.error());
  if (auto r = create_folders(platform, p.working_folder); !r) {
    return fail(write_failed_error(p.working_folder, r.error()));
  }

  ShellHost& shell = state.shell;
  ArchiveRequest request;
  request.working_folder = p.working_folder;
  request.installed_manifest = installed_manifest;
  request.install_folder = p.install_folder;
  // `scan` is empty of meaning after this move; later code reads `request.scan`.
  request.scan = std::move(*scan);
  request.size_total = total;
  request.level = level;
  request.app_id = app_id;
  request.name = manifest->name;
  request.install_dir = manifest->installdir;
  request.library = path_text(library);
  request.progress = [&shell, app_id](std::uint64_t done, std::uint64_t all, Phase phase) {
    report_sleep_progress(shell, app_id, done, all, phase);
  };
  request.cancel = cancel;
  request.wait = [&platform, cancel](const Path& folder) {
    return wait_for_steam_exit(platform, *cancel, folder);
  };
  auto summary = archive_game(platform, request);
  if (!summary) {
    (void)remove_tree(platform, p.working_folder);
    // A set cancel flag takes precedence over whatever error the packing returned.
    if (cancel->load()) return fail(Code::cancelled);
    return fail(summary.error());
  }

  // From here on a cancel has no effect.
  if (replaces_kept) {
    // The old archive goes only once its replacement is complete, yet before the rename, which
    // needs the name free. An interruption in between leaves the game installed, and recovery just
    // clears the working folder.
    if (auto r = remove_archive(platform, archive_dir, app_id); !r) {
      (void)remove_tree(platform, p.working_folder);
      return fail(r.error());
    }
  }
  // The archive is on the disk under its name before anything of the game goes; a failed flush
  // counts as a failed rename, and the archive is removed with the game untouched.
  if (auto r = rename_flushed(platform, p.working_folder, p.game_archive); !r) {
    const Path& written = r.error().renamed ? p.game_archive : p.working_folder;
    return fail(rename_failed_error(platform, written, p.game_archive, r.error().error));
  }
  report_sleep_progress(shell, app_id, 0, total, Phase::cleaning);
  // The manifest must go before the folder. With an archive present, recovery takes a remaining
  // manifest to mean that the game is untouched and drops the archive; were the folder deleted
  // first, that could destroy the only whole copy.
  if (auto r = platform.remove(installed_manifest); !r) {
    return fail(archived_but_not_removed_error(installed_manifest, r.error()));
  }
  (void)platform.sync_directory(p.steamapps);
  // The progress counts the folder's entries as they go, shown against the game's bytes.
  const std::uint64_t entries = request.scan.files.size() + request.scan.dirs.size() + 1;
  // The 1 added for the install folder itself also keeps the divisor above zero, and `min` holds
  // the share at 1 if files appeared since the scan. With 100 entries, 25 gone and a total of
  // 8000, it reports 2000.
  auto removed = [&shell, app_id, total, entries](std::uint64_t gone) {
    const long double share = static_cast<long double>(std::min(gone, entries)) / entries;
    report_sleep_progress(shell, app_id, static_cast<std::uint64_t>(share * total), total,
                          Phase::cleaning);
  };
  // On failure the archive stays whole with the manifest gone, a state that `settle_two_states`
  // can finish later if only archived files remain.
  if (auto r = remove_tree_in_parallel(platform, p.install_folder, removed); !r) {
    return fail(archived_but_not_removed_error(p.install_folder, r.error()));
  }
  report_sleep_progress(shell, app_id, total, total, Phase::cleaning);
  return *summary;
}

Result<Summary> sleep_game(AppState& state, std::uint32_t app_id, std::string_view library_text,
                           std::uint64_t size_bytes) {
  auto start = start_operation(state, app_id);
  if (!start) return fail(start.error());
  const Path archive = start->archive_dir;
  auto library = library_for_path(state.platform, library_text);
  if (!library) return fail(library.error());
  auto settings_file = settings_path(state.platform);
  if (!settings_file) return fail(settings_file.error());
  const int level = compression_level(load_settings(state.platform, *settings_file).compression);
  // Read here for the log and the journal row; the worker reads the manifest again and decides by
  // its own copy.
  auto manifest = read_app_manifest(state.platform, app_manifest_path(*library, app_id));
  if (!manifest) return fail(manifest.error());
  log::info(log::TARGET_LIB, "sleep " + std::to_string(app_id) + " (" + manifest->name + ") from " +
                                 path_text(*library));
  if (!state.journal) {
    return fail(Message(Code::history_unavailable).with_db_error("the journal is not open"));
  }
  // The row exists before any file is touched, so that an interrupted sleep can be found by
  // recovery. `size_bytes` goes only into this row; the space check uses the scanned total.
  auto id = journal_begin(*state.journal, app_id, manifest->name, manifest->installdir, *library,
                          archive, size_bytes);
  if (!id) return fail(id.error());

  Result<Summary> result = run_operation_worker(state, archive, [&](auto cancel) {
    return sleep_worker(state, app_id, *library, archive, level, std::move(cancel));
  });
  finish_operation(*state.journal, *id, result);
  // The cover is an extra: failing to find or save it leaves the result a success.
  if (result) {
    if (auto cover = steam_cover(state.platform, app_id)) {
      (void)save_cover(state.platform, archive, app_id, *cover);
    }
  }
  return result;
}

}  // namespace ivra
