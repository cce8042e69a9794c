// The drive commands: the drive list, the drive that holds Steam, the archive folder and the
// speed test.
#include "core/commands.hpp"
#include "core/drives/archive_folder.hpp"
#include "core/drives/drives.hpp"
#include "core/drives/speed.hpp"
#include "core/steam/steam.hpp"

namespace ivra {

namespace {

// Shared by the two commands that store a folder, so that both answer with the same object as
// get_archive_drive, or with the core error wrapped in a Rejection.
CommandResult answer(Result<ArchiveFolder> folder) {
  if (!folder) return tl::unexpected(Rejection(folder.error()));
  return write_archive_folder(*folder);
}

}  // namespace

void register_drive_commands(Dispatcher& d) {
  // Runs no test: it only looks up stored results for the volumes listed now.
  d.add({"drive_speeds", CommandKind::sync, [](AppState& state, const Args&) -> CommandResult {
           auto speeds = drive_speeds(state.platform);
           if (!speeds) return tl::unexpected(Rejection(speeds.error()));
           return *speeds;
         }});
  d.add({"main_drive", CommandKind::async, [](AppState& state, const Args&) -> CommandResult {
           // A missing Steam folder is passed on as an empty optional, not rejected;
           // main_drive_json then takes the system root.
           return main_drive_json(state.platform, find_steam_root(state.platform));
         }});
  d.add({"list_archive_drives", CommandKind::async,
         [](AppState& state, const Args&) -> CommandResult {
           return archive_drives_json(state.platform, steam_library_paths(state.platform));
         }});
  d.add(
      {"get_archive_drive", CommandKind::async, [](AppState& state, const Args&) -> CommandResult {
         auto folder = get_archive_drive(state.platform,
                                         [&state] { return steam_library_paths(state.platform); });
         if (!folder) return tl::unexpected(Rejection(folder.error()));
         return *folder;
       }});
  d.add({"set_archive_dir", CommandKind::async,
         [](AppState& state, const Args& args) -> CommandResult {
           auto path = args.text("path");
           // An argument error is passed on as it is, while errors of the core functions are
           // wrapped in a Rejection first.
           if (!path) return tl::unexpected(path.error());
           const std::vector<Path> libraries = steam_library_paths(state.platform);
           return answer(set_archive_folder(state.platform, *path, libraries));
         }});
  d.add({"use_drive_for_archive", CommandKind::async,
         [](AppState& state, const Args& args) -> CommandResult {
           auto root = args.text("root");
           if (!root) return tl::unexpected(root.error());
           const std::vector<Path> libraries = steam_library_paths(state.platform);
           return answer(use_drive_for_archive(state.platform, *root, libraries));
         }});
  d.add(
      {"measure_drive", CommandKind::async, [](AppState& state, const Args& args) -> CommandResult {
         auto root = args.text("root");
         if (!root) return tl::unexpected(root.error());
         // Needs the whole state, not just the platform: the test holds the busy flag and runs on
         // the blocking pool. While the flag is taken, the command is rejected with `busy`.
         auto speed = measure_drive(state, *root);
         if (!speed) return tl::unexpected(Rejection(speed.error()));
         return write_drive_speed(*speed);
       }});
}

}  // namespace ivra
