// The Windows platform as far as the core's Windows build needs it today: the files (file.cpp,
// listing.cpp), the folders, the clocks and the per-game lock. Steam discovery, processes,
// volumes and start at login answer "nothing found" until the platform layer gives them.
#include <shlobj.h>

#include <chrono>
#include <cstdlib>

#include "base/path_utf8.hpp"
#include "platform/platform.hpp"
#include "platform/windows/win32.hpp"

namespace ivra::platform {

namespace {

constexpr const wchar_t* APP_FOLDER = L"Ivra";

tl::expected<Path, std::string> known_folder(const KNOWNFOLDERID& id) {
  PWSTR text = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &text);
  if (FAILED(hr)) {
    ::CoTaskMemFree(text);
    return tl::unexpected(std::string("unknown path"));
  }
  Path out(text);
  ::CoTaskMemFree(text);
  return out;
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

IoError not_available() {
  return IoError::from_win32(ERROR_CALL_NOT_IMPLEMENTED);
}

class WindowsPlatform : public Platform {
 public:
  tl::expected<Path, std::string> app_data_dir() override {
    return known_folder(FOLDERID_RoamingAppData).map([](Path p) { return p / APP_FOLDER; });
  }
  tl::expected<Path, std::string> log_dir() override {
    return known_folder(FOLDERID_LocalAppData).map([](Path p) { return p / APP_FOLDER / L"logs"; });
  }
  tl::expected<Path, std::string> cache_dir() override {
    return known_folder(FOLDERID_LocalAppData).map([](Path p) {
      return p / APP_FOLDER / L"cache";
    });
  }
  Path temp_dir() override {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
    return n == 0 || n > MAX_PATH ? Path(L"C:\\Windows\\Temp") : Path(std::wstring(buffer, n));
  }
  std::vector<Path> steam_root_candidates() override {
    return {Path(L"C:\\Program Files (x86)\\Steam")};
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
  std::vector<ProcessEntry> list_processes(bool) override { return {}; }
  tl::expected<void, IoError> spawn_detached(const Path&,
                                             const std::vector<std::string>&) override {
    return tl::unexpected(not_available());
  }
  std::vector<VolumeMount> list_volume_mounts() override { return {}; }
  std::optional<Path> mount_point_of(const Path& path) override {
    if (!path.is_absolute()) return std::nullopt;
    wchar_t root[MAX_PATH + 1];
    if (!::GetVolumePathNameW(path.c_str(), root, MAX_PATH + 1)) return std::nullopt;
    return Path(root);
  }
  // Windows keeps no execute bits: every file may be run.
  tl::expected<void, IoError> make_executable(const Path&) override { return {}; }
  tl::expected<std::unique_ptr<ProcessLock>, IoError> try_lock_file(const Path& file) override {
    HANDLE h = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, win32::SHARE_ALL, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return tl::unexpected(win32::last_error());
    OVERLAPPED at{};
    if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      const DWORD err = ::GetLastError();
      ::CloseHandle(h);
      if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return nullptr;
      return tl::unexpected(IoError::from_win32(err));
    }
    return std::make_unique<FileLock>(h);
  }
  tl::expected<bool, IoError> start_at_login_enabled() override { return false; }
  tl::expected<void, IoError> set_start_at_login(bool) override {
    return tl::unexpected(not_available());
  }
};

}  // namespace

Platform& system_platform() {
  static WindowsPlatform platform;
  return platform;
}

}  // namespace ivra::platform
