// The wake: a sleeping game's archive restored into its Steam library with its manifest, and
// the archive removed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/message.hpp"
#include "core/app.hpp"
#include "core/archive/records.hpp"

namespace ivra {

// Reads "ivra.json". Errors: read_failed {path, detail} (also for text that is not UTF-8),
// file_damaged {path, detail}.
Result<Summary> read_summary(const Path& path);
// Reads "files.json", with the same errors as `read_summary`.
Result<Index> read_index(const Path& path);

// The archived manifest's bytes, read from the file itself: a link, a folder or a missing file
// gives `archive_incomplete`; text that is no app manifest, or one of another app, gives
// `file_damaged` {path, detail}. What is checked here is what the wake puts back.
Result<std::string> read_archived_manifest(const Path& path, std::uint32_t app_id);

// Every folder and file of the index is in `folder`, each file (itself, not a link) with its
// size: what a woken folder must hold before it takes the game's place or an archive goes.
// Error: restore_missing {path: the first one not there}.
Status holds_the_index(const Path& folder, const Index& index);

// Deletes the temporary manifest (a failure is ignored), then `manifest_not_restored` {path:
// the installed manifest, detail}.
Message manifest_not_restored_error(const Path& temp_manifest, const Path& installed_manifest,
                                    const IoError& error);
// `awake_but_archive_kept` {path: the game's archive folder, detail}.
Message awake_but_archive_kept_error(const Path& game_archive, const IoError& error);

// The wake's file work on the blocking pool, for the library as Steam's list spells it.
Result<Summary> wake_worker(AppState& state, const Path& archive_dir, std::uint32_t app_id,
                            const Path& library, std::shared_ptr<const std::atomic<bool>> cancel);

// The command: Busy, the game's lock (`busy` while another copy of the program holds it), the
// summary, the library check, the journal row, the worker.
//
// The worker makes the waking folder anew and knows it by its identity: it moves it into
// place, and removes the archive, only while it is that folder and holds every folder and file
// of the index (`restore_missing` {path} otherwise, `write_failed` {path} for a folder another
// program removed or replaced).
Result<Summary> wake_game(AppState& state, std::uint32_t app_id);

}  // namespace ivra
