/*
 * Reads a page call from JSON text into an id, a command name and argument text, and decides from
 * a fixed table which service commands are granted. `parse_bridge_call` checks the id first, so
 * that later errors can carry it and be answered. A command name then goes through `plugin_key`,
 * whose two halves `capability_allows` looks up in the table. The functions share no changing
 * state, so they need no locking among themselves.
 */
#include "shell/bridge_protocol.hpp"

#include <array>
#include <optional>

#include <nlohmann/json.hpp>

namespace ivra::shell {

namespace {

using Json = nlohmann::ordered_json;

// The largest integer a page number holds exactly.
constexpr std::int64_t MAX_CALL_ID = (std::int64_t{1} << 53) - 1;

// Exactly one blank belongs between two commands. A list written over several literals needs it at
// the end of each line but the last, or the names on either side would fuse into one; two blanks
// in a row would form an empty word that an empty command name matches.
struct Allowed {
  std::string_view service;
  std::string_view commands;  // blank-separated
};

// The capability of the window `main`: which shell service commands the page may call. The
// names are the page's wire names, the ones its desktop library's calls carry, kept as that
// library spells them: the bridge serves only a few of them, and a granted command it does not
// serve is answered as not found rather than refused.
constexpr std::array<Allowed, 14> CAPABILITY{{
    {"app",
     "bundle_type identifier name register_listener remove_listener supports_multiple_windows "
     "version shell_version"},
    {"event", "emit emit_to listen unlisten"},
    {"image", "from_bytes from_path new rgba size"},
    {"menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove "
     "remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
     "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
    {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    {"resources", "close"},
    {"tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template "
     "set_menu set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
    {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
    {"window",
     "activity_name available_monitors current_monitor cursor_position get_all_windows "
     "inner_position inner_size internal_toggle_maximize is_always_on_top is_closable "
     "is_decorated is_enabled is_focused is_fullscreen is_maximizable is_maximized "
     "is_minimizable is_minimized is_resizable is_visible monitor_from_point outer_position "
     "outer_size primary_monitor scale_factor scene_identifier theme title"},
    {"dialog", "message open"},
    {"notification",
     "batch cancel check_permissions create_channel delete_channel get_active get_pending "
     "is_permission_granted list_channels notify permission_state register_action_types "
     "register_listener remove_active remove_listener request_permission show"},
    {"opener", "open_url reveal_item_in_dir"},
    {"process", "restart"},
    {"updater", "check download install download_and_install"},
}};

// Compares whole words, never parts: in "check download install", the word "down" is held against
// "check", "download" and "install" in turn and is not found.
bool word_in(std::string_view words, std::string_view word) {
  std::size_t start = 0;
  while (start < words.size()) {
    std::size_t end = words.find(' ', start);
    if (end == std::string_view::npos) end = words.size();
    if (words.substr(start, end - start) == word) return true;
    start = end + 1;
  }
  return false;
}

// Reads four hex digits in either case, each shifting the earlier ones up by four bits, so "d83D"
// gives 0xD83D. Text that ends too early or holds another character gives nothing.
std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    value <<= 4;
    if (c >= '0' && c <= '9') {
      value |= unsigned(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value |= unsigned(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      value |= unsigned(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return value;
}

// In UTF-16 a high surrogate directly followed by a low one stands for a single character; either
// of them without the other is lone.
bool is_high(unsigned u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low(unsigned u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// The text with every \u escape of a lone UTF-16 surrogate written as \ufffd, or nothing when
// it has none. JSON.stringify writes a string's lone surrogate that way, and the reader refuses it.
std::optional<std::string> without_lone_surrogates(std::string_view text) {
  std::string out;
  bool changed = false;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i++];
      continue;
    }
    const auto unit = text[i + 1] == 'u' ? hex4(text, i + 2) : std::nullopt;
    if (!unit || !(is_high(*unit) || is_low(*unit))) {
      out.append(text.substr(i, 2));  // any other escape, "\\" included, stays as it is
      i += 2;
      continue;
    }
    if (is_high(*unit) && i + 12 <= text.size() && text[i + 6] == '\\' && text[i + 7] == 'u') {
      if (const auto next = hex4(text, i + 8); next && is_low(*next)) {
        out.append(text.substr(i, 12));
        i += 12;
        continue;
      }
    }
    out += "\\ufffd";
    changed = true;
    i += 6;
  }
  // Returning nothing for unchanged text also ends the recursion in `parse_bridge_call`: repaired
  // text has no lone surrogate left, so a second failure to parse is reported as not JSON.
  if (!changed) return std::nullopt;
  return out;
}

}  // namespace

tl::expected<BridgeCall, BridgeError> parse_bridge_call(std::string_view text) {
  // With the last argument false, the parser reports bad input as a discarded value instead of
  // throwing.
  const Json message = Json::parse(text, nullptr, false);
  if (message.is_discarded()) {
    // A call that is JSON but for a lone surrogate is still answered: its id can be read.
    const auto repaired = without_lone_surrogates(text);
    if (!repaired) return tl::unexpected(BridgeError{std::nullopt, "not JSON"});
    // The repaired text serves only to find the id and the command for the error. The call is
    // refused even when this parse succeeds, so altered arguments never reach a handler.
    auto call = parse_bridge_call(*repaired);
    if (!call) return call;
    return tl::unexpected(BridgeError{
        call->id, "invalid IPC call: the arguments of " + call->cmd +
                      " hold text with a lone UTF-16 surrogate, which is not valid Unicode"});
  }
  if (!message.is_object()) {
    return tl::unexpected(BridgeError{std::nullopt, "the call is not a JSON object"});
  }
  const auto id_it = message.find("id");
  // A number written with a fraction or exponent, such as 1.0, is read as floating point and
  // refused here.
  if (id_it == message.end() || !id_it->is_number_integer()) {
    return tl::unexpected(BridgeError{std::nullopt, "the call has no integer id"});
  }
  // An unsigned value above the limit is turned into 0 before any signed conversion could change
  // its meaning, and the range check below refuses it: 9007199254740991 passes, 9007199254740992
  // becomes 0.
  const std::int64_t id =
      id_it->is_number_unsigned() && id_it->get<std::uint64_t>() > std::uint64_t(MAX_CALL_ID)
          ? 0
          : id_it->get<std::int64_t>();
  if (id < 1 || id > MAX_CALL_ID) {
    return tl::unexpected(BridgeError{std::nullopt, "the call's id is out of range"});
  }
  const auto cmd_it = message.find("cmd");
  if (cmd_it == message.end() || !cmd_it->is_string()) {
    return tl::unexpected(BridgeError{id, "invalid IPC call: the command name is missing"});
  }
  // A call without "args" keeps the empty object as its arguments. An "args" of null is present
  // but not an object, so it is refused.
  BridgeCall call{id, cmd_it->get<std::string>(), "{}"};
  const auto args_it = message.find("args");
  if (args_it != message.end()) {
    if (!args_it->is_object()) {
      return tl::unexpected(BridgeError{
          id, "invalid IPC call: the arguments of " + call.cmd + " are not a JSON object"});
    }
    call.args_text = args_it->dump();
  }
  return call;
}

// The first bar splits the name: "plugin:dialog|open" gives "dialog" and "open", and any further
// bar stays in the command.
std::optional<PluginKey> plugin_key(std::string_view cmd) {
  constexpr std::string_view PLUGIN_PREFIX = "plugin:";
  if (!cmd.starts_with(PLUGIN_PREFIX)) return std::nullopt;
  const std::string_view rest = cmd.substr(PLUGIN_PREFIX.size());
  const std::size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  return PluginKey{std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1))};
}

// The first entry with the service's name decides, so a service must have a single entry in the
// table. A service without one is refused.
bool capability_allows(const PluginKey& key) {
  for (const auto& entry : CAPABILITY) {
    if (entry.service == key.service) return word_in(entry.commands, key.command);
  }
  return false;
}

std::string capability_refusal(std::string_view cmd) {
  return std::string(cmd) + " not allowed: the window's capability does not grant it";
}

bool has_argument(int argc, const char* const* argv, std::string_view arg) {
  for (int i = 0; i < argc; ++i) {
    // The null test must come first, since a string view cannot be built from a null pointer.
    if (argv[i] != nullptr && std::string_view(argv[i]) == arg) return true;
  }
  return false;
}

bool started_hidden(int argc, const char* const* argv) {
  return has_argument(argc, argv, "--hidden");
}

}  // namespace ivra::shell
