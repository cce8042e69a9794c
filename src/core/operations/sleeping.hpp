// The list of sleeping games and their covers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/message.hpp"
#include "core/app.hpp"
#include "core/archive/records.hpp"

namespace ivra {

struct SleepingGame {
  Summary summary;
  std::optional<Path> cover;
};

json::Json sleeping_game_to_json(const SleepingGame& game);

// A folder name that reads as an app id: digits only, after at most one leading "+", at most
// 4,294,967,295; leading zeros allowed.
std::optional<std::uint32_t> parse_app_id_name(std::string_view name);

// Steps through a listing of the archive folder: the next entry whose name is an app id and
// whose "ivra.json" reads as a Summary. Anything else is skipped silently.
class SleepingSummaries {
 public:
  explicit SleepingSummaries(std::filesystem::directory_iterator listing)
      : it_(std::move(listing)) {}
  std::optional<Summary> next_sleeping_summary();

 private:
  std::filesystem::directory_iterator it_;
};

// Copies Steam's cover into the game's archive folder as "cover.jpg" (through "cover.jpg.tmp")
// when that folder exists; the new cover's path, or nothing. Never reports an error.
std::optional<Path> save_cover(const Path& archive_dir, std::uint32_t app_id, const Path& source);

// The command: the archive folder's games, newest sleep first, each with a cover the page can
// show; the archive folder is granted to the page's asset scope. Error: internal {detail}.
Result<std::vector<SleepingGame>> list_sleeping(AppState& state);

}  // namespace ivra
