// Registry values as text: the Steam folder and the start-up entry.
#include <string>
#include <vector>

#include "base/path_utf8.hpp"
#include "ivra_config.hpp"
#include "platform/windows/windows_platform.hpp"

namespace ivra::platform {

namespace win32 {

namespace {

// The first read offers this many bytes; a longer value is read again at the size it reports.
constexpr DWORD FIRST_READ_BYTES = 2048;

constexpr const wchar_t* RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring widen(std::string_view utf8) {
  return path_from_utf8(utf8).native();
}

// The start-up entry's value name: the product's name.
std::wstring run_value_name() {
  return widen(config::PRODUCT_NAME);
}

}  // namespace

IoError registry_error(LSTATUS status) {
  return IoError::from_win32(static_cast<DWORD>(status));
}

std::optional<std::string> registry_text(DWORD type, std::wstring_view data) {
  if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) return std::nullopt;
  while (!data.empty() && data.back() == L'\0') data.remove_suffix(1);
  std::wstring text(data);
  if (type == REG_MULTI_SZ) {
    for (wchar_t& c : text) {
      if (c == L'\0') c = L'\n';
    }
  }
  return path_to_utf8(Path(std::move(text)));
}

std::optional<std::string> read_registry_text(HKEY root, const wchar_t* subkey,
                                              const wchar_t* name) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  std::vector<BYTE> data(FIRST_READ_BYTES);
  DWORD type = 0;
  LSTATUS status = ERROR_MORE_DATA;
  while (status == ERROR_MORE_DATA) {
    DWORD size = static_cast<DWORD>(data.size());
    status = ::RegQueryValueExW(key, name, nullptr, &type, data.data(), &size);
    if (status == ERROR_MORE_DATA) {
      data.resize(size);
    } else if (status == ERROR_SUCCESS) {
      data.resize(size);
    }
  }
  ::RegCloseKey(key);
  if (status != ERROR_SUCCESS) return std::nullopt;
  // An odd byte count leaves its last byte out: no UTF-16 unit ends there.
  std::wstring units(data.size() / sizeof(wchar_t), L'\0');
  std::copy_n(data.data(), units.size() * sizeof(wchar_t), reinterpret_cast<BYTE*>(units.data()));
  return registry_text(type, units);
}

std::vector<Path> steam_candidates() {
  std::vector<Path> out;
  if (auto user = read_registry_text(HKEY_CURRENT_USER, L"Software\\Valve\\Steam", L"SteamPath")) {
    out.push_back(path_from_utf8(*user));
  }
  if (auto machine = read_registry_text(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Valve\\Steam",
                                        L"InstallPath")) {
    out.push_back(path_from_utf8(*machine));
  }
  out.emplace_back(L"C:\\Program Files (x86)\\Steam");
  return out;
}

std::wstring run_entry_value(const Path& program) {
  // Always in quotes, as the shell expects of a path with blanks; a file name holds no quote.
  return L"\"" + program.native() + L"\" --hidden";
}

}  // namespace win32

std::vector<Path> WindowsPlatform::steam_root_candidates() {
  return win32::steam_candidates();
}

tl::expected<bool, IoError> WindowsPlatform::start_at_login_enabled() {
  HKEY key = nullptr;
  LSTATUS status = ::RegOpenKeyExW(HKEY_CURRENT_USER, win32::RUN_KEY, 0, KEY_QUERY_VALUE, &key);
  if (status == ERROR_FILE_NOT_FOUND) return false;
  if (status != ERROR_SUCCESS) return tl::unexpected(win32::registry_error(status));
  const std::wstring name = win32::run_value_name();
  status = ::RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, nullptr);
  ::RegCloseKey(key);
  if (status == ERROR_FILE_NOT_FOUND) return false;
  if (status != ERROR_SUCCESS) return tl::unexpected(win32::registry_error(status));
  return true;
}

tl::expected<void, IoError> WindowsPlatform::set_start_at_login(bool on) {
  HKEY key = nullptr;
  const std::wstring name = win32::run_value_name();
  if (!on) {
    LSTATUS status = ::RegOpenKeyExW(HKEY_CURRENT_USER, win32::RUN_KEY, 0, KEY_SET_VALUE, &key);
    if (status == ERROR_FILE_NOT_FOUND) return {};
    if (status != ERROR_SUCCESS) return tl::unexpected(win32::registry_error(status));
    status = ::RegDeleteValueW(key, name.c_str());
    ::RegCloseKey(key);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
      return tl::unexpected(win32::registry_error(status));
    }
    return {};
  }
  auto program = executable_path();
  if (!program) return tl::unexpected(program.error());
  LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, win32::RUN_KEY, 0, nullptr, 0,
                                     KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return tl::unexpected(win32::registry_error(status));
  const std::wstring value = win32::run_entry_value(*program);
  status =
      ::RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
  if (status != ERROR_SUCCESS) return tl::unexpected(win32::registry_error(status));
  return {};
}

}  // namespace ivra::platform
