// The sleep: an installed game moved into a verified archive in the archive folder, then its
// app manifest and install folder removed, so that Steam no longer lists it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/message.hpp"
#include "core/app.hpp"
#include "core/archive/records.hpp"

namespace ivra {

// The sleep's file work on the blocking pool, for the library as Steam's list spells it. An
// archive of the installed game already in the archive folder (one that a wake could not
// remove, kept because the game changed since) is replaced once the new archive is verified,
// so that an installed game can always sleep; anything else under its name is
// `already_asleep`.
Result<Summary> sleep_worker(AppState& state, std::uint32_t app_id, const Path& library,
                             const Path& archive_dir, int level,
                             std::shared_ptr<const std::atomic<bool>> cancel);

// The command: Busy, the game's lock (`busy` while another copy of the program holds it), the
// archive folder, the library check, the level, the manifest, the journal row, the worker, and
// the cover after a success.
Result<Summary> sleep_game(AppState& state, std::uint32_t app_id, std::string_view library,
                           std::uint64_t size_bytes);

}  // namespace ivra
