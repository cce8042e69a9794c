// The command dispatcher: the page's commands by name, their arguments read from the JSON
// payload, the body run at once (sync) or as a task (async), and one answer per invoke.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "base/json.hpp"
#include "base/message.hpp"
#include "core/app.hpp"

namespace ivra {

// A rejection: a Message object, or a plain JSON string from the dispatcher itself.
struct Rejection {
  json::Json value;
  Rejection(const Message& message) : value(message_to_json_value(message)) {}  // NOLINT
  static Rejection text(std::string text) { return Rejection(json::Json(std::move(text)), 0); }

 private:
  Rejection(json::Json v, int) : value(std::move(v)) {}
};

// One answer: a resolution with the result's JSON text, or a rejection with a JSON value's text.
struct Answer {
  bool ok;
  std::string json_text;
};

using Responder = std::function<void(Answer)>;

// One command call as the shell hands it over.
struct Invoke {
  std::string command;
  std::string payload_text = "{}";  // JSON text of the arguments
  bool bytes_payload = false;       // the payload came as raw bytes instead of JSON
  Responder respond;
};

// Reads a command's payload arguments, with the dispatcher's rejection texts.
class Args {
 public:
  Args(std::string_view command, const json::Value* payload, bool bytes_payload)
      : command_(command), payload_(payload), bytes_(bytes_payload) {}

  tl::expected<std::string, Rejection> text(std::string_view key) const;
  tl::expected<std::uint32_t, Rejection> u32(std::string_view key) const;
  tl::expected<std::uint64_t, Rejection> u64(std::string_view key) const;
  // The raw member, for arguments with their own reader (the `patch` object).
  tl::expected<const json::Value*, Rejection> value(std::string_view key) const;
  // An argument error for `key` with the reader's own description.
  Rejection invalid(std::string_view key, const JsonError& error) const;

 private:
  std::string_view command_;
  const json::Value* payload_;
  bool bytes_;
};

using CommandResult = tl::expected<json::Json, Rejection>;
using CommandBody = std::function<CommandResult(AppState&, const Args&)>;

enum class CommandKind { sync, async };

struct CommandSpec {
  std::string name;
  CommandKind kind;
  CommandBody body;
};

class Dispatcher {
 public:
  void add(CommandSpec spec);
  const std::vector<CommandSpec>& commands() const { return commands_; }

  // True for a known name, after a sync command answered or an async task was started; false
  // (invoke untouched) for any other name.
  bool dispatch_command(AppState& state, Invoke& invoke) const;

  // The shell's refusal of a name the dispatcher does not know.
  static Answer not_found(std::string_view command);

 private:
  const CommandSpec* find(std::string_view name) const;
  std::vector<CommandSpec> commands_;
};

// Commands are registered by the module that owns their bodies.
void register_app_commands(Dispatcher& dispatcher);
// Every command of the program.
void register_all_commands(Dispatcher& dispatcher);

}  // namespace ivra
