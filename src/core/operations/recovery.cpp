#include "core/operations/recovery.hpp"

#include <filesystem>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/archive/blake3_hash.hpp"
#include "core/archive/folder_scan.hpp"
#include "core/archive/records.hpp"
#include "core/drives/drive_names.hpp"
#include "core/drives/space.hpp"
#include "core/files.hpp"
#include "core/log.hpp"
#include "core/operations/fs_steps.hpp"
#include "core/operations/game_lock.hpp"
#include "core/operations/game_paths.hpp"
#include "core/operations/sleeping.hpp"
#include "core/operations/wake.hpp"
#include "core/settings.hpp"
#include "core/steam/manifest.hpp"
#include "core/steam/steam.hpp"
#include "platform/file.hpp"

namespace ivra {

namespace {

Message with_game(Code code, const OperationRecord& row) {
  return Message(code).with_arg("game", row.name);
}

tl::expected<RecoveryOutcome, Message> pending(Message m) {
  return tl::unexpected(std::move(m));
}

// The install folder holds every folder and file of the archive's index.
bool holds_its_index(platform::Platform& platform, const GamePaths& p) {
  auto index = read_index(platform, join_name(p.game_archive, INDEX_FILE_NAME));
  return index && holds_the_index(p.install_folder, *index);
}

tl::expected<RecoveryOutcome, Message> recover_wake(platform::Platform& platform,
                                                    const OperationRecord& row,
                                                    const GamePaths& p) {
  // The wake refuses an install folder name that is not one plain name before it writes
  // anything, so such a row changed nothing; joining the name could reach outside "common"
  // (".." names steamapps itself, which exists) and must not decide that the game is awake.
  if (!is_plain_install_dir(row.install_dir)) {
    return RecoveryOutcome::rolled_back(with_game(Code::recovered_wake_restoring, row));
  }
  // A waking folder still there proves that the wake never moved it into place, so whatever
  // stands at the install folder or the installed manifest is not its work: Steam may have
  // reinstalled the game during the wait for it. Only the waking folder goes; the game stays
  // asleep with its archive, as after the live wake's own check that follows the wait.
  const bool never_moved = entry_exists(p.waking_folder);
  if (auto r = remove_dir_if_present(platform, p.waking_folder); !r) return pending(r.error());
  (void)platform.remove(p.temp_manifest);
  if (never_moved || !path_exists(p.install_folder)) {
    return RecoveryOutcome::rolled_back(with_game(Code::recovered_wake_restoring, row));
  }
  if (!path_exists(p.installed_manifest)) {
    auto copy = read_archived_manifest(platform, p.archived_manifest, row.app_id);
    if (!copy) return pending(with_game(Code::recovery_manifest_missing, row));
    // Nor does a folder that is not the woken game, whole, get the manifest and cost the
    // archive.
    if (!holds_its_index(platform, p)) {
      return RecoveryOutcome::rolled_back(with_game(Code::recovered_wake_restoring, row));
    }
    if (auto m = put_back_manifest(platform, p, *copy); !m) return pending(m.error());
  }
  const Path archive_dir = p.game_archive.parent_path();
  if (auto r = remove_archive(platform, archive_dir, row.app_id); !r) return pending(r.error());
  return RecoveryOutcome::finished(with_game(Code::recovered_wake_finished, row));
}

tl::expected<RecoveryOutcome, Message> recover_sleep(platform::Platform& platform,
                                                     const OperationRecord& row,
                                                     const GamePaths& p) {
  if (auto r = remove_dir_if_present(platform, p.working_folder); !r) return pending(r.error());
  // Left by a sleep that replaced an archive kept by a wake.
  if (auto r = remove_dir_if_present(platform, p.removing_folder); !r) return pending(r.error());
  if (!path_exists(p.game_archive)) {
    return RecoveryOutcome::rolled_back(with_game(Code::recovered_sleep_archiving, row));
  }
  if (!path_exists(p.installed_manifest)) {
    if (!is_plain_install_dir(row.install_dir)) {
      return pending(Message(Code::unsafe_path).with_arg("path", row.install_dir));
    }
    if (auto r = remove_dir_if_present(platform, p.install_folder); !r) return pending(r.error());
    return RecoveryOutcome::finished(with_game(Code::recovered_sleep_finished, row));
  }
  const Path archive_dir = p.game_archive.parent_path();
  if (auto r = remove_archive(platform, archive_dir, row.app_id); !r) return pending(r.error());
  return RecoveryOutcome::rolled_back(with_game(Code::recovered_sleep_kept, row));
}

std::string result_debug(const tl::expected<RecoveryOutcome, Message>& result) {
  if (result) return "Ok(" + fmt_recovery_outcome(*result) + ")";
  return "Err(" + message_debug(result.error()) + ")";
}

// The BLAKE3 digest of a regular file itself (a link is never followed), as the index writes it.
tl::expected<std::string, IoError> file_digest(platform::Platform& platform, const Path& file) {
  auto in = platform.open_file(file, platform::File::Mode::read_regular, {});
  if (!in) return tl::unexpected(in.error());
  constexpr std::size_t chunk = 1 << 20;
  const std::unique_ptr<std::byte[]> buffer(new std::byte[chunk]);
  Blake3 hasher;
  while (true) {
    auto n = (*in)->read(buffer.get(), chunk);
    if (!n) return tl::unexpected(n.error());
    if (*n == 0) break;
    hasher.update(std::span<const std::byte>(buffer.get(), *n));
  }
  return hasher.hex();
}

// The index's files by path; a path listed twice counts with its later entry, as restored.
std::unordered_map<std::string_view, const FileEntry*> files_by_path(const Index& index) {
  std::unordered_map<std::string_view, const FileEntry*> out;
  out.reserve(index.files.size());
  for (const FileEntry& f : index.files) out.insert_or_assign(f.path, &f);
  return out;
}

// The file at `path` has the entry's size and bytes.
bool same_content(platform::Platform& platform, const Path& path, std::uint64_t size,
                  const FileEntry& entry) {
  if (size != entry.size) return false;
  auto digest = file_digest(platform, path);
  return digest && *digest == entry.blake3;
}

// The archive is whole enough to wake: its data, its file index and a manifest of its own app.
bool wakes_whole(platform::Platform& platform, const GamePaths& p, std::uint32_t app_id) {
  return is_regular_entry(join_name(p.game_archive, ARCHIVE_FILE_NAME)) &&
         read_archived_manifest(platform, p.archived_manifest, app_id).has_value();
}

// The app ids that the archive folder holds as an archive (N) or as a removal cut short
// (N.removing), by their exact decimal names.
std::set<std::uint32_t> archived_app_ids(const Path& archive_dir) {
  std::set<std::uint32_t> ids;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(archive_dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = path_text(it->path().filename());
    if (name.ends_with(REMOVING_SUFFIX)) name.resize(name.size() - REMOVING_SUFFIX.size());
    auto id = parse_app_id_name(name);
    if (id && std::to_string(*id) == name) ids.insert(*id);
  }
  return ids;
}

// Why a folder left by a sleep is not all the archive's, for the pending Message.
std::string not_the_archives(const Message& why) {
  const std::string* what = why.arg("path");
  if (what == nullptr) return message_debug(why);
  if (why.code() == Code::restore_mismatch) return *what + " differs from the archive";
  if (why.code() == Code::restore_unexpected || why.code() == Code::link_unsupported) {
    return *what + " is not in the archive";
  }
  return message_debug(why);
}

}  // namespace

std::string fmt_recovery_outcome(const RecoveryOutcome& outcome) {
  const char* name = outcome.kind == RecoveryOutcome::Kind::finished ? "Finished" : "RolledBack";
  return std::string(name) + "(" + message_debug(outcome.message) + ")";
}

json::Json recovery_report_to_json(const RecoveryReport& report) {
  json::Json out = json::Json::object();
  write_message_list(out, "resolved", report.resolved);
  write_message_list(out, "pending", report.pending);
  return out;
}

Status remove_dir_if_present(platform::Platform& platform, const Path& path) {
  if (!entry_exists(path)) return {};
  if (auto r = remove_tree(platform, path); !r) return fail(remove_failed_error(path, r.error()));
  return {};
}

Status remove_archive(platform::Platform& platform, const Path& archive_dir, std::uint32_t app_id) {
  const std::string n = std::to_string(app_id);
  const Path game_archive = archive_dir / n;
  const Path removing = archive_dir / (n + std::string(REMOVING_SUFFIX));
  if (auto r = remove_dir_if_present(platform, removing); !r) return r;
  if (!path_exists(game_archive)) return {};
  if (auto r = rename_durably(platform, game_archive, removing); !r) {
    return fail(remove_failed_error(game_archive, r.error()));
  }
  return remove_dir_if_present(platform, removing);
}

Status matches_the_index(platform::Platform& platform, const Path& folder, const Index& index) {
  if (auto held = holds_the_index(folder, index); !held) return held;
  for (const auto& [path, entry] : files_by_path(index)) {
    if (!same_content(platform, folder / path_from_utf8(path), entry->size, *entry)) {
      return fail(Message(Code::restore_mismatch).with_arg("path", path));
    }
  }
  return {};
}

Status holds_only_the_index(platform::Platform& platform, const Path& folder, const Index& index) {
  auto scan = scan_folder(folder);
  if (!scan) return fail(std::move(scan.error()));
  const std::unordered_set<std::string_view> dirs(index.dirs.begin(), index.dirs.end());
  for (const std::string& d : scan->dirs) {
    if (!dirs.contains(d)) return fail(Message(Code::restore_unexpected).with_arg("path", d));
  }
  const auto files = files_by_path(index);
  for (const ScannedFile& f : scan->files) {
    auto found = files.find(f.relative);
    if (found == files.end()) {
      return fail(Message(Code::restore_unexpected).with_arg("path", f.relative));
    }
    if (!same_content(platform, f.absolute, f.size, *found->second)) {
      return fail(Message(Code::restore_mismatch).with_arg("path", f.relative));
    }
  }
  return {};
}

tl::expected<std::optional<RecoveryOutcome>, Message> settle_two_states(
    platform::Platform& platform, const Path& archive_dir, std::uint32_t app_id) {
  using Settled = tl::expected<std::optional<RecoveryOutcome>, Message>;
  const std::string n = std::to_string(app_id);
  // A removing folder is never anything but an archive on its way out.
  const Path removing = archive_dir / (n + std::string(REMOVING_SUFFIX));
  if (auto r = remove_dir_if_present(platform, removing); !r) return tl::unexpected(r.error());
  const Path game_archive = archive_dir / n;
  auto summary = read_summary(platform, join_name(game_archive, SUMMARY_FILE_NAME));
  if (!summary || summary->app_id != app_id || !is_plain_install_dir(summary->install_dir)) {
    return Settled(std::nullopt);
  }
  const GamePaths p(path_from_utf8(summary->library), archive_dir, app_id, summary->install_dir);
  auto folder = platform::entry_meta(p.install_folder);
  if (!is_existing_folder(p.steamapps) || !folder ||
      folder->type != platform::EntryType::directory) {
    return Settled(std::nullopt);
  }
  auto index = read_index(platform, join_name(game_archive, INDEX_FILE_NAME));
  if (!index) return Settled(std::nullopt);

  if (entry_exists(p.installed_manifest)) {
    // Awake: the archive is a second copy only while the folder is the whole archived game;
    // a game that changed since keeps its archive.
    if (!matches_the_index(platform, p.install_folder, *index)) return Settled(std::nullopt);
    if (auto r = remove_archive(platform, archive_dir, app_id); !r)
      return tl::unexpected(r.error());
    return RecoveryOutcome::finished(
        Message(Code::recovered_wake_finished).with_arg("game", summary->name));
  }
  // Asleep with part of the game left: it goes only when nothing but archived files is left, so
  // that nothing the user or Steam put there since is lost.
  // And only for an archive that can give the game back.
  if (!wakes_whole(platform, p, app_id)) return Settled(std::nullopt);
  if (is_game_running(platform, p.install_folder)) {
    return tl::unexpected(Message(Code::game_running).with_arg("game", summary->name));
  }
  if (auto only = holds_only_the_index(platform, p.install_folder, *index); !only) {
    return tl::unexpected(Message(Code::archived_but_not_removed)
                              .with_detail("path", p.install_folder)
                              .with_detail_text("detail", not_the_archives(only.error())));
  }
  if (auto r = remove_dir_if_present(platform, p.install_folder); !r)
    return tl::unexpected(r.error());
  return RecoveryOutcome::finished(
      Message(Code::recovered_sleep_finished).with_arg("game", summary->name));
}

tl::expected<RecoveryOutcome, Message> recover_operation(platform::Platform& platform,
                                                         const OperationRecord& row) {
  const GamePaths p(path_from_utf8(row.library), path_from_utf8(row.archive_dir), row.app_id,
                    row.install_dir);
  if (!is_existing_folder(p.steamapps)) {
    return pending(with_game(Code::recovery_library_offline, row).with_arg("library", row.library));
  }
  // Nor is the empty mount point of a drive pulled out taken for the archive folder: without the
  // archive there, a sleep would look as if it had never begun.
  if (!archive_folder_online(platform, row.archive_dir)) {
    return pending(with_game(Code::recovery_archive_offline, row));
  }
  return row.action == Action::wake ? recover_wake(platform, row, p)
                                    : recover_sleep(platform, row, p);
}

Result<RecoveryReport> recover_interrupted(AppState& state) {
  auto busy = BusyGuard::take(state.busy);
  if (!busy) return fail(busy.error());
  if (!state.journal) {
    return fail(Message(Code::history_unavailable).with_db_error("the journal is not open"));
  }
  Result<std::vector<OperationRecord>> rows = [&] {
    auto db = state.journal->lock();
    return query_operations(*db, OperationQuery::running, RECOVERY_QUERY_LIMIT);
  }();
  if (!rows) return fail(rows.error());

  RecoveryReport report;
  std::set<std::uint32_t> with_rows;
  for (const OperationRecord& row : *rows) with_rows.insert(row.app_id);
  for (const OperationRecord& row : *rows) {
    // A row whose game is locked belongs to an operation alive in another copy of the program:
    // it is no interruption, and neither resolved nor pending here.
    auto lock = try_lock_game(state.platform, row.app_id);
    if (!lock) {
      report.pending.push_back(lock.error());
      continue;
    }
    if (!*lock) continue;
    // That operation may have ended, and closed its row, since the rows were read.
    Result<std::optional<OperationStatus>> now = [&] {
      auto db = state.journal->lock();
      return operation_status(*db, row.id);
    }();
    if (!now) return fail(now.error());
    if (*now != OperationStatus::running) continue;
    if (row.action == Action::wake && is_steam_running(state.platform)) {
      report.pending.push_back(with_game(Code::recovery_close_steam, row));
      continue;
    }
    auto job =
        state.pools.run_blocking([&state, row] { return recover_operation(state.platform, row); });
    if (!job) return fail(Message(Code::internal).with_detail_error(job.error()));
    const tl::expected<RecoveryOutcome, Message>& result = *job;
    log::info(log::TARGET_LIB,
              "recovery of operation " + std::to_string(row.id) + ": " + result_debug(result));
    if (!result) {
      report.pending.push_back(result.error());
      continue;
    }
    const OperationStatus status = result->kind == RecoveryOutcome::Kind::finished
                                       ? OperationStatus::recovered
                                       : OperationStatus::rolled_back;
    const std::string text = message_to_json_text(result->message);
    Status updated = [&] {
      auto db = state.journal->lock();
      return update_operation_status(*db, row.id, status, text);
    }();
    if (!updated) return fail(updated.error());
    report.resolved.push_back(result->message);
  }

  // Games left in two states by an operation that ended, as its answer said; a game with a
  // running row is its row's to settle.
  auto archive_dir = archive_root(state.platform);
  if (!archive_dir || !archive_folder_online(state.platform, path_text(*archive_dir)))
    return report;
  for (const std::uint32_t app_id : archived_app_ids(*archive_dir)) {
    if (with_rows.contains(app_id)) continue;
    auto lock = try_lock_game(state.platform, app_id);
    if (!lock) {
      report.pending.push_back(lock.error());
      continue;
    }
    if (!*lock) continue;
    platform::Platform& platform = state.platform;
    const Path folder = *archive_dir;
    auto job = state.pools.run_blocking(
        [&platform, folder, app_id] { return settle_two_states(platform, folder, app_id); });
    if (!job) return fail(Message(Code::internal).with_detail_error(job.error()));
    if (*job && !**job) continue;
    log::info(log::TARGET_LIB, "settling game " + std::to_string(app_id) + ": " +
                                   (*job ? "Ok(" + fmt_recovery_outcome(***job) + ")"
                                         : "Err(" + message_debug(job->error()) + ")"));
    if (!*job) {
      report.pending.push_back(job->error());
    } else {
      report.resolved.push_back((**job)->message);
    }
  }
  return report;
}

}  // namespace ivra
