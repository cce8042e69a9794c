// Recovery of interrupted operations: every journal row still `running` is finished, undone,
// or left pending from what is on disk. The rules lean on the names and the order of steps of
// the sleep (".partial", rename, manifest, folder) and of the wake (".ivra-waking", rename,
// ".ivra-tmp" manifest, ".removing" archive); each rule may run again on the same row and then
// leads to the same end.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/message.hpp"
#include "core/app.hpp"
#include "core/archive/records.hpp"
#include "core/journal/journal.hpp"

namespace ivra {

// What the recovery of one resolved row did. `Finished` completed the operation (the row
// becomes `recovered`), `RolledBack` undid it (`rolled_back`).
struct RecoveryOutcome {
  enum class Kind { finished, rolled_back };
  Kind kind;
  Message message;

  static RecoveryOutcome finished(Message m) { return {Kind::finished, std::move(m)}; }
  static RecoveryOutcome rolled_back(Message m) { return {Kind::rolled_back, std::move(m)}; }
  bool operator==(const RecoveryOutcome&) const = default;
};

// "Finished(Message { ... })" or "RolledBack(Message { ... })".
std::string fmt_recovery_outcome(const RecoveryOutcome& outcome);

struct RecoveryReport {
  std::vector<Message> resolved;
  std::vector<Message> pending;
};

// {"resolved":[...],"pending":[...]}
json::Json recovery_report_to_json(const RecoveryReport& report);

// Removes whatever the path names (a folder with everything in it, a file, a link itself);
// a path that does not exist is a success. Failure: `remove_failed` {path, detail}.
Status remove_dir_if_present(platform::Platform& platform, const Path& path);

// Removes the game's archive folder A/N through its removing name A/N.removing, so that a
// half-deleted archive is never listed as a sleeping game. Failure: `remove_failed`.
Status remove_archive(platform::Platform& platform, const Path& archive_dir, std::uint32_t app_id);

// The file work for one row: an outcome, or the pending Message that keeps the row `running`.
// Runs on the blocking pool.
tl::expected<RecoveryOutcome, Message> recover_operation(platform::Platform& platform,
                                                         const OperationRecord& row);

// Every folder and file of the index is in `folder` (which may hold more), each file itself
// with its size and its bytes' BLAKE3 digest. Errors: restore_missing {path},
// restore_mismatch {path}, with the first one that is not there or differs.
Status matches_the_index(platform::Platform& platform, const Path& folder, const Index& index);
// Nothing is in `folder` but folders and files of the index, each file with its size and
// digest (some may be gone). Errors: those of `scan_folder` (a link, a name that is no text),
// restore_unexpected {path} for a folder or file the index does not list, restore_mismatch
// {path}.
Status holds_only_the_index(platform::Platform& platform, const Path& folder, const Index& index);

// A game that its archive folder A/N holds and that is also, whole or in part, in its library
// (a wake could not remove the archive, a sleep could not remove all of the game): settled from
// what is on disk, without a journal row. Installed with its manifest and holding the whole
// archived game (`matches_the_index`): the archive goes (`Finished` recovered_wake_finished).
// Manifest gone and only archived files left (`holds_only_the_index`): what is left goes and the
// game is asleep (`Finished` recovered_sleep_finished); otherwise both stay and the answer is
// pending archived_but_not_removed {path: the install folder, detail: the first file that is
// not the archive's}, or game_running {game}. Anything else, an installed game that differs
// from its archive included, is left alone: nothing. Failed removals are pending remove_failed.
// Runs on the blocking pool, under the game's lock.
tl::expected<std::optional<RecoveryOutcome>, Message> settle_two_states(
    platform::Platform& platform, const Path& archive_dir, std::uint32_t app_id);

// The command: takes `Busy`, reads the running rows (oldest first, at most 1000), resolves
// each in turn and closes its row; then settles each game of the archive folder left in two
// states (`settle_two_states`) whose game had no running row, and removes removing folders
// (N.removing) left by a removal cut short. Each row is handled under its game's lock; a row whose
// game another copy of the program holds is alive there and left out of the report, and a row that
// was closed meanwhile is skipped. A lock that cannot be taken leaves the row pending with
// that error. Errors: busy, history_unavailable {detail}, internal {detail}.
Result<RecoveryReport> recover_interrupted(AppState& state);

}  // namespace ivra
