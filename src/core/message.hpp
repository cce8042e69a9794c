// The one error and outcome record of the core. Every operation returns its result or a
// Message; the page turns the code and args into the user's language.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "platform/platform.hpp"

namespace ivra {

using Path = std::filesystem::path;
using platform::IoError;

enum class Code {
  already_asleep,
  already_installed,
  archive_drive_full,
  archive_drive_offline,
  archive_incomplete,
  archived_but_not_removed,
  avatar_too_big,
  avatar_unsupported,
  awake_but_archive_kept,
  busy,
  cancelled,
  file_changed,
  file_damaged,
  folder_inside_steam,
  folder_missing,
  folder_not_writable,
  game_changed,
  game_folder_missing,
  game_incomplete,
  game_running,
  game_update_pending,
  history_unavailable,
  install_folder_exists,
  internal,
  library_full,
  library_offline,
  library_unknown,
  link_unsupported,
  manifest_not_found,
  manifest_not_restored,
  no_archive_drive,
  read_failed,
  recovered_sleep_archiving,
  recovered_sleep_finished,
  recovered_sleep_kept,
  recovered_wake_finished,
  recovered_wake_restoring,
  recovery_archive_offline,
  recovery_close_steam,
  recovery_library_offline,
  recovery_manifest_missing,
  remove_failed,
  restore_mismatch,
  restore_missing,
  restore_unexpected,
  restore_unreadable,
  steam_not_installed,
  steam_start_failed,
  uninstaller_missing,
  unsafe_path,
  verify_mismatch,
  verify_missing,
  verify_unexpected,
  verify_unreadable,
  write_failed,
};

inline constexpr std::size_t code_count = 55;

std::string_view code_name(Code code);
// All codes in table order (for tests and the page's text tables).
const std::vector<Code>& all_codes();

// An error of the JSON reader: line 0 means the error has no position.
struct JsonError {
  std::string message;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
};

// The text of an I/O error: the system's message and " (os error N)", or the error's own text.
std::string io_error_text(const IoError& error);
// "{} at line {} column {}", or the message alone without a position.
std::string json_error_text(const JsonError& error);
// A path's display text: UTF-8, each invalid sequence replaced by U+FFFD.
std::string path_text(const Path& path);
// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

class Message {
 public:
  using Args = std::map<std::string, std::string, std::less<>>;

  explicit Message(Code code) : code_(code) {}

  Code code() const { return code_; }
  std::string_view code_name() const { return ivra::code_name(code_); }
  const Args& args() const { return args_; }
  const std::string* arg(std::string_view key) const;

  // Builders: each sets one entry (replacing a present key) and gives the Message back.
  Message with_arg(std::string key, std::string_view text) &&;
  Message with_detail_text(std::string key, std::string text) &&;
  Message with_detail(std::string key, const Path& path) &&;
  Message with_u64_arg(std::string key, std::uint64_t value) &&;
  Message with_io_error(const IoError& error) &&;
  Message with_json_error(const JsonError& error) &&;
  Message with_db_error(std::string db_text) &&;
  Message with_detail_error(std::string shell_text) &&;
  Message with_opener_error(std::string opener_text) &&;

  bool operator==(const Message&) const = default;

 private:
  Code code_;
  Args args_;
};

// `write_failed` with `path` and `detail`.
Message write_failed_error(const Path& path, const IoError& error);
// A Message of the given code with `path` and `detail`.
Message path_io_error(Code code, const Path& path, const IoError& error);

// Display text: code, or code(key=value, key=value).
std::string message_display(const Message& message);
inline std::string message_display_ref(const Message& message) {
  return message_display(message);
}
// Debug text: Message { code: "busy", args: {} }.
std::string message_debug(const Message& message);
// The compact JSON form {"code":...,"args":{...}}.
std::string message_to_json_text(const Message& message);
nlohmann::ordered_json message_to_json_value(const Message& message);
// Writes `messages` as the array member `key` of an object being written.
void write_message_list(nlohmann::ordered_json& object, std::string_view key,
                        const std::vector<Message>& messages);

template <class T>
using Result = tl::expected<T, Message>;
using Status = tl::expected<void, Message>;

inline tl::unexpected<Message> fail(Message message) {
  return tl::unexpected(std::move(message));
}
inline tl::unexpected<Message> fail(Code code) {
  return tl::unexpected(Message(code));
}

}  // namespace ivra
