/*
 * Builds error messages, each a code plus named text arguments, and renders them for people, for
 * debugging and as JSON. The with_ methods consume a temporary Message and hand it on, so calls
 * chain; operating-system and JSON errors are first flattened to text and stored under "detail".
 * Every rendering takes the code's name from one table indexed by the enum value and then walks
 * the arguments. The JSON object form is the base for both the compact text and the message lists.
 */
#include "base/message.hpp"

#include <array>

#include "base/json.hpp"

namespace ivra {

namespace {

// The list file is expanded with each code turned into a string. Names are looked up by position,
// so the Code enum must follow the same order.
constexpr std::array<std::string_view, CODE_COUNT> CODE_NAMES = {
#define IVRA_MESSAGE_CODE(name) #name,
#include "base/message_codes.def"
#undef IVRA_MESSAGE_CODE
};

// Debug-form quoting: escapes the quotation mark, the backslash and control characters.
void append_debug_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          static constexpr char hex_digits[] = "0123456789abcdef";
          out += "\\u{";
          auto v = static_cast<unsigned char>(c);
          if (v >= 0x10) out.push_back(hex_digits[v >> 4]);
          out.push_back(hex_digits[v & 0xf]);
          out.push_back('}');
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

}  // namespace

// The index is not checked, so `code` must be one of the listed values.
std::string_view code_name(Code code) {
  return CODE_NAMES[static_cast<std::size_t>(code)];
}

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<Code>& all_codes() {
  static const std::vector<Code> codes = [] {
    std::vector<Code> v;
    for (std::size_t i = 0; i < CODE_COUNT; ++i) v.push_back(static_cast<Code>(i));
    return v;
  }();
  return codes;
}

std::string io_error_text(const IoError& error) {
  // An error code converts to true only when its value is not zero; otherwise the error's own text
  // is used. Trailing white space is trimmed so that the number follows directly, as in "No such
  // file or directory (os error 2)".
  if (error.code) {
    std::string text = error.code.message();
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' ||
                             text.back() == '\t')) {
      text.pop_back();
    }
    return text + " (os error " + std::to_string(error.code.value()) + ")";
  }
  return error.text;
}

std::string json_error_text(const JsonError& error) {
  if (error.line == 0) return error.message;
  return error.message + " at line " + std::to_string(error.line) + " column " +
         std::to_string(error.column);
}

// The pointer leads into this message's own arguments, so it must not outlive the message. A
// missing key gives nullptr.
const std::string* Message::arg(std::string_view key) const {
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &it->second;
}

// Callable only on an rvalue, so a named Message needs std::move. Setting a key again replaces its
// earlier text.
Message Message::with_arg(std::string key, std::string_view text) && {
  args_.insert_or_assign(std::move(key), std::string(text));
  return std::move(*this);
}

Message Message::with_detail_text(std::string key, std::string text) && {
  args_.insert_or_assign(std::move(key), std::move(text));
  return std::move(*this);
}

Message Message::with_detail(std::string key, const Path& path) && {
  args_.insert_or_assign(std::move(key), path_text(path));
  return std::move(*this);
}

Message Message::with_u64_arg(std::string key, std::uint64_t value) && {
  args_.insert_or_assign(std::move(key), std::to_string(value));
  return std::move(*this);
}

// This and the other error helpers below write the same "detail" key, so when two are chained the
// last one wins.
Message Message::with_io_error(const IoError& error) && {
  return std::move(*this).with_detail_text("detail", io_error_text(error));
}

Message Message::with_json_error(const JsonError& error) && {
  return std::move(*this).with_detail_text("detail", json_error_text(error));
}

Message Message::with_db_error(std::string db_text) && {
  return std::move(*this).with_detail_text("detail", std::move(db_text));
}

Message Message::with_detail_error(std::string shell_text) && {
  return std::move(*this).with_detail_text("detail", std::move(shell_text));
}

Message Message::with_opener_error(std::string opener_text) && {
  return std::move(*this).with_detail_text("detail", std::move(opener_text));
}

Message write_failed_error(const Path& path, const IoError& error) {
  return path_io_error(Code::write_failed, path, error);
}

Message path_io_error(Code code, const Path& path, const IoError& error) {
  return Message(code).with_detail("path", path).with_io_error(error);
}

// Values are written unescaped, so one holding ", " or "=" cannot be split back out; this form is
// for reading, not parsing. Without arguments only the bare code name is returned, with no
// parentheses.
std::string message_display(const Message& message) {
  std::string out(message.code_name());
  if (message.args().empty()) return out;
  out.push_back('(');
  bool first = true;
  for (const auto& [key, value] : message.args()) {
    if (!first) out += ", ";
    first = false;
    out += key;
    out.push_back('=');
    out += value;
  }
  out.push_back(')');
  return out;
}

// Unlike message_display, keys and values are quoted and escaped, and empty arguments still show
// as {}.
std::string message_debug(const Message& message) {
  std::string out = "Message { code: ";
  append_debug_quoted(out, message.code_name());
  out += ", args: {";
  bool first = true;
  for (const auto& [key, value] : message.args()) {
    out += first ? "" : ", ";
    first = false;
    append_debug_quoted(out, key);
    out += ": ";
    append_debug_quoted(out, value);
  }
  out += "} }";
  return out;
}

nlohmann::ordered_json message_to_json_value(const Message& message) {
  // Starting from an explicit object makes a message without arguments carry {} instead of null.
  nlohmann::ordered_json args = nlohmann::ordered_json::object();
  for (const auto& [key, value] : message.args()) args[key] = value;
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["code"] = std::string(message.code_name());
  out["args"] = std::move(args);
  return out;
}

std::string message_to_json_text(const Message& message) {
  return json::compact(message_to_json_value(message));
}

void write_message_list(nlohmann::ordered_json& object, std::string_view key,
                        const std::vector<Message>& messages) {
  // An explicit array makes an empty list write as [] instead of null. An existing member under
  // `key` is replaced.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& m : messages) list.push_back(message_to_json_value(m));
  object[std::string(key)] = std::move(list);
}

}  // namespace ivra
