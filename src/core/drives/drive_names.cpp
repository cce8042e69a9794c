#include "core/drives/drive_names.hpp"

#include "base/json.hpp"
#include "base/path_utf8.hpp"
#include "core/drives/drives.hpp"
#include "core/files.hpp"
#include "core/steam/steam.hpp"
#include "platform/file.hpp"

namespace ivra {

namespace {

Result<Path> names_file(platform::Platform& platform) {
  auto dir = platform.app_data_dir();
  if (!dir) return fail(Message(Code::internal).with_io_error(dir.error()));
  return *dir / std::string(DRIVE_NAMES_FILE_NAME);
}

std::map<std::string, SeenDrive> read_seen(platform::Platform& platform, const Path& file) {
  std::map<std::string, SeenDrive> out;
  auto text = read_text_file(platform, file);
  if (!text) return out;
  auto value = json::parse(*text);
  if (!value || value->kind() != json::Kind::object) return out;
  for (const auto& member : value->members()) {
    const json::Value* name = member.value.find("name");
    const json::Value* mount = member.value.find("mount");
    if (name == nullptr || mount == nullptr || name->kind() != json::Kind::string ||
        mount->kind() != json::Kind::string) {
      continue;
    }
    out[member.key] = SeenDrive{name->text(), mount->text()};
  }
  return out;
}

bool is_root_mount(std::string_view mount) {
  return mount.find_first_not_of('/') == std::string_view::npos;
}

// Whether the folder is there and, when its drive was seen on a mount point of its own, still
// on that mount point. `volume` is the listed volume that holds the folder now, or null.
bool online_with(const platform::VolumeMount* volume, std::string_view folder,
                 const std::map<std::string, SeenDrive>& seen) {
  if (!is_existing_folder(path_from_utf8(folder))) return false;
  const auto it = seen.find(lossy_utf8(folder));
  if (it == seen.end() || is_root_mount(it->second.mount)) return true;
  return volume != nullptr && path_text(volume->mount_point) == it->second.mount;
}

}  // namespace

std::string drive_name(const platform::VolumeMount& volume) {
  if (!volume.label.empty()) return lossy_utf8(volume.label);
  std::string mount = path_text(volume.mount_point);
  while (mount.size() > 1 && mount.back() == '/') mount.pop_back();
  const auto slash = mount.find_last_of('/');
  if (slash == std::string::npos || mount.size() == 1) return mount;
  return mount.substr(slash + 1);
}

std::map<std::string, SeenDrive> archive_drives_seen(platform::Platform& platform) {
  auto file = names_file(platform);
  if (!file) return {};
  return read_seen(platform, *file);
}

bool archive_folder_online(platform::Platform& platform, std::string_view folder) {
  const auto volumes = platform.list_volume_mounts();
  return online_with(volume_for_path(platform, volumes, folder), folder,
                     archive_drives_seen(platform));
}

Status remember_archive_drive(platform::Platform& platform, std::string_view folder, bool chosen) {
  if (!is_existing_folder(path_from_utf8(folder))) return {};
  const auto volumes = platform.list_volume_mounts();
  const platform::VolumeMount* volume = volume_for_path(platform, volumes, folder);
  if (volume == nullptr) return {};
  auto file = names_file(platform);
  if (!file) return fail(file.error());
  const std::string key = lossy_utf8(folder);
  const SeenDrive now{drive_name(*volume), path_text(volume->mount_point)};
  // Read, changed and saved under a lock that other copies of the program take too, so that
  // one copy's drive is never lost to another's save of what it read before.
  if (auto made = platform.create_directories(file->parent_path()); !made) {
    return fail(write_failed_error(file->parent_path(), made.error()));
  }
  const Path lock_file = file->parent_path() / std::string(DRIVE_NAMES_LOCK_NAME);
  auto lock = platform.lock_file(lock_file);
  if (!lock) return fail(write_failed_error(lock_file, lock.error()));
  auto seen = read_seen(platform, *file);
  if (!chosen && !online_with(volume, folder, seen)) return {};
  if (auto it = seen.find(key); it != seen.end() && it->second == now) return {};
  seen[key] = now;
  json::Json out = json::Json::object();
  for (const auto& [k, drive] : seen) {
    json::Json entry = json::Json::object();
    entry["name"] = drive.name;
    entry["mount"] = drive.mount;
    out[k] = std::move(entry);
  }
  // Written under a temporary name of this write alone and renamed over the file, so that a
  // reader never sees half and two copies of the program never write into one temporary file.
  auto tmp = write_synced_temporary(platform, *file, json::pretty(out));
  if (!tmp) return fail(write_failed_error(tmp.error().path, tmp.error().error));
  if (auto renamed = platform.rename_replacing(*tmp, *file); !renamed) {
    return fail(write_failed_error(*file, renamed.error()));
  }
  return {};
}

}  // namespace ivra
