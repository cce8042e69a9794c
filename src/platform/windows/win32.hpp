// What the Windows files of the platform share: the system header and the conversions between
// its handles, times and errors and the platform's own.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/platform.hpp"

namespace ivra::platform::win32 {

inline IoError last_error() {
  return IoError::from_win32(::GetLastError());
}

// FILETIME counts 100 ns from 1601-01-01; the platform counts nanoseconds from 1970-01-01.
constexpr std::int64_t FILETIME_UNIX_EPOCH = 116'444'736'000'000'000;

inline std::int64_t unix_nanos(const FILETIME& t) {
  const auto ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  return (ticks - FILETIME_UNIX_EPOCH) * 100;
}

inline FILETIME filetime(std::int64_t unix_nanos) {
  std::int64_t ticks = unix_nanos / 100;
  if (unix_nanos % 100 < 0) --ticks;  // rounded down, as the nanoseconds are
  const auto value = static_cast<std::uint64_t>(ticks + FILETIME_UNIX_EPOCH);
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
  t.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return t;
}

// Every file is opened sharing all access, deletion included, so that a save can replace a file
// that another handle is reading (a rename over a file opened without FILE_SHARE_DELETE fails).
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens an entry itself (a link is not followed; a folder opens too) to read its metadata or,
// with FILE_WRITE_ATTRIBUTES, to set its times.
inline HANDLE open_entry(const Path& path, DWORD access) {
  return ::CreateFileW(path.c_str(), access, SHARE_ALL, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace ivra::platform::win32
