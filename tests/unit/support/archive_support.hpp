// Helpers of the archive tests: files with chosen times and sizes, running outside tools.
#pragma once

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.hpp"
#include "support/temp_dir.hpp"

namespace ivra::test {

inline void set_mtime_nanos(const std::filesystem::path& path, std::int64_t nanos) {
  (void)platform::set_modified_unix_nanos(path, nanos);
}

// A file of `size` bytes that takes no disk space (a hole).
inline void make_sparse_file(const std::filesystem::path& path, std::uint64_t size) {
  write_file(path, "");
  std::error_code ec;
  std::filesystem::resize_file(path, size, ec);
}

// Bytes that no compressor shrinks, the same for the same seed.
inline std::string noise(std::size_t size, std::uint64_t seed) {
  std::string out(size, '\0');
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (auto& c : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x >> 56);
  }
  return out;
}

struct CommandResult {
  int status = -1;
  std::string output;  // standard output (standard error joined when asked)
};

// Runs a shell command; `sh -c` quoting is the caller's.
inline CommandResult run_command(const std::string& command) {
  CommandResult r;
#ifdef _WIN32
  FILE* pipe = ::_popen(command.c_str(), "rb");
#else
  FILE* pipe = ::popen(command.c_str(), "r");
#endif
  if (pipe == nullptr) return r;
  std::array<char, 65536> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    r.output.append(buffer.data(), n);
  }
#ifdef _WIN32
  r.status = ::_pclose(pipe);
#else
  int status = ::pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  return r;
}

inline std::string shell_quote(const std::filesystem::path& path) {
  std::string out = "'";
  for (char c : path.string()) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

inline std::span<const std::byte> bytes_of(std::string_view s) {
  return std::as_bytes(std::span<const char>(s.data(), s.size()));
}

// A header block built field by field from the table of the format, independently of the
// writer: text at offsets, every other byte zero, then the checksum.
struct ExpectedHeader {
  std::string bytes = std::string(512, '\0');
  ExpectedHeader& at(std::size_t offset, std::string_view text) {
    bytes.replace(offset, text.size(), text);
    return *this;
  }
  std::string finish() {
    unsigned sum = 0;
    for (std::size_t i = 0; i < 512; ++i) {
      sum += (i >= 148 && i < 156) ? 0x20u : static_cast<unsigned char>(bytes[i]);
    }
    char digits[8];
    std::snprintf(digits, sizeof digits, "%07o", sum);
    bytes.replace(148, 7, digits);
    bytes[155] = '\0';
    return bytes;
  }
};

// The writer's three headers, from the table; numeric fields are given as written.
inline std::string gnu_header(std::string_view name, std::string_view mode, std::string_view size,
                              std::string_view mtime, char type) {
  ExpectedHeader h;
  h.at(0, name.substr(0, 100)).at(100, mode).at(124, size).at(136, mtime);
  h.at(156, std::string(1, type)).at(257, "ustar ").at(263, " ");
  return h.finish();
}
inline std::string dir_header(std::string_view name) {
  return gnu_header(name, "0000755", "00000000000", "00000000000", '5');
}
inline std::string file_header(std::string_view name, std::string_view size,
                               std::string_view mtime) {
  return gnu_header(name, "0000644", size, mtime, '0');
}
inline std::string long_name_entry(std::string_view name, std::string_view size) {
  ExpectedHeader h;
  h.at(0, "././@LongLink").at(100, "0000644").at(108, "0000000").at(116, "0000000");
  h.at(124, size).at(136, "00000000000").at(156, "L").at(257, "ustar ").at(263, " ");
  std::string data(name);
  data.push_back('\0');
  data.resize((data.size() + 511) / 512 * 512, '\0');
  return h.finish() + data;
}

}  // namespace ivra::test
