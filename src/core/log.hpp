// The program's log: one file, ivra.log, info and above, UTC lines, and a size limit past which
// the file is deleted and begun again. Safe to call from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace ivra::log {

inline constexpr std::string_view TARGET_LIB = "ivra_lib";
inline constexpr std::string_view TARGET_PREFERENCES = "ivra_lib::preferences";
inline constexpr std::uint64_t MAX_FILE_SIZE = 5'000'000;
inline constexpr std::string_view FILE_NAME = "ivra.log";

enum class Level { debug, info, warn, error };

// "[2026-03-01][09:15:02][ivra_lib][INFO] message" followed by a line break.
std::string format_line(std::int64_t unix_seconds, std::string_view target, Level level,
                        std::string_view message);

class Logger {
 public:
  // `now` gives the system clock in Unix seconds; the file is written through `platform`, which
  // outlives the logger.
  Logger(platform::Platform& platform, std::filesystem::path file,
         std::function<std::int64_t()> now, std::uint64_t limit = MAX_FILE_SIZE);
  void write(Level level, std::string_view target, std::string_view message);
  const std::filesystem::path& file() const { return file_; }

 private:
  std::mutex mutex_;
  platform::Platform& platform_;
  std::filesystem::path file_;
  std::function<std::int64_t()> now_;
  std::uint64_t limit_;
};

// The process-wide logger; records written before `install` are dropped.
void install(std::shared_ptr<Logger> logger);
void write(Level level, std::string_view target, std::string_view message);
inline void info(std::string_view target, std::string_view message) {
  write(Level::info, target, message);
}
inline void warn(std::string_view target, std::string_view message) {
  write(Level::warn, target, message);
}
inline void error(std::string_view target, std::string_view message) {
  write(Level::error, target, message);
}

}  // namespace ivra::log
