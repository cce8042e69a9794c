// The Windows platform: the folders, Steam's place from the registry, the clocks, processes,
// volumes, the per-game lock and start at login through the Run key. The files are in file.cpp
// and listing.cpp.
#include <shlobj.h>
#include <tlhelp32.h>
#include <winioctl.h>

#include <algorithm>
#include <chrono>
#include <cwchar>

#include "base/path_utf8.hpp"
#include "ivra_config.hpp"
#include "platform/platform.hpp"
#include "platform/windows/win32.hpp"

namespace ivra::platform {

namespace {

// The program's folder below the known folders: the application identifier, as on Linux.
Path app_folder() {
  return path_from_utf8(config::IDENTIFIER);
}
constexpr const wchar_t* RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

tl::expected<Path, IoError> known_folder(const KNOWNFOLDERID& id) {
  PWSTR text = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &text);
  if (FAILED(hr)) {
    ::CoTaskMemFree(text);
    return tl::unexpected(IoError::other("unknown path"));
  }
  Path out(text);
  ::CoTaskMemFree(text);
  return out;
}

// A text value of the registry, when it is there and not empty: REG_SZ, REG_EXPAND_SZ taken
// literally (a reference in it is not expanded) and REG_MULTI_SZ with its texts on lines of
// their own; trailing NULs dropped.
std::optional<std::wstring> registry_text(HKEY root, const wchar_t* key, const wchar_t* name) {
  const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_RT_REG_MULTI_SZ | RRF_NOEXPAND;
  DWORD size = 0;
  if (::RegGetValueW(root, key, name, flags, nullptr, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  DWORD type = 0;
  if (::RegGetValueW(root, key, name, flags, &type, text.data(), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  text.resize(size / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  if (type == REG_MULTI_SZ) std::replace(text.begin(), text.end(), L'\0', L'\n');
  if (text.empty()) return std::nullopt;
  return text;
}

IoError registry_error(LSTATUS status) {
  return IoError::from_win32(static_cast<unsigned long>(status));
}

std::wstring run_value_name() {
  return path_from_utf8(config::PRODUCT_NAME).native();
}

// One argument of a Windows command line, quoted as CommandLineToArgvW reads it back:
// backslashes double only before a quote.
void append_argument(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line.push_back(L' ');
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line.push_back(L'"');
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line.push_back(c);
  }
  line.append(2 * backslashes, L'\\');
  line.push_back(L'"');
}

// Whether the disk of a drive letter seeks (a hard disk) or not (an SSD); unknown when the
// system does not say.
DriveKind drive_kind(const std::wstring& root) {
  const std::wstring device = L"\\\\.\\" + root.substr(0, 2);
  HANDLE h = ::CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return DriveKind::unknown;
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceSeekPenaltyProperty;
  query.QueryType = PropertyStandardQuery;
  DEVICE_SEEK_PENALTY_DESCRIPTOR penalty{};
  DWORD returned = 0;
  const bool asked = ::DeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query,
                                       &penalty, sizeof penalty, &returned, nullptr);
  ::CloseHandle(h);
  if (!asked || returned < sizeof penalty) return DriveKind::unknown;
  return penalty.IncursSeekPenalty ? DriveKind::hdd : DriveKind::ssd;
}

class FileLock : public ProcessLock {
 public:
  explicit FileLock(HANDLE h) : handle_(h) {}
  ~FileLock() override {
    OVERLAPPED at{};
    ::UnlockFileEx(handle_, 0, 1, 0, &at);
    ::CloseHandle(handle_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  HANDLE handle_;
};

class WindowsPlatform : public SystemDisk {
  // The byte-range lock of `file`, released by the system when the process ends. With
  // LOCKFILE_FAIL_IMMEDIATELY a lock held elsewhere gives nullptr; without, the call waits.
  static tl::expected<std::unique_ptr<ProcessLock>, IoError> lock(const Path& file, DWORD flags) {
    HANDLE h = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, win32::SHARE_ALL, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return tl::unexpected(win32::last_error());
    OVERLAPPED at{};
    if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | flags, 0, 1, 0, &at)) {
      const DWORD err = ::GetLastError();
      ::CloseHandle(h);
      if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return nullptr;
      return tl::unexpected(IoError::from_win32(err));
    }
    return std::make_unique<FileLock>(h);
  }

 public:
  tl::expected<Path, IoError> app_data_dir() override {
    return known_folder(FOLDERID_RoamingAppData).map([](Path p) { return p / app_folder(); });
  }
  tl::expected<Path, IoError> log_dir() override {
    return known_folder(FOLDERID_LocalAppData).map([](Path p) {
      return p / app_folder() / L"logs";
    });
  }
  tl::expected<Path, IoError> cache_dir() override {
    return known_folder(FOLDERID_LocalAppData).map([](Path p) {
      return p / app_folder() / L"cache";
    });
  }
  Path temp_dir() override {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
    return n == 0 || n > MAX_PATH ? Path(L"C:\\Windows\\Temp") : Path(std::wstring(buffer, n));
  }
  // Where Steam says it is (the user's key, then the machine's), then its default folder.
  std::vector<Path> steam_root_candidates() override {
    std::vector<Path> out;
    if (auto p = registry_text(HKEY_CURRENT_USER, L"Software\\Valve\\Steam", L"SteamPath")) {
      // As read: Steam writes it with "/" and in lower case, and that text is what the scan
      // shows and steam.exe is joined to.
      out.push_back(Path(*p));
    }
    if (auto p = registry_text(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Valve\\Steam",
                               L"InstallPath")) {
      out.push_back(Path(*p));
    }
    out.push_back(Path(L"C:\\Program Files (x86)\\Steam"));
    return out;
  }
  tl::expected<Path, IoError> executable_path() override {
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
      const DWORD n =
          ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (n == 0) return tl::unexpected(win32::last_error());
      if (n < buffer.size()) return Path(buffer.substr(0, n));
      buffer.resize(buffer.size() * 2);
    }
  }
  std::string system_drive() override {
    wchar_t buffer[16];
    const DWORD n = ::GetEnvironmentVariableW(L"SystemDrive", buffer, 16);
    return n == 0 || n >= 16 ? std::string("C:") : path_to_utf8(Path(std::wstring(buffer, n)));
  }
  std::int64_t now_unix_nanos() override {
    FILETIME now;
    ::GetSystemTimePreciseAsFileTime(&now);
    return win32::unix_nanos(now);
  }
  std::int64_t monotonic_nanos() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  // The working folder of another process is not readable on Windows; its image path is.
  std::vector<ProcessEntry> list_processes(bool with_paths) override {
    std::vector<ProcessEntry> out;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return out;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
      ProcessEntry p;
      p.name = path_to_utf8(Path(entry.szExeFile));
      if (with_paths) {
        HANDLE process =
            ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (process != nullptr) {
          std::wstring image(32768, L'\0');
          DWORD size = static_cast<DWORD>(image.size());
          if (::QueryFullProcessImageNameW(process, 0, image.data(), &size)) {
            p.exe = Path(image.substr(0, size));
          }
          ::CloseHandle(process);
        }
      }
      out.push_back(std::move(p));
    }
    ::CloseHandle(snapshot);
    return out;
  }
  tl::expected<void, IoError> spawn_detached(const Path& program,
                                             const std::vector<std::string>& args) override {
    std::wstring line;
    append_argument(line, program.native());
    for (const std::string& a : args) append_argument(line, path_from_utf8(a).native());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                          DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup,
                          &started)) {
      return tl::unexpected(win32::last_error());
    }
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    return {};
  }
  // Every drive letter of a fixed or a removable disk.
  std::vector<VolumeMount> list_volume_mounts() override {
    std::vector<VolumeMount> out;
    wchar_t drives[512];
    const DWORD n = ::GetLogicalDriveStringsW(511, drives);
    if (n == 0 || n > 511) return out;
    for (const wchar_t* d = drives; *d != L'\0'; d += std::wcslen(d) + 1) {
      const std::wstring root(d);
      const UINT type = ::GetDriveTypeW(root.c_str());
      if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) continue;
      VolumeMount v;
      v.mount_point = Path(root);
      v.removable = type == DRIVE_REMOVABLE;
      wchar_t label[MAX_PATH + 1] = L"";
      DWORD flags = 0;
      if (::GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, nullptr, nullptr, &flags,
                                  nullptr, 0)) {
        v.label = path_to_utf8(Path(label));
        v.read_only = (flags & FILE_READ_ONLY_VOLUME) != 0;
      }
      v.kind = drive_kind(root);
      ULARGE_INTEGER free{};
      ULARGE_INTEGER total{};
      if (::GetDiskFreeSpaceExW(root.c_str(), &free, &total, nullptr)) {
        v.total_bytes = total.QuadPart;
        v.free_bytes = free.QuadPart;
      }
      out.push_back(std::move(v));
    }
    return out;
  }
  std::optional<Path> mount_point_of(const Path& path) override {
    if (!path.is_absolute()) return std::nullopt;
    wchar_t root[MAX_PATH + 1];
    if (!::GetVolumePathNameW(path.c_str(), root, MAX_PATH + 1)) return std::nullopt;
    return Path(root);
  }
  // Windows keeps no permission bits: a file is a program by its extension, and access is the
  // folders' own.
  tl::expected<void, IoError> set_permissions(const Path&, std::uint32_t) override { return {}; }
  tl::expected<std::unique_ptr<ProcessLock>, IoError> try_lock_file(const Path& file) override {
    return lock(file, LOCKFILE_FAIL_IMMEDIATELY);
  }
  tl::expected<std::unique_ptr<ProcessLock>, IoError> lock_file(const Path& file) override {
    return lock(file, 0);
  }
  tl::expected<bool, IoError> start_at_login_enabled() override {
    const LSTATUS r = ::RegGetValueW(HKEY_CURRENT_USER, RUN_KEY, run_value_name().c_str(),
                                     RRF_RT_REG_SZ, nullptr, nullptr, nullptr);
    if (r == ERROR_SUCCESS) return true;
    if (r == ERROR_FILE_NOT_FOUND) return false;
    return tl::unexpected(registry_error(r));
  }
  // The Run entry starts the program hidden, in the tray.
  tl::expected<void, IoError> set_start_at_login(bool on) override {
    HKEY key = nullptr;
    LSTATUS r = ::RegCreateKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                  &key, nullptr);
    if (r != ERROR_SUCCESS) return tl::unexpected(registry_error(r));
    if (on) {
      auto program = executable_path();
      if (!program) {
        ::RegCloseKey(key);
        return tl::unexpected(program.error());
      }
      const std::wstring command = L"\"" + program->native() + L"\" --hidden";
      r = ::RegSetValueExW(key, run_value_name().c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(command.c_str()),
                           static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    } else {
      r = ::RegDeleteValueW(key, run_value_name().c_str());
      if (r == ERROR_FILE_NOT_FOUND) r = ERROR_SUCCESS;
    }
    ::RegCloseKey(key);
    if (r != ERROR_SUCCESS) return tl::unexpected(registry_error(r));
    return {};
  }
};

}  // namespace

Platform& system_platform() {
  static WindowsPlatform platform;
  return platform;
}

}  // namespace ivra::platform
