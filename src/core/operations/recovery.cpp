#include "core/operations/recovery.hpp"

#include "core/archive/records.hpp"
#include "core/drives/space.hpp"
#include "core/log.hpp"
#include "core/operations/fs_steps.hpp"
#include "core/operations/game_lock.hpp"
#include "core/operations/game_paths.hpp"
#include "core/operations/wake.hpp"
#include "core/steam/manifest.hpp"
#include "core/steam/steam.hpp"

namespace ivra {

namespace {

Message with_game(Code code, const OperationRecord& row) {
  return Message(code).with_arg("game", row.name);
}

tl::expected<RecoveryOutcome, Message> pending(Message m) {
  return tl::unexpected(std::move(m));
}

// The install folder holds every folder and file of the archive's index.
bool holds_its_index(const GamePaths& p) {
  auto index = read_index(join_name(p.game_archive, INDEX_FILE_NAME));
  return index && holds_the_index(p.install_folder, *index);
}

tl::expected<RecoveryOutcome, Message> recover_wake(const OperationRecord& row,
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
  if (auto r = remove_dir_if_present(p.waking_folder); !r) return pending(r.error());
  std::error_code ignored;
  std::filesystem::remove(p.temp_manifest, ignored);
  if (never_moved || !path_exists(p.install_folder)) {
    return RecoveryOutcome::rolled_back(with_game(Code::recovered_wake_restoring, row));
  }
  if (!path_exists(p.installed_manifest)) {
    auto copy = read_archived_manifest(p.archived_manifest, row.app_id);
    if (!copy) return pending(with_game(Code::recovery_manifest_missing, row));
    // Nor does a folder that is not the woken game, whole, get the manifest and cost the
    // archive.
    if (!holds_its_index(p)) {
      return RecoveryOutcome::rolled_back(with_game(Code::recovered_wake_restoring, row));
    }
    if (auto m = put_back_manifest(p, *copy); !m) return pending(m.error());
  }
  const Path archive_dir = p.game_archive.parent_path();
  if (auto r = remove_archive(archive_dir, row.app_id); !r) return pending(r.error());
  return RecoveryOutcome::finished(with_game(Code::recovered_wake_finished, row));
}

tl::expected<RecoveryOutcome, Message> recover_sleep(const OperationRecord& row,
                                                     const GamePaths& p) {
  if (auto r = remove_dir_if_present(p.working_folder); !r) return pending(r.error());
  if (!path_exists(p.game_archive)) {
    return RecoveryOutcome::rolled_back(with_game(Code::recovered_sleep_archiving, row));
  }
  if (!path_exists(p.installed_manifest)) {
    if (!is_plain_install_dir(row.install_dir)) {
      return pending(Message(Code::unsafe_path).with_arg("path", row.install_dir));
    }
    if (auto r = remove_dir_if_present(p.install_folder); !r) return pending(r.error());
    return RecoveryOutcome::finished(with_game(Code::recovered_sleep_finished, row));
  }
  const Path archive_dir = p.game_archive.parent_path();
  if (auto r = remove_archive(archive_dir, row.app_id); !r) return pending(r.error());
  return RecoveryOutcome::rolled_back(with_game(Code::recovered_sleep_kept, row));
}

std::string result_debug(const tl::expected<RecoveryOutcome, Message>& result) {
  if (result) return "Ok(" + fmt_recovery_outcome(*result) + ")";
  return "Err(" + message_debug(result.error()) + ")";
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

Status remove_dir_if_present(const Path& path) {
  if (!entry_exists(path)) return {};
  if (auto r = remove_tree(path); !r) return fail(remove_failed_error(path, r.error()));
  return {};
}

Status remove_archive(const Path& archive_dir, std::uint32_t app_id) {
  const std::string n = std::to_string(app_id);
  const Path game_archive = archive_dir / n;
  const Path removing = archive_dir / (n + std::string(REMOVING_SUFFIX));
  if (auto r = remove_dir_if_present(removing); !r) return r;
  if (!path_exists(game_archive)) return {};
  if (auto r = rename_durably(game_archive, removing); !r) {
    return fail(remove_failed_error(game_archive, r.error()));
  }
  return remove_dir_if_present(removing);
}

tl::expected<RecoveryOutcome, Message> recover_operation(const OperationRecord& row) {
  const GamePaths p(path_from_utf8(row.library), path_from_utf8(row.archive_dir), row.app_id,
                    row.install_dir);
  if (!is_existing_folder(p.steamapps)) {
    return pending(with_game(Code::recovery_library_offline, row).with_arg("library", row.library));
  }
  if (!is_existing_folder(path_from_utf8(row.archive_dir))) {
    return pending(with_game(Code::recovery_archive_offline, row));
  }
  return row.action == Action::wake ? recover_wake(row, p) : recover_sleep(row, p);
}

Result<RecoveryReport> recover_interrupted(AppState& state) {
  auto busy = BusyGuard::take(state.busy);
  if (!busy) return fail(Code::busy);
  if (!state.journal) {
    return fail(Message(Code::history_unavailable).with_db_error("the journal is not open"));
  }
  Result<std::vector<OperationRecord>> rows = [&] {
    auto db = state.journal->lock();
    return query_operations(*db, OperationQuery::running, RECOVERY_QUERY_LIMIT);
  }();
  if (!rows) return fail(rows.error());

  RecoveryReport report;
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
    auto job = state.pools.run_blocking([row] { return recover_operation(row); });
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
  return report;
}

}  // namespace ivra
