// What the system itself says, where the tests' expectations depend on it: the texts of its
// error codes and the precision of its file times.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/message.hpp"

namespace ivra::test {

// The error of opening a file that is not there, as io_error_text shows it.
inline std::string missing_file_text() {
#ifdef _WIN32
  return io_error_text(IoError::from_win32(2));  // ERROR_FILE_NOT_FOUND
#else
  return "No such file or directory (os error 2)";
#endif
}

// A last-write time as the file system keeps it: to the nanosecond on Linux, in steps of
// 100 ns on Windows.
inline std::int64_t stored_mtime(std::int64_t nanos) {
#ifdef _WIN32
  return nanos - ((nanos % 100) + 100) % 100;
#else
  return nanos;
#endif
}
inline std::optional<std::int64_t> stored_mtime(std::optional<std::int64_t> nanos) {
  if (!nanos) return nanos;
  return stored_mtime(*nanos);
}

}  // namespace ivra::test
