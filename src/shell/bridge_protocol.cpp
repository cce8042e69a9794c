#include "shell/bridge_protocol.hpp"

#include <array>

#include <nlohmann/json.hpp>

namespace ivra::shell {

namespace {

using Json = nlohmann::ordered_json;

// The largest integer a page number holds exactly.
constexpr std::int64_t max_call_id = (std::int64_t{1} << 53) - 1;

struct Allowed {
  std::string_view service;
  std::string_view commands;  // blank-separated
};

// The capability of the window `main`: which shell service commands the page may call.
constexpr std::array<Allowed, 14> capability{{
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

}  // namespace

tl::expected<BridgeCall, BridgeError> parse_bridge_call(std::string_view text) {
  const Json message = Json::parse(text, nullptr, false);
  if (message.is_discarded()) return tl::unexpected(BridgeError{std::nullopt, "not JSON"});
  if (!message.is_object()) {
    return tl::unexpected(BridgeError{std::nullopt, "the call is not a JSON object"});
  }
  const auto id_it = message.find("id");
  if (id_it == message.end() || !id_it->is_number_integer()) {
    return tl::unexpected(BridgeError{std::nullopt, "the call has no integer id"});
  }
  const std::int64_t id =
      id_it->is_number_unsigned() && id_it->get<std::uint64_t>() > std::uint64_t(max_call_id)
          ? 0
          : id_it->get<std::int64_t>();
  if (id < 1 || id > max_call_id) {
    return tl::unexpected(BridgeError{std::nullopt, "the call's id is out of range"});
  }
  const auto cmd_it = message.find("cmd");
  if (cmd_it == message.end() || !cmd_it->is_string()) {
    return tl::unexpected(BridgeError{id, "invalid IPC call: the command name is missing"});
  }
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

std::optional<PluginKey> plugin_key(std::string_view cmd) {
  constexpr std::string_view prefix = "plugin:";
  if (!cmd.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = cmd.substr(prefix.size());
  const std::size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  return PluginKey{std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1))};
}

bool capability_allows(const PluginKey& key) {
  for (const auto& entry : capability) {
    if (entry.service == key.service) return word_in(entry.commands, key.command);
  }
  return false;
}

std::string capability_refusal(std::string_view cmd) {
  return std::string(cmd) + " not allowed: the window's capability does not grant it";
}

bool started_hidden(int argc, const char* const* argv) {
  for (int i = 0; i < argc; ++i) {
    if (argv[i] != nullptr && std::string_view(argv[i]) == "--hidden") return true;
  }
  return false;
}

}  // namespace ivra::shell
