// The list of sleeping games and their covers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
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
  SleepingSummaries(platform::Platform& platform, std::filesystem::directory_iterator listing)
      : platform_(platform), it_(std::move(listing)) {}
  std::optional<Summary> next_sleeping_summary();

 private:
  platform::Platform& platform_;
  std::filesystem::directory_iterator it_;
};

// Copies Steam's cover into the game's archive folder as "cover.jpg" (through "cover.jpg.tmp")
// when that folder exists; the new cover's path, or nothing. Never reports an error.
std::optional<Path> save_cover(platform::Platform& platform, const Path& archive_dir,
                               std::uint32_t app_id, const Path& source);

// The command: the archive folder's games, newest sleep first, each with a cover the page can
// show; the archive folder is granted to the page's asset scope. Error: internal {detail}.
Result<std::vector<SleepingGame>> list_sleeping(AppState& state);

// A game asleep as the journal knows it, without its archive drive: what the page shows while
// that drive is not connected.
struct OfflineSleepingGame {
  std::uint32_t app_id = 0;
  std::string name;
  std::string install_dir;
  std::string library;
  std::uint64_t size_bytes = 0;
  std::uint64_t archive_bytes = 0;  // 0: the journal does not know it
  std::int64_t slept_at = 0;        // when the sleep's row was closed
  std::string archive_dir;          // the archive folder the sleep wrote into, as journalled
  std::string drive_label;          // that folder's drive as last seen; empty when never seen
  std::optional<Path> cover;        // Steam's own cover of the app
  bool operator==(const OfflineSleepingGame&) const = default;
};

json::Json offline_sleeping_game_to_json(const OfflineSleepingGame& game);

// The command: the journal's completed sleeps that no later completed wake (an undo too) of
// the same app ended, newest sleep first, each with Steam's cover granted to the page's asset
// scope. Reads no archive folder, so it answers the same with the drive unplugged. Errors:
// history_unavailable {detail}, internal {detail} (a failed grant).
Result<std::vector<OfflineSleepingGame>> list_sleeping_offline(AppState& state);

}  // namespace ivra
