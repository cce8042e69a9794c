// The shell's side of the page bridge that needs no GTK: reading one call from the page,
// the capability of the window's page for the shell's own services, and the start switch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace ivra::shell {

// The page's own origin: the only one that may call, and the only place the view may navigate.
inline constexpr std::string_view PAGE_ORIGIN = "ivra://localhost/";

// One call of the page: {"id": n, "cmd": "...", "args": {...}}.
struct BridgeCall {
  std::int64_t id;
  std::string cmd;
  std::string args_text;  // compact JSON text of the args object
};

// A call that cannot be taken. `id` is set when the call can still be answered (a rejection
// with `text` as its JSON string); without it the message is dropped.
struct BridgeError {
  std::optional<std::int64_t> id;
  std::string text;
};

tl::expected<BridgeCall, BridgeError> parse_bridge_call(std::string_view text);

// "plugin:<service>|<command>" split in two; nothing for any other name.
struct PluginKey {
  std::string service;
  std::string command;
};
std::optional<PluginKey> plugin_key(std::string_view cmd);

// Whether the window's capability lets the page call this shell service command.
bool capability_allows(const PluginKey& key);
// The rejection text of a service command the capability does not allow.
std::string capability_refusal(std::string_view cmd);

// Whether any of the `argc` arguments equals `arg` byte for byte.
bool has_argument(int argc, const char* const* argv, std::string_view arg);

// Whether the process was started hidden: any argument, the program's own path included,
// equals "--hidden" byte for byte.
bool started_hidden(int argc, const char* const* argv);

}  // namespace ivra::shell
