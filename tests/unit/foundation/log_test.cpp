/*
 * Checks the text of a log line, the size limit of the log file and the dropping of debug records.
 * format_line is tested directly, while the Logger tests write real files in a temporary folder
 * with a clock fixed at 0, so the bytes on disk can be predicted.
 */
#include "core/log.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace ivra::log {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

TEST(Log, LineFormatInUtc) {
  EXPECT_EQ(format_line(1772356502, TARGET_LIB, Level::info, "Ivra 0.1.0-beta.8 starting"),
            "[2026-03-01][09:15:02][ivra_lib][INFO] Ivra 0.1.0-beta.8 starting\n");
  EXPECT_EQ(format_line(0, TARGET_PREFERENCES, Level::warn, "x"),
            "[1970-01-01][00:00:00][ivra_lib::preferences][WARN] x\n");
  EXPECT_EQ(format_line(951782400, TARGET_LIB, Level::error, "leap"),
            "[2000-02-29][00:00:00][ivra_lib][ERROR] leap\n");
}

// A message whose whole line (prefix and line break included) has exactly `size` bytes.
std::string message_for_line_size(std::size_t size) {
  // The prefix and line break take 40 bytes here, so a size of 50 gives ten x's. A size below 40
  // would wrap around, the subtraction being unsigned.
  const std::size_t prefix = format_line(0, TARGET_LIB, Level::info, "").size();
  return std::string(size - prefix, 'x');
}

TEST(Log, SizeLimitDeletesAndBeginsAgain) {
  struct Case {
    const char* name;
    std::size_t existing;
    std::size_t line;
    bool rotated;
  };
  // The limit itself is still allowed: 4,999,950 + 50 = 5,000,000 appends, while 4,999,951 + 50 =
  // 5,000,001 starts over.
  const Case cases[] = {
      {"lands exactly on the limit", 4'999'950, 50, false},
      {"one byte past the limit", 4'999'951, 50, true},
      {"well past the limit", 4'999'990, 60, true},
      {"an empty file never rotates", 0, 60, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto file = dir / "logs/ivra.log";
    // With nothing existing, the logger has to create both the folder and the file.
    if (c.existing > 0) write_file(file, std::string(c.existing, 'o'));
    Logger logger(platform::system_platform(), file, [] { return std::int64_t{0}; });
    logger.write(Level::info, TARGET_LIB, message_for_line_size(c.line));
    EXPECT_EQ(std::filesystem::file_size(file), c.rotated ? c.line : c.existing + c.line) << c.name;
  }
}

TEST(Log, DebugRecordsAreDropped) {
  TempDir dir;
  Logger logger(platform::system_platform(), dir / "ivra.log", [] { return std::int64_t{0}; });
  logger.write(Level::debug, TARGET_LIB, "noise");
  logger.write(Level::info, TARGET_LIB, "kept");
  EXPECT_EQ(read_file(dir / "ivra.log"), "[1970-01-01][00:00:00][ivra_lib][INFO] kept\n");
}

}  // namespace
}  // namespace ivra::log
