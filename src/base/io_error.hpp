// An operating-system error as the platform reports it and a Message carries it.
#pragma once

#include <string>
#include <system_error>
#include <utility>

namespace ivra {

// An operating-system error, or an error with only a text (no OS code).
struct IoError {
  std::error_code code;  // empty when the error has no OS code
  std::string text;      // used when `code` is empty

  // An errno value: the C library's numbers, whose texts generic_category gives on every
  // system (on Windows system_category means Win32 codes, another numbering).
  static IoError from_errno(int err) {
    return IoError{std::error_code(err, std::generic_category()), {}};
  }
  // A Win32 error code (GetLastError), whose texts system_category gives on Windows.
  static IoError from_win32(unsigned long code) {
    return IoError{std::error_code(static_cast<int>(code), std::system_category()), {}};
  }
  static IoError from_code(std::error_code ec) { return IoError{ec, {}}; }
  static IoError other(std::string text) { return IoError{{}, std::move(text)}; }
};

}  // namespace ivra
