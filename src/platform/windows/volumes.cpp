// The volume list from the volume enumeration, with labels, drive types, sizes and the seek
// penalty of the disk behind each volume, and the volume that holds a path.

// windows.h first: the headers below build on it.
#include "platform/windows/windows_platform.hpp"

#include <winioctl.h>

#include <string>
#include <vector>

#include "base/path_utf8.hpp"

namespace ivra::platform {

namespace {

// Volume names are "\\?\Volume{GUID}\": 49 characters and a NUL.
constexpr DWORD VOLUME_NAME_CHARS = MAX_PATH + 1;

// The mount paths of a volume (drive roots and folder mounts, each with a trailing "\"), in
// the order the system lists them.
std::vector<std::wstring> mount_paths(const wchar_t* volume) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  DWORD needed = 0;
  while (!::GetVolumePathNamesForVolumeNameW(volume, buffer.data(),
                                             static_cast<DWORD>(buffer.size()), &needed)) {
    if (::GetLastError() != ERROR_MORE_DATA || needed <= buffer.size()) return {};
    buffer.resize(needed);
  }
  std::vector<std::wstring> out;
  for (const wchar_t* p = buffer.data(); *p != L'\0'; p += out.back().size() + 1) {
    out.emplace_back(p);
  }
  return out;
}

// The seek penalty of the device behind the volume: opened with no access rights, which the
// storage query needs none of.
DriveKind drive_kind(std::wstring volume) {
  if (!volume.empty() && volume.back() == L'\\') volume.pop_back();
  HANDLE device = ::CreateFileW(volume.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return DriveKind::unknown;
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceSeekPenaltyProperty;
  query.QueryType = PropertyStandardQuery;
  DEVICE_SEEK_PENALTY_DESCRIPTOR answer{};
  DWORD returned = 0;
  const BOOL asked = ::DeviceIoControl(device, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query,
                                       &answer, sizeof answer, &returned, nullptr);
  ::CloseHandle(device);
  if (!asked || returned < sizeof answer) return DriveKind::unknown;
  return answer.IncursSeekPenalty ? DriveKind::hdd : DriveKind::ssd;
}

}  // namespace

std::vector<VolumeMount> WindowsPlatform::list_volume_mounts() {
  std::vector<VolumeMount> out;
  wchar_t volume[VOLUME_NAME_CHARS];
  HANDLE search = ::FindFirstVolumeW(volume, VOLUME_NAME_CHARS);
  if (search == INVALID_HANDLE_VALUE) return out;
  do {
    const std::vector<std::wstring> paths = mount_paths(volume);
    if (paths.empty()) continue;
    const UINT type = ::GetDriveTypeW(paths.front().c_str());
    if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) continue;
    wchar_t label[MAX_PATH + 1];
    DWORD flags = 0;
    if (!::GetVolumeInformationW(volume, label, MAX_PATH + 1, nullptr, nullptr, &flags, nullptr,
                                 0)) {
      continue;
    }
    const DriveKind kind = drive_kind(volume);
    for (const std::wstring& path : paths) {
      VolumeMount v;
      v.mount_point = Path(path);
      v.label = path_to_utf8(Path(label));
      v.kind = kind;
      v.removable = type == DRIVE_REMOVABLE;
      v.read_only = (flags & FILE_READ_ONLY_VOLUME) != 0;
      ULARGE_INTEGER available{};
      ULARGE_INTEGER total{};
      if (::GetDiskFreeSpaceExW(path.c_str(), &available, &total, nullptr)) {
        v.total_bytes = total.QuadPart;
        // What the user may write (a quota counts), as on Linux.
        v.free_bytes = available.QuadPart;
      }
      out.push_back(std::move(v));
    }
  } while (::FindNextVolumeW(search, volume, VOLUME_NAME_CHARS));
  ::FindVolumeClose(search);
  return out;
}

namespace {

// The final path of an existing entry, its links and junctions resolved, without the "\\?\"
// that the system puts before it.
std::optional<std::wstring> final_path(const Path& path) {
  HANDLE h = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD n = 0;
  while (true) {
    n = ::GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n < buffer.size()) break;
    buffer.resize(n);
  }
  ::CloseHandle(h);
  if (n == 0) return std::nullopt;
  buffer.resize(n);
  if (buffer.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + buffer.substr(8);
  if (buffer.starts_with(L"\\\\?\\")) return buffer.substr(4);
  return buffer;
}

std::wstring without_trailing_separators(std::wstring text) {
  while (text.size() > 1 && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
  return text;
}

}  // namespace

std::optional<Path> WindowsPlatform::mount_point_of(const Path& path) {
  if (!path.is_absolute()) return std::nullopt;
  // The path itself, or its nearest folder that exists, as the system finally reaches it.
  Path existing = path;
  bool whole = true;
  std::optional<std::wstring> resolved;
  while (!(resolved = final_path(existing))) {
    whole = false;
    Path parent = existing.parent_path();
    if (parent == existing) return std::nullopt;
    existing = std::move(parent);
  }
  std::wstring root(resolved->size() + 2, L'\0');
  if (!::GetVolumePathNameW(resolved->c_str(), root.data(), static_cast<DWORD>(root.size()))) {
    return std::nullopt;
  }
  root.resize(root.find(L'\0'));
  // A path that does not exist lies on the volume of its nearest folder only when that folder
  // is the mount point: below a plain folder it may as well belong to an unplugged drive.
  if (!whole && ::CompareStringOrdinal(without_trailing_separators(root).c_str(), -1,
                                       without_trailing_separators(*resolved).c_str(), -1,
                                       TRUE) != CSTR_EQUAL) {
    return std::nullopt;
  }
  if (root.back() != L'\\') root.push_back(L'\\');
  return Path(root);
}

}  // namespace ivra::platform
