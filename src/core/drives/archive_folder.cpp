/*
 * Chooses, checks and describes the folder that holds the archives. Both ways of choosing end in
 * set_archive_folder, which saves the path only after the folder has proved to exist, to accept a
 * write and to lie outside every library's steamapps. The description is gathered afresh on each
 * request from the mounted volumes and a write test, so even asking for it briefly creates a file
 * in a folder that is online.
 */
#include "core/drives/archive_folder.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/drives/drive_names.hpp"
#include "core/drives/drives.hpp"
#include "core/files.hpp"
#include "core/settings.hpp"
#include "core/steam/steam.hpp"

namespace ivra {

namespace {

char separator(PathSyntax syntax) {
  return syntax == PathSyntax::windows ? '\\' : '/';
}

}  // namespace

json::Json write_archive_folder(const ArchiveFolder& folder) {
  json::Json o = json::Json::object();
  o["path"] = folder.path;
  o["online"] = folder.online;
  o["writable"] = folder.writable;
  o["drive_label"] = folder.drive_label;
  write_drive_kind(o, folder.kind);
  o["removable"] = folder.removable;
  o["free_bytes"] = folder.free_bytes;
  o["total_bytes"] = folder.total_bytes;
  o["shares_drive_with_library"] = folder.shares_drive_with_library;
  return o;
}

std::string archive_folder_to_json(const ArchiveFolder& folder) {
  return json::compact(write_archive_folder(folder));
}

bool write_test(platform::Platform& platform, const Path& folder) {
  const Path file = folder / WRITE_TEST_FILE_NAME;
  // Whatever stands under the name is replaced, never followed: a planted link must not make
  // the test truncate a file elsewhere.
  (void)platform.remove(file);
  // Only the write decides the result. If the removal after it fails, the file stays until the
  // next test replaces it.
  const bool written = write_binary_file(platform, file, "ivra").has_value();
  (void)platform.remove(file);
  return written;
}

// The character after the prefix must be a separator: with the folder "/g/steamapps",
// "/g/steamapps/x" lies inside but "/g/steamapps2" does not. The texts are compared byte for byte,
// so both must come in the same form, and `folder` without a trailing separator.
bool is_or_lies_in(std::string_view path, std::string_view folder, PathSyntax syntax) {
  if (path == folder) return true;
  return path.size() > folder.size() && path.starts_with(folder) &&
         path[folder.size()] == separator(syntax);
}

bool folder_inside_steam(const Path& folder, const std::vector<Path>& libraries) {
  // Resolved as well, so that a link leading into a steamapps folder is judged by its target. Only
  // steamapps counts: a folder beside it in the same library is accepted.
  const std::string chosen = path_text(resolved_path(folder));
  return std::any_of(libraries.begin(), libraries.end(), [&](const Path& library) {
    // Joined first, then resolved: a steamapps that is itself a link is found where it leads.
    const Path steamapps = path_from_utf8(join_path_text(path_text(library), "steamapps"));
    return is_or_lies_in(chosen, path_text(resolved_path(steamapps)));
  });
}

bool shares_drive_with_library(platform::Platform& platform,
                               const std::vector<platform::VolumeMount>& volumes,
                               std::string_view folder, const std::vector<Path>& libraries,
                               PathSyntax syntax) {
  if (syntax == PathSyntax::windows) {
    const std::string root = windows_drive_root_text(folder);
    return std::any_of(libraries.begin(), libraries.end(), [&](const Path& library) {
      // Case is ignored because "d:" and "D:" name the same drive.
      return ascii_equal_ignoring_case(windows_drive_root_text(path_text(library)), root);
    });
  }
  // On no listed volume, the folder shares a drive with nothing: the root text "/" that stands
  // for it then says nothing of where it is.
  const platform::VolumeMount* drive = volume_for_path(platform, volumes, folder, syntax);
  if (drive == nullptr) return false;
  return std::any_of(libraries.begin(), libraries.end(), [&](const Path& library) {
    // Compares addresses, not contents, which works only while both lookups search the same
    // `volumes` list.
    return volume_for_path(platform, volumes, path_text(library), syntax) == drive;
  });
}

ArchiveFolder archive_folder_info(platform::Platform& platform, std::string_view folder,
                                  const std::vector<Path>& libraries) {
  // Listed once and used for both the drive's details and the library comparison, so the two
  // describe the same moment.
  const std::vector<platform::VolumeMount> volumes = platform.list_volume_mounts();
  const platform::VolumeMount* volume = volume_for_path(platform, volumes, folder);
  ArchiveFolder out;
  // Made valid UTF-8 for the JSON answer, so it can differ from the real path; the checks below
  // use `folder` itself.
  out.path = lossy_utf8(folder);
  out.online = archive_folder_online(platform, folder);
  // The write test is skipped for an offline folder, which is reported as not writable.
  out.writable = out.online && write_test(platform, path_from_utf8(folder));
  if (volume != nullptr) {
    const std::string mount = path_text(volume->mount_point);
    const std::string label = lossy_utf8(volume->label);
    // A volume at "/mnt/data" labelled "Games" shows as "/mnt/data (Games)", and without a label
    // as "/mnt/data".
    out.drive_label = label.empty() ? mount : mount + " (" + label + ")";
    out.kind = volume->kind;
    out.removable = volume->removable;
    out.free_bytes = volume->free_bytes;
    out.total_bytes = volume->total_bytes;
  } else {
    // With no matching volume, the kind, the removable flag and the byte counts keep the defaults
    // of ArchiveFolder.
    out.drive_label = lossy_utf8(drive_root_text(volume, folder));
  }
  out.shares_drive_with_library = shares_drive_with_library(platform, volumes, folder, libraries);
  return out;
}

// The first check that fails picks the error: a read-only folder inside steamapps is reported as
// not writable. Nothing is saved until all of them pass.
Result<ArchiveFolder> set_archive_folder(platform::Platform& platform, std::string_view folder,
                                         const std::vector<Path>& libraries) {
  const Path path = path_from_utf8(folder);
  // A relative path would change its meaning with the working directory, so it is refused like a
  // missing folder.
  if (!path.is_absolute() || !is_existing_folder(path)) return fail(Code::folder_missing);
  if (!write_test(platform, path)) return fail(Code::folder_not_writable);
  if (folder_inside_steam(path, libraries)) return fail(Code::folder_inside_steam);
  auto saved = update_settings(
      platform, [&](Settings& settings) { settings.archive_dir = std::string(folder); });
  if (!saved) return fail(saved.error());
  // The name is a nicety for the offline listing: a failure to keep it fails no choice.
  (void)remember_archive_drive(platform, folder, true);
  return archive_folder_info(platform, folder, libraries);
}

Result<ArchiveFolder> use_drive_for_archive(platform::Platform& platform, std::string_view root,
                                            const std::vector<Path>& libraries) {
  // Tested before anything is created, so a relative root leaves no folder behind.
  if (!path_from_utf8(root).is_absolute()) return fail(Code::folder_missing);
  const std::string folder = join_path_text(root, ARCHIVE_FOLDER_NAME);
  if (auto made = platform.create_directories(path_from_utf8(folder)); !made) {
    return fail(write_failed_error(path_from_utf8(folder), made.error()));
  }
  // The new folder passes the same checks as one picked by hand. If one of them fails, the folder
  // just created stays on the drive.
  return set_archive_folder(platform, folder, libraries);
}

// `libraries` is a function so that the libraries are looked up only once a folder is known to be
// set.
Result<json::Json> get_archive_drive(platform::Platform& platform,
                                     const std::function<std::vector<Path>()>& libraries) {
  auto settings_file = settings_path(platform);
  if (!settings_file) return fail(settings_file.error());
  const Settings settings = load_settings(platform, *settings_file);
  // JSON null tells the caller that no folder has been chosen, which is not an error.
  if (!settings.archive_dir) return json::Json(nullptr);
  (void)remember_archive_drive(platform, *settings.archive_dir, false);
  return write_archive_folder(archive_folder_info(platform, *settings.archive_dir, libraries()));
}

}  // namespace ivra
