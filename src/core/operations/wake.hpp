// The wake: a sleeping game's archive restored into its Steam library with its manifest, and
// the archive removed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/message.hpp"
#include "core/app.hpp"
#include "core/archive/records.hpp"
#include "core/operations/game_paths.hpp"

namespace ivra {

// Reads "ivra.json". Errors: read_failed {path, detail} (also for text that is not UTF-8),
// file_damaged {path, detail}.
Result<Summary> read_summary(platform::Platform& platform, const Path& path);
// Reads "files.json", with the same errors as `read_summary`.
Result<Index> read_index(platform::Platform& platform, const Path& path);

// The archived manifest's bytes, read from the file itself: a link, a folder or a missing file
// gives `archive_incomplete`; text that is no app manifest, or one of another app, gives
// `file_damaged` {path, detail}. What is checked here is what the wake puts back.
Result<std::string> read_archived_manifest(platform::Platform& platform, const Path& path,
                                           std::uint32_t app_id);

// Every folder and file of the index is in `folder`, each file (itself, not a link) with its
// size: what a woken folder must hold before it takes the game's place or an archive goes.
// Error: restore_missing {path: the first one not there}.
Status holds_the_index(const Path& folder, const Index& index);

// Writes the archived manifest's `bytes` under the temporary name and renames it over the
// installed manifest, each step forced to the disk. A manifest not known to be on the disk is
// taken back, under whichever name it stands (a failure of that is ignored), so the archive
// stays for a later try. Error: manifest_not_restored {path: the installed manifest, detail}.
Status put_back_manifest(platform::Platform& platform, const GamePaths& paths,
                         std::string_view bytes);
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
