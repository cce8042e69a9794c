/*
 * Formats log records as UTC lines and appends them to a file through the platform. The free
 * `write` copies the shared logger pointer under one mutex, then calls the logger, which does its
 * file work under a mutex of its own. The first lock is released before the second is taken, so a
 * slow disk does not hold up `install`.
 */
#include "core/log.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <system_error>

namespace ivra::log {

namespace {

std::shared_ptr<Logger>& global() {
  static std::shared_ptr<Logger> logger;
  return logger;
}
std::mutex& global_mutex() {
  static std::mutex m;
  return m;
}

void two(std::string& out, unsigned v) {
  out.push_back(static_cast<char>('0' + (v / 10) % 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

std::string_view level_text(Level level) {
  switch (level) {
    case Level::debug:
      return "DEBUG";
    case Level::info:
      return "INFO";
    case Level::warn:
      return "WARN";
    case Level::error:
      return "ERROR";
  }
  return "INFO";
}

}  // namespace

std::string format_line(std::int64_t unix_seconds, std::string_view target, Level level,
                        std::string_view message) {
  using namespace std::chrono;
  const sys_seconds t{seconds{unix_seconds}};
  // Rounding down, not towards zero, keeps the time of day from going negative before 1970: -1
  // falls on 1969-12-31 and leaves 23:59:59.
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{t - day};
  std::string out = "[";
  const int y = static_cast<int>(ymd.year());
  // The sign is handled apart so that the zeros pad only the digits: year -5 gives -0005.
  std::string year = std::to_string(y < 0 ? -y : y);
  while (year.size() < 4) year.insert(year.begin(), '0');
  if (y < 0) out.push_back('-');
  out += year;
  out.push_back('-');
  two(out, static_cast<unsigned>(ymd.month()));
  out.push_back('-');
  two(out, static_cast<unsigned>(ymd.day()));
  out += "][";
  two(out, static_cast<unsigned>(hms.hours().count()));
  out.push_back(':');
  two(out, static_cast<unsigned>(hms.minutes().count()));
  out.push_back(':');
  two(out, static_cast<unsigned>(hms.seconds().count()));
  out += "][";
  out += target;
  out += "][";
  out += level_text(level);
  out += "] ";
  out += message;
  out.push_back('\n');
  return out;
}

Logger::Logger(platform::Platform& platform, std::filesystem::path file,
               std::function<std::int64_t()> now, std::uint64_t limit)
    : platform_(platform), file_(std::move(file)), now_(std::move(now)), limit_(limit) {}

void Logger::write(Level level, std::string_view target, std::string_view message) {
  if (level == Level::debug) return;
  // The clock is read before the lock is taken, so lines from two threads can land slightly out of
  // time order.
  const std::string line = format_line(now_(), target, level, message);
  std::lock_guard lock(mutex_);
  // A line that cannot be written is lost: the log has nowhere to say so.
  (void)platform_.create_directories(file_.parent_path());
  std::error_code ec;
  const auto size = std::filesystem::file_size(file_, ec);
  // A missing file sets `ec` and skips the removal. With a limit of 5,000,000, a size of 4,999,950
  // and a 60-byte line make 5,000,010, so the old file goes first; a sum of exactly 5,000,000
  // still fits.
  if (!ec && size > 0 && size + line.size() > limit_) (void)platform_.remove(file_);
  auto out = platform_.open_file(file_, platform::File::Mode::append, {});
  if (out) (void)(*out)->write_all(line.data(), line.size());
}

void install(std::shared_ptr<Logger> logger) {
  std::lock_guard lock(global_mutex());
  global() = std::move(logger);
}

void write(Level level, std::string_view target, std::string_view message) {
  std::shared_ptr<Logger> logger;
  {
    // The copy keeps this logger alive if `install` replaces it during the write.
    std::lock_guard lock(global_mutex());
    logger = global();
  }
  if (logger) logger->write(level, target, message);
}

}  // namespace ivra::log
