// ivra-bridge-test: the desktop shell serving a small test page instead of the product's, with
// extra commands that let end-to-end tests drive the bridge, the events, Busy, the asset scope
// and the close policy. Built only with the tests.
#include <cstdlib>

#include "ivra_config.hpp"
#include "shell/shell.hpp"

namespace {

using ivra::AppState;
using ivra::Args;
using ivra::CommandKind;
using ivra::CommandResult;
using ivra::Rejection;

tl::expected<bool, Rejection> bool_arg(const Args& args, std::string_view key) {
  auto value = args.value(key);
  if (!value) return tl::unexpected(value.error());
  auto read = ivra::json::read_bool(**value);
  if (!read) return tl::unexpected(args.invalid(key, read.error()));
  return *read;
}

// IVRA_TEST_UPDATE_SERVER (a http://127.0.0.1 manifest URL) and IVRA_TEST_UPDATE_PUBKEY point
// the updater at a test server; IVRA_TEST_UPDATE_TARGET, if set, is the file an installation
// replaces instead of the program's own.
void use_test_updater(ivra::shell::Shell& shell) {
  const char* server = std::getenv("IVRA_TEST_UPDATE_SERVER");
  const char* pubkey = std::getenv("IVRA_TEST_UPDATE_PUBKEY");
  const char* target = std::getenv("IVRA_TEST_UPDATE_TARGET");
  if (server == nullptr || pubkey == nullptr) return;
  ivra::updater::UpdaterSettings settings;
  settings.endpoints = {server};
  settings.pubkey = pubkey;
  settings.current_version = std::string(ivra::config::VERSION);
  settings.allow_local_http = true;
  std::optional<std::filesystem::path> replaced;
  if (target != nullptr) replaced = target;
  ivra::shell::use_updater(shell, std::move(settings), std::move(replaced));
}

void register_test_commands(ivra::Dispatcher& d, ivra::shell::Shell& shell) {
  use_test_updater(shell);
  d.add({"test_echo", CommandKind::sync, [](AppState&, const Args& args) -> CommandResult {
           auto value = args.value("value");
           if (!value) return tl::unexpected(value.error());
           return (*value)->to_json();
         }});
  d.add({"test_reject", CommandKind::sync, [](AppState&, const Args&) -> CommandResult {
           return tl::unexpected(Rejection(ivra::Message(ivra::Code::busy)));
         }});
  d.add({"test_emit_from_worker", CommandKind::async,
         [](AppState& state, const Args& args) -> CommandResult {
           auto event = args.text("event");
           if (!event) return tl::unexpected(event.error());
           auto payload = args.value("payload");
           if (!payload) return tl::unexpected(payload.error());
           state.shell.emit(*event, (*payload)->to_json());
           return nullptr;
         }});
  d.add(
      {"test_hold_busy", CommandKind::sync, [](AppState& state, const Args& args) -> CommandResult {
         auto hold = bool_arg(args, "hold");
         if (!hold) return tl::unexpected(hold.error());
         if (*hold) {
           if (auto taken = state.busy.try_take(ivra::BusyHolder::operation); !taken) {
             return tl::unexpected(Rejection(ivra::busy_refusal(taken.error())));
           }
         } else {
           state.busy.release();
         }
         return nullptr;
       }});
  d.add({"test_allow_asset", CommandKind::sync,
         [](AppState& state, const Args& args) -> CommandResult {
           auto path = args.text("path");
           if (!path) return tl::unexpected(path.error());
           auto dir = bool_arg(args, "dir");
           if (!dir) return tl::unexpected(dir.error());
           auto allowed =
               *dir ? state.shell.allow_asset_dir(*path) : state.shell.allow_asset_file(*path);
           if (!allowed) return tl::unexpected(Rejection::text(allowed.error()));
           return nullptr;
         }});
  // What the tray's "open" item does.
  d.add({"test_show_window", CommandKind::sync, [](AppState& state, const Args&) -> CommandResult {
           state.shell.show_main_window();
           return nullptr;
         }});
  d.add(
      {"test_request_close", CommandKind::sync, [&shell](AppState&, const Args&) -> CommandResult {
         ivra::shell::request_main_window_close(shell);
         return nullptr;
       }});
}

}  // namespace

int main(int argc, char** argv) {
  // The test page makes none of the product page's start-up calls.
  ivra::shell::run(argc, argv, register_test_commands, false);
}
