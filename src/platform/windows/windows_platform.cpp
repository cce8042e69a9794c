// The Windows platform's folders, clocks, program file and per-game lock; the registry, the
// processes and the volumes have files of their own (registry.cpp, processes.cpp, volumes.cpp),
// the files file.cpp and listing.cpp.
#include "platform/windows/windows_platform.hpp"

#include <shlobj.h>

#include <chrono>
#include <cstdlib>

#include "base/path_utf8.hpp"
#include "ivra_config.hpp"
#include "platform/windows/win32.hpp"

namespace ivra::platform {

namespace {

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

// The program's own folder below a known folder: the application identifier.
Path identified(const Path& base) {
  return base / path_from_utf8(config::IDENTIFIER);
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

tl::expected<Path, IoError> read_executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return tl::unexpected(win32::last_error());
    if (n < buffer.size()) return Path(buffer.substr(0, n));
    buffer.resize(buffer.size() * 2);
  }
}

using GetTempPath2 = DWORD(WINAPI*)(DWORD, LPWSTR);

}  // namespace

WindowsPlatform::WindowsPlatform() : executable_(read_executable_path()) {}

tl::expected<Path, std::string> WindowsPlatform::app_data_dir() {
  return known_folder(FOLDERID_RoamingAppData).map(identified);
}

tl::expected<Path, std::string> WindowsPlatform::log_dir() {
  return known_folder(FOLDERID_LocalAppData).map([](const Path& p) {
    return identified(p) / L"logs";
  });
}

tl::expected<Path, std::string> WindowsPlatform::cache_dir() {
  return known_folder(FOLDERID_LocalAppData).map([](const Path& p) {
    return identified(p) / L"cache";
  });
}

Path WindowsPlatform::temp_dir() {
  // GetTempPath2W (Windows 11 and later updates of 10) where the system has it.
  auto* temp_path_2 = reinterpret_cast<GetTempPath2>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = temp_path_2 != nullptr ? temp_path_2(MAX_PATH + 1, buffer)
                                         : ::GetTempPathW(MAX_PATH + 1, buffer);
  return n == 0 || n > MAX_PATH ? Path(L"C:\\Windows\\Temp") : Path(std::wstring(buffer, n));
}

tl::expected<Path, IoError> WindowsPlatform::executable_path() {
  return executable_;
}

std::string WindowsPlatform::system_drive() {
  wchar_t buffer[16];
  const DWORD n = ::GetEnvironmentVariableW(L"SystemDrive", buffer, 16);
  return n == 0 || n >= 16 ? std::string("C:") : path_to_utf8(Path(std::wstring(buffer, n)));
}

std::int64_t WindowsPlatform::now_unix_nanos() {
  FILETIME now;
  ::GetSystemTimePreciseAsFileTime(&now);
  return win32::unix_nanos(now);
}

std::int64_t WindowsPlatform::monotonic_nanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Windows keeps no execute bits: every file may be run.
tl::expected<void, IoError> WindowsPlatform::make_executable(const Path&) {
  return {};
}

tl::expected<std::unique_ptr<ProcessLock>, IoError> WindowsPlatform::try_lock_file(
    const Path& file) {
  // Not inheritable, so that a program started meanwhile (Steam) does not hold it on; the
  // system drops the lock with the handle, when the process ends however it ends.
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

Platform& system_platform() {
  static WindowsPlatform platform;
  return platform;
}

}  // namespace ivra::platform
