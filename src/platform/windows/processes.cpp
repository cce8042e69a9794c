// The process list from a Toolhelp snapshot, with image paths read per process, and detached
// starts through CreateProcessW.

// windows.h first: the headers below build on it.
#include "platform/windows/windows_platform.hpp"

#include <tlhelp32.h>

#include <string>
#include <vector>

#include "base/path_utf8.hpp"

namespace ivra::platform {

namespace {

std::optional<Path> image_path(DWORD pid) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return std::nullopt;
  std::wstring buffer(MAX_PATH, L'\0');
  std::optional<Path> out;
  while (true) {
    DWORD size = static_cast<DWORD>(buffer.size());
    if (::QueryFullProcessImageNameW(process, 0, buffer.data(), &size)) {
      buffer.resize(size);
      out = Path(std::move(buffer));
      break;
    }
    // Paths may exceed MAX_PATH where long paths are enabled; the system's limit is 32767.
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || buffer.size() >= 32768) break;
    buffer.resize(buffer.size() * 2);
  }
  ::CloseHandle(process);
  return out;
}

}  // namespace

namespace win32 {

std::wstring command_line_argument(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(argument);
  }
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

}  // namespace win32

std::vector<ProcessEntry> WindowsPlatform::list_processes(bool with_paths) {
  std::vector<ProcessEntry> out;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return out;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry)) {
    ProcessEntry process;
    process.name = path_to_utf8(Path(entry.szExeFile));
    // Windows keeps no readable working folder of another process: the image path alone tells
    // where a game runs from.
    if (with_paths) process.exe = image_path(entry.th32ProcessID);
    out.push_back(std::move(process));
  }
  ::CloseHandle(snapshot);
  return out;
}

tl::expected<void, IoError> WindowsPlatform::spawn_detached(const Path& program,
                                                            const std::vector<std::string>& args) {
  std::wstring command_line = win32::command_line_argument(program.native());
  for (const std::string& arg : args) {
    command_line += L' ';
    command_line += win32::command_line_argument(path_from_utf8(arg).native());
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // No console of ours, no handle of ours inherited, our environment and working folder; the
  // new process is not waited for and nothing of it is kept.
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup,
                        &info)) {
    return tl::unexpected(IoError::from_win32(::GetLastError()));
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return {};
}

}  // namespace ivra::platform
