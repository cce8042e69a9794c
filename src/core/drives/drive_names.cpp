#include "core/drives/drive_names.hpp"

#include <mutex>
#include <system_error>

#include "base/json.hpp"
#include "core/drives/drives.hpp"
#include "core/files.hpp"
#include "core/steam/steam.hpp"

namespace ivra {

namespace {

Result<Path> names_file(platform::Platform& platform) {
  auto dir = platform.app_data_dir();
  if (!dir) return fail(Message(Code::internal).with_detail_error(dir.error()));
  return *dir / std::string(DRIVE_NAMES_FILE_NAME);
}

std::map<std::string, std::string> read_names(const Path& file) {
  std::map<std::string, std::string> out;
  auto text = read_text_file(file);
  if (!text) return out;
  auto value = json::parse(*text);
  if (!value || value->kind() != json::Kind::object) return out;
  for (const auto& member : value->members()) {
    if (member.value.kind() == json::Kind::string) out[member.key] = member.value.text();
  }
  return out;
}

// The changes of this process, one at a time.
std::mutex& names_mutex() {
  static std::mutex mutex;
  return mutex;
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

std::map<std::string, std::string> archive_drive_names(platform::Platform& platform) {
  auto file = names_file(platform);
  if (!file) return {};
  return read_names(*file);
}

Status remember_archive_drive(platform::Platform& platform, std::string_view folder) {
  if (!is_existing_folder(Path(std::string(folder)))) return {};
  const auto volumes = platform.list_volume_mounts();
  const platform::VolumeMount* volume = volume_for_path(platform, volumes, folder);
  if (volume == nullptr) return {};
  auto file = names_file(platform);
  if (!file) return fail(file.error());
  const std::string key = lossy_utf8(folder);
  const std::string name = drive_name(*volume);
  std::lock_guard lock(names_mutex());
  auto names = read_names(*file);
  if (auto it = names.find(key); it != names.end() && it->second == name) return {};
  names[key] = name;
  json::Json out = json::Json::object();
  for (const auto& [k, v] : names) out[k] = v;
  // Written under a temporary name and renamed over the file, so that a reader never sees half.
  Path tmp = *file;
  tmp += ".tmp";
  if (auto written = write_synced_file(tmp, json::pretty(out)); !written) {
    return fail(write_failed_error(tmp, written.error()));
  }
  std::error_code ec;
  std::filesystem::rename(tmp, *file, ec);
  if (ec) return fail(write_failed_error(*file, IoError::from_code(ec)));
  return {};
}

}  // namespace ivra
