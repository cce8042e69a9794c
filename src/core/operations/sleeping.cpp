/*
 * Answers which games are asleep in two ways. list_sleeping walks the archive folder through
 * SleepingSummaries, sorts the summaries it finds and gives each a cover, preferring the copy
 * stored beside the archive and otherwise having save_cover make one from Steam's.
 * list_sleeping_offline builds its list from journal rows and the remembered drive names, so it
 * needs no archive drive. The two JSON functions turn the entries of either list into what the
 * page receives.
 */
#include "core/operations/sleeping.hpp"

#include <algorithm>
#include <system_error>

#include "core/drives/drive_names.hpp"
#include "core/files.hpp"
#include "core/journal/journal.hpp"
#include "core/operations/fs_steps.hpp"
#include "core/operations/game_paths.hpp"
#include "core/settings.hpp"
#include "core/steam/scan.hpp"
#include "core/steam/steam.hpp"

namespace ivra {

namespace fs = std::filesystem;

json::Json sleeping_game_to_json(const SleepingGame& game) {
  json::Json out = summary_to_json(game.summary);
  // The key is written either way, so a game without a cover carries an explicit null.
  if (game.cover) {
    out["cover"] = path_text(*game.cover);
  } else {
    out["cover"] = nullptr;
  }
  return out;
}

// "570", "+570" and "00570" all give 570; "", "+", "57a" and "4294967296" give nothing.
std::optional<std::uint32_t> parse_app_id_name(std::string_view name) {
  if (!name.empty() && name.front() == '+') name.remove_prefix(1);
  if (name.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the value stays within 32 bits before the next multiplication
    // by ten and the 64-bit sum cannot wrap, however long the name is.
    if (value > 0xFFFF'FFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<Summary> SleepingSummaries::next_sleeping_summary() {
  const fs::directory_iterator end;
  while (it_ != end) {
    // Copied before the increment below, which moves the iterator off this entry; advancing first
    // also lets each `continue` go straight on to the next one.
    const fs::path entry = it_->path();
    std::error_code ec;
    it_.increment(ec);
    // A listing that fails midway ends here, but the entry already copied is still examined.
    if (ec) it_ = end;
    if (!parse_app_id_name(path_text(entry.filename()))) continue;
    auto text = read_text_file(platform_, entry / SUMMARY_FILE_NAME);
    if (!text) continue;
    auto summary = deserialize_summary(*text);
    if (!summary) continue;
    return *summary;
  }
  return std::nullopt;
}

std::optional<Path> save_cover(platform::Platform& platform, const Path& archive_dir,
                               std::uint32_t app_id, const Path& source) {
  const Path folder = archive_dir / std::to_string(app_id);
  std::error_code ec;
  // symlink_status does not follow links, so a link standing under the game's name is refused like
  // a missing folder.
  if (!fs::is_directory(fs::symlink_status(folder, ec)) || ec) return std::nullopt;
  const Path cover = join_name(folder, COVER_FILE_NAME);
  Path temporary = cover;
  temporary += ".tmp";
  auto copied = copy_file_durably(platform, source, temporary);
  // The rename comes after a complete copy, so a copy that breaks off never appears under the
  // cover's final name.
  if (copied) copied = rename_durably(platform, temporary, cover);
  if (!copied) {
    (void)platform.remove(temporary);
    return std::nullopt;
  }
  return cover;
}

Result<std::vector<SleepingGame>> list_sleeping(AppState& state) {
  std::vector<SleepingGame> out;
  auto root = archive_root(state.platform);
  // With no archive root to read, the answer is an empty list, not an error.
  if (!root) return out;
  const Path& archive_dir = *root;
  // The empty folder that a pulled-out drive leaves behind holds no archives.
  if (!archive_folder_online(state.platform, path_text(archive_dir))) return out;
  if (auto granted = state.shell.allow_asset_dir(archive_dir); !granted) {
    return fail(Message(Code::internal).with_detail_error(granted.error()));
  }
  std::error_code ec;
  fs::directory_iterator listing(archive_dir, ec);
  if (ec) return out;
  SleepingSummaries summaries(state.platform, std::move(listing));
  std::vector<Summary> found;
  while (auto s = summaries.next_sleeping_summary()) found.push_back(std::move(*s));
  // Games with the same slept_at keep the order in which the folder listed them.
  std::stable_sort(found.begin(), found.end(),
                   [](const Summary& a, const Summary& b) { return a.slept_at > b.slept_at; });
  out.reserve(found.size());
  for (Summary& s : found) {
    SleepingGame game{std::move(s), std::nullopt};
    const std::uint32_t id = game.summary.app_id;
    const Path cover = join_name(archive_dir / std::to_string(id), COVER_FILE_NAME);
    if (is_plain_file(cover)) {
      game.cover = cover;
    } else if (auto steam = steam_cover(state.platform, id)) {
      auto saved = save_cover(state.platform, archive_dir, id, *steam);
      game.cover = saved ? *saved : *steam;
    }
    out.push_back(std::move(game));
  }
  return out;
}

json::Json offline_sleeping_game_to_json(const OfflineSleepingGame& game) {
  json::Json out = json::Json::object();
  out["app_id"] = game.app_id;
  out["name"] = game.name;
  out["install_dir"] = game.install_dir;
  out["library"] = game.library;
  out["size_bytes"] = game.size_bytes;
  out["archive_bytes"] = game.archive_bytes;
  out["slept_at"] = game.slept_at;
  out["archive_dir"] = game.archive_dir;
  out["drive_label"] = game.drive_label;
  // Both branches are spelled as json::Json because the conditional needs one common type.
  out["cover"] = game.cover ? json::Json(path_text(*game.cover)) : json::Json(nullptr);
  return out;
}

Result<std::vector<OfflineSleepingGame>> list_sleeping_offline(AppState& state) {
  if (!state.journal) {
    return fail(Message(Code::history_unavailable).with_db_error("the journal is not open"));
  }
  auto rows = asleep_operations(*state.journal);
  if (!rows) return fail(rows.error());
  const auto seen = archive_drives_seen(state.platform);
  std::vector<OfflineSleepingGame> out;
  out.reserve(rows->size());
  for (OperationRecord& row : *rows) {
    OfflineSleepingGame game;
    game.app_id = row.app_id;
    game.name = std::move(row.name);
    game.install_dir = std::move(row.install_dir);
    game.library = std::move(row.library);
    game.size_bytes = row.size_bytes;
    // A row without a finishing time falls back to the time it was started.
    game.slept_at = row.finished_at.value_or(row.started_at);
    // The lookup must precede the move of row.archive_dir below, which would leave the key
    // unspecified.
    if (auto it = seen.find(row.archive_dir); it != seen.end()) game.drive_label = it->second.name;
    game.archive_dir = std::move(row.archive_dir);
    game.cover = steam_cover(state.platform, game.app_id);
    if (game.cover) {
      // Each cover file is granted singly, unlike the whole folder in list_sleeping; one refused
      // grant fails the entire list.
      if (auto granted = state.shell.allow_asset_file(*game.cover); !granted) {
        return fail(Message(Code::internal).with_detail_error(granted.error()));
      }
    }
    out.push_back(std::move(game));
  }
  return out;
}

}  // namespace ivra
