// Recovery of interrupted operations: every journal row still `running` is finished, undone,
// or left pending from what is on disk. The rules lean on the names and the order of steps of
// the sleep (".partial", rename, manifest, folder) and of the wake (".ivra-waking", rename,
// ".ivra-tmp" manifest, ".removing" archive); each rule may run again on the same row and then
// leads to the same end.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "base/message.hpp"
#include "core/app.hpp"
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
Status remove_dir_if_present(const Path& path);

// Removes the game's archive folder A/N through its removing name A/N.removing, so that a
// half-deleted archive is never listed as a sleeping game. Failure: `remove_failed`.
Status remove_archive(const Path& archive_dir, std::uint32_t app_id);

// The file work for one row: an outcome, or the pending Message that keeps the row `running`.
// Runs on the blocking pool.
tl::expected<RecoveryOutcome, Message> recover_operation(platform::Platform& platform,
                                                         const OperationRecord& row);

// The command: takes `Busy`, reads the running rows (oldest first, at most 1000), resolves
// each in turn and closes its row. Each row is handled under its game's lock; a row whose game
// another copy of the program holds is alive there and left out of the report, and a row that
// was closed meanwhile is skipped. A lock that cannot be taken leaves the row pending with
// that error. Errors: busy, history_unavailable {detail}, internal {detail}.
Result<RecoveryReport> recover_interrupted(AppState& state);

}  // namespace ivra
