/*
 * Brings a sleeping game back into its Steam library. wake_game checks that the archive can be
 * reached, finds the library, opens a journal row and runs wake_worker, whose result closes that
 * row. The worker makes its refusals before it writes anything, unpacks into a waking folder,
 * renames that folder to the install folder, puts the app manifest back and then removes the
 * archive. That order is what protects the game: until the last step the archive stays under its
 * own name, so a failure earlier on never costs the stored copy.
 */
#include "core/operations/wake.hpp"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "core/drives/drive_names.hpp"
#include "core/drives/space.hpp"
#include "core/files.hpp"
#include "core/journal/journal.hpp"
#include "core/log.hpp"
#include "core/operations/fs_steps.hpp"
#include "core/operations/game_lock.hpp"
#include "core/operations/game_paths.hpp"
#include "core/operations/operation_start.hpp"
#include "core/operations/progress.hpp"
#include "core/operations/recovery.hpp"
#include "core/operations/unpack.hpp"
#include "core/settings.hpp"
#include "core/steam/manifest.hpp"
#include "core/steam/steam.hpp"
#include "core/steam/vdf.hpp"
#include "platform/file.hpp"

namespace ivra {

namespace {

// A sum that does not fit becomes UINT64_MAX: UINT64_MAX - 5 plus 10 gives UINT64_MAX, not 4. A
// summary with an absurd size thus fails the free space check instead of wrapping round to a small
// need.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The folder a wake made, known by its identity, so that it is never taken for one that
// another program put under the same name meanwhile.
struct MadeFolder {
  // Both numbers are needed, since an inode number is unique only within its device.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  // False as well when nothing is there or the entry is no folder. A rename on the same volume
  // keeps the identity, so one MadeFolder recognises the folder under its waking name and later
  // under its install name.
  bool is(const Path& path) const {
    auto meta = platform::entry_meta(path);
    return meta && meta->type == platform::EntryType::directory && meta->device == device &&
           meta->inode == inode;
  }
};

// Creates the waking folder anew (its parents as needed) and gives its identity.
tl::expected<MadeFolder, IoError> make_waking_folder(platform::Platform& platform,
                                                     const Path& waking) {
  if (auto r = create_folders(platform, waking.parent_path()); !r) {
    return tl::unexpected(r.error());
  }
  auto made = platform.create_directory(waking);
  if (!made) return tl::unexpected(made.error());
  // create_directory reports a folder that was already there as false rather than as an error.
  // Here it must be one, or the wake would adopt, fill and perhaps delete another program's
  // folder.
  if (!*made)
    return tl::unexpected(IoError::from_code(std::make_error_code(std::errc::file_exists)));
  auto meta = platform::entry_meta(waking);
  if (!meta) return tl::unexpected(meta.error());
  return MadeFolder{meta->device, meta->inode};
}

// The identity checks in wake_worker fail without any system error to pass on, so they share this
// text.
IoError replaced_error() {
  return IoError::other("the folder was removed or replaced by another program");
}

}  // namespace

// A file that cannot be read gives read_failed, one that does not parse gives file_damaged, each
// naming the path.
Result<Summary> read_summary(platform::Platform& platform, const Path& path) {
  auto text = read_text_file(platform, path);
  if (!text) return fail(path_io_error(Code::read_failed, path, text.error()));
  auto summary = deserialize_summary(*text);
  if (!summary) {
    return fail(
        Message(Code::file_damaged).with_detail("path", path).with_json_error(summary.error()));
  }
  return *summary;
}

Result<Index> read_index(platform::Platform& platform, const Path& path) {
  auto text = read_text_file(platform, path);
  if (!text) return fail(path_io_error(Code::read_failed, path, text.error()));
  auto index = deserialize_index(*text);
  if (!index) {
    return fail(
        Message(Code::file_damaged).with_detail("path", path).with_json_error(index.error()));
  }
  // Moved because *index is an lvalue and a plain return would copy the whole file list.
  return std::move(*index);
}

// Parsing serves only to check the copy; the bytes themselves are returned unchanged, so the
// library gets back exactly what was archived.
Result<std::string> read_archived_manifest(platform::Platform& platform, const Path& path,
                                           std::uint32_t app_id) {
  auto bytes = read_regular_file(platform, path);
  if (!bytes) return fail(Code::archive_incomplete);
  const auto damaged = [&](std::string detail) {
    return fail(Message(Code::file_damaged)
                    .with_detail("path", path)
                    .with_detail_text("detail", std::move(detail)));
  };
  if (!is_valid_utf8(*bytes)) return damaged("stream did not contain valid UTF-8");
  auto manifest = parse_app_manifest(*bytes);
  if (!manifest) return damaged(manifest.error());
  // A manifest for another app would otherwise be installed under this app's file name.
  if (manifest->appid != app_id) {
    return damaged("the manifest is for app " + std::to_string(manifest->appid) + ", not " +
                   std::to_string(app_id));
  }
  return std::move(*bytes);
}

// Compares types and file sizes without hashing again. restore_archive proved the contents while
// writing; this catches entries that went missing or changed size afterwards, for instance during
// its wait for Steam.
Status holds_the_index(const Path& folder, const Index& index) {
  for (const std::string& d : index.dirs) {
    auto meta = platform::entry_meta(folder / path_from_utf8(d));
    if (!meta || meta->type != platform::EntryType::directory) {
      return fail(Message(Code::restore_missing).with_arg("path", d));
    }
  }
  // A path listed twice was restored against its later entry.
  std::unordered_set<std::string_view> seen;
  // Walking backwards meets the later of two equal paths first, and `seen` skips the earlier one.
  // With "a.txt" listed at 10 bytes and then at 20, only 20 is compared, which matches the
  // insert_or_assign in restore_archive.
  for (auto it = index.files.rbegin(); it != index.files.rend(); ++it) {
    const FileEntry& f = *it;
    if (!seen.insert(f.path).second) continue;
    auto meta = platform::entry_meta(folder / path_from_utf8(f.path));
    if (!meta || meta->type != platform::EntryType::file || meta->size != f.size) {
      return fail(Message(Code::restore_missing).with_arg("path", f.path));
    }
  }
  return {};
}

// The bytes are written under a temporary name and then renamed, so a partly written manifest
// never stands where Steam looks for it.
Status put_back_manifest(platform::Platform& platform, const GamePaths& paths,
                         std::string_view bytes) {
  const auto not_restored = [&](const Path& written, const IoError& error) {
    (void)platform.remove(written);
    return fail(path_io_error(Code::manifest_not_restored, paths.installed_manifest, error));
  };
  if (auto w = write_file_durably(platform, paths.temp_manifest, bytes); !w) {
    return not_restored(paths.temp_manifest, w.error());
  }
  // This can fail after the rename itself took effect, when the flush fails. `renamed` tells which
  // of the two names holds the file, so that the right one is removed.
  if (auto r = rename_flushed(platform, paths.temp_manifest, paths.installed_manifest); !r) {
    return not_restored(r.error().renamed ? paths.installed_manifest : paths.temp_manifest,
                        r.error().error);
  }
  return {};
}

// Marks a wake whose game is already in place with its manifest; just the archive could not be
// moved away.
Message awake_but_archive_kept_error(const Path& game_archive, const IoError& error) {
  return path_io_error(Code::awake_but_archive_kept, game_archive, error);
}

// `cancel` must not be null, as it is dereferenced below. Every check down to the free space test
// only reads, so a refusal there leaves library and archive as they were.
Result<Summary> wake_worker(AppState& state, const Path& archive_dir, std::uint32_t app_id,
                            const Path& library, std::shared_ptr<const std::atomic<bool>> cancel) {
  platform::Platform& platform = state.platform;
  const Path game_archive = archive_dir / std::to_string(app_id);
  auto summary = read_summary(platform, join_name(game_archive, SUMMARY_FILE_NAME));
  if (!summary) return fail(summary.error());
  auto index = read_index(platform, join_name(game_archive, INDEX_FILE_NAME));
  if (!index) return fail(index.error());

  const GamePaths p(library, archive_dir, app_id, summary->install_dir);
  const Path archive_file = join_name(game_archive, ARCHIVE_FILE_NAME);
  if (!is_regular_entry(archive_file)) return fail(Code::archive_incomplete);
  auto manifest_copy = read_archived_manifest(platform, p.archived_manifest, app_id);
  if (!manifest_copy) return fail(manifest_copy.error());
  if (!is_existing_folder(p.steamapps)) {
    return fail(Message(Code::library_offline).with_detail("library", library));
  }
  // This check and the one on the install folder are repeated at the end of restore_archive,
  // because unpacking takes long enough for either to appear meanwhile. Here they spare a useless
  // extraction.
  if (entry_exists(p.installed_manifest)) return fail(Code::already_installed);
  // The name comes from the archive's summary, so it is checked before any folder path built from
  // it is looked at or created.
  if (!is_plain_install_dir(summary->install_dir)) {
    return fail(Message(Code::unsafe_path).with_arg("path", summary->install_dir));
  }
  if (entry_exists(p.install_folder)) {
    return fail(Message(Code::install_folder_exists).with_detail("path", p.install_folder));
  }
  const std::uint64_t free = free_bytes_for_path(platform, library);
  const std::uint64_t needed = saturating_add(summary->size_bytes, FREE_SPACE_MARGIN);
  // Free space exactly equal to the need is enough. The game's size is counted in full because the
  // waking folder is filled while nothing in the library is given up for it.
  if (free < needed) {
    return fail(Message(Code::library_full)
                    .with_detail("library", library)
                    .with_u64_arg("needed_bytes", needed)
                    .with_u64_arg("free_bytes", free));
  }
  // What an interrupted wake left under this name has to go first, since make_waking_folder
  // refuses a folder that exists.
  if (auto r = remove_dir_if_present(platform, p.waking_folder); !r) return fail(r.error());
  auto made = make_waking_folder(platform, p.waking_folder);
  if (!made) return fail(write_failed_error(p.waking_folder, made.error()));
  // Whatever fails from here removes the waking folder only while it is the one made here.
  const auto remove_own = [&] {
    if (made->is(p.waking_folder)) (void)remove_tree(platform, p.waking_folder);
  };

  const std::uint64_t total = summary->size_bytes;
  ShellHost& shell = state.shell;
  RestoreRequest request;
  request.platform = &platform;
  request.archive_file = archive_file;
  request.waking_folder = p.waking_folder;
  // Points at the local index, which outlives the restore_archive call that reads it.
  request.index = &*index;
  request.total = total;
  request.progress = [&shell, app_id](std::uint64_t done, std::uint64_t all, Phase phase) {
    report_wake_progress(shell, app_id, done, all, phase);
  };
  request.cancel = cancel;
  request.wait = [&platform, cancel](const Path& folder) {
    return wait_for_steam_exit(platform, *cancel, folder);
  };
  request.final_install_folder = p.install_folder;
  request.installed_manifest = p.installed_manifest;
  if (auto restored = restore_archive(request); !restored) {
    remove_own();
    // Asked before the error is passed on, so a restore that failed for any reason after a cancel
    // is reported as cancelled.
    if (cancel->load()) return fail(Code::cancelled);
    return fail(restored.error());
  }

  // From here on a cancel has no effect.
  report_wake_progress(shell, app_id, 0, total, Phase::cleaning);
  // Only the folder made and filled here takes the game's place, and only whole.
  if (!made->is(p.waking_folder)) {
    return fail(write_failed_error(p.waking_folder, replaced_error()));
  }
  // Done before the rename, while a folder that is not whole can still be removed without ever
  // having borne the game's name.
  if (auto whole = holds_the_index(p.waking_folder, *index); !whole) {
    remove_own();
    return fail(whole.error());
  }
  // The game's folder and its manifest are on the disk under their names before the archive
  // goes. A failed flush counts as a failed rename: the restored folder is removed while it is
  // the one made here (the archive still holds the game), the manifest taken back.
  if (auto r = rename_flushed(platform, p.waking_folder, p.install_folder); !r) {
    const Path& restored = r.error().renamed ? p.install_folder : p.waking_folder;
    if (made->is(restored)) (void)remove_tree(platform, restored);
    return fail(write_failed_error(p.install_folder, r.error().error));
  }
  // Nor is the archive removed for a game folder that is not the one put there.
  if (!made->is(p.install_folder)) {
    return fail(write_failed_error(p.install_folder, replaced_error()));
  }
  // The manifest follows the folder, so Steam does not find a game listed whose files are not yet
  // in place.
  if (auto m = put_back_manifest(platform, p, *manifest_copy); !m) return fail(m.error());
  // A removing folder left by an earlier wake would block the rename below for good.
  (void)remove_tree(platform, p.removing_folder);
  // Renaming first takes the archive away from its name in one step. Deleting it in place could be
  // interrupted and leave half an archive under the app id.
  if (auto r = rename_durably(platform, game_archive, p.removing_folder); !r) {
    return fail(awake_but_archive_kept_error(game_archive, r.error()));
  }
  (void)remove_tree(platform, p.removing_folder);
  report_wake_progress(shell, app_id, total, total, Phase::cleaning);
  return *summary;
}

Result<Summary> wake_game(AppState& state, std::uint32_t app_id) {
  auto start = start_operation(state, app_id);
  if (!start) return fail(start.error());
  const Path archive = start->archive_dir;
  // Without its drive the archive folder is gone: say that, not that ivra.json cannot be read.
  if (!archive_folder_online(state.platform, path_text(archive))) {
    return fail(archive_drive_offline(archive));
  }
  // Read here for the library, the name and the journal row; wake_worker reads it again for its
  // own work. The drive can vanish between the check above and this read, hence the second look at
  // it on failure.
  auto summary = read_summary(state.platform, archive / std::to_string(app_id) / SUMMARY_FILE_NAME);
  if (!summary) {
    return fail(prefer_archive_drive_offline(state.platform, summary.error(), archive));
  }
  auto library = library_for_path(state.platform, summary->library);
  if (!library) return fail(library.error());
  log::info(log::TARGET_LIB, "wake " + std::to_string(app_id) + " (" + summary->name + ") into " +
                                 path_text(*library));
  if (!state.journal) {
    return fail(Message(Code::history_unavailable).with_db_error("the journal is not open"));
  }
  // The lambda limits the journal lock to the insert, so the lock is not held during the long
  // extraction.
  Result<std::int64_t> id = [&] {
    auto db = state.journal->lock();
    return insert_running_operation(*db, Action::wake, app_id, summary->name, path_text(*library),
                                    summary->install_dir, path_text(archive), summary->size_bytes);
  }();
  // Without a row the wake does not start, so no files are touched that the journal knows nothing
  // about.
  if (!id) return fail(id.error());

  Result<Summary> result = run_operation_worker(state, archive, [&](auto cancel) {
    return wake_worker(state, archive, app_id, *library, std::move(cancel));
  });
  // Reached after success and failure alike, so a wake that returns does not leave its row marked
  // as running.
  finish_operation(*state.journal, *id, result);
  return result;
}

}  // namespace ivra
