// The one error and outcome record of the program. Every operation returns its result or a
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

#include "base/io_error.hpp"
#include "base/path_utf8.hpp"
#include "base/utf8.hpp"

namespace ivra {

// The codes and their count come from one list, message_codes.def.
// clang-format off
enum class Code {
#define IVRA_MESSAGE_CODE(name) name,
#include "base/message_codes.def"
#undef IVRA_MESSAGE_CODE
};

inline constexpr std::size_t CODE_COUNT = 0
#define IVRA_MESSAGE_CODE(name) + 1
#include "base/message_codes.def"
#undef IVRA_MESSAGE_CODE
;
// clang-format on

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
