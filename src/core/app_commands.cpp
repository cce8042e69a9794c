// Commands that concern the program as a whole.
#include "core/app_commands.hpp"

#include <system_error>

#include "core/log.hpp"
#include "ivra_config.hpp"

namespace ivra {

namespace {

// Follows symbolic links, so a link to a program passes. A missing file or a failed query gives
// false.
bool is_executable_file(const Path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::is_regular_file(status)) return false;
#ifdef _WIN32
  return true;
#else
  using std::filesystem::perms;
  // One execute bit is enough, whether it is for the owner, the group or others.
  return (status.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) !=
         perms::none;
#endif
}

// Turns the outcome of a command without a result into an answer: null on success, the Message on
// failure.
CommandResult null_answer(const Status& status) {
  if (!status) return tl::unexpected(status.error());
  return nullptr;
}

}  // namespace

json::Json app_info() {
  json::Json o = json::Json::object();
  o["version"] = std::string(config::VERSION);
  o["os"] = std::string(config::OS);
  return o;
}

void quit_app(AppState& state) {
  state.shell.exit(0);
}

// Does not take Busy, so it gets through while a long operation holds it. It returns at once,
// without waiting for the operation to stop.
void cancel_operation(AppState& state) {
  log::info(log::TARGET_LIB, "cancel requested");
  state.cancel->store(true);
}

void set_tray_labels(AppState& state, std::string_view open, std::string_view quit) {
  // Without a tray the call succeeds and changes nothing.
  if (state.tray == nullptr) return;
  state.tray->set_open_text(open);
  state.tray->set_quit_text(quit);
}

Status open_log_folder(AppState& state) {
  auto dir = state.platform.log_dir();
  if (!dir) return fail(Message(Code::internal).with_io_error(dir.error()));
  // Comes before the opening, so that the handler is given a folder that exists.
  if (auto made = state.platform.create_directories(*dir); !made) {
    return fail(write_failed_error(*dir, made.error()));
  }
  auto opened = state.shell.open_with_default(path_text(*dir));
  if (!opened) return fail(Message(Code::internal).with_opener_error(opened.error()));
  return {};
}

Status uninstall_ivra(AppState& state) {
  // The guard lives until the function returns, so no other long operation can start while the
  // uninstaller is being launched. Each early return below releases Busy again.
  auto busy = BusyGuard::take(state.busy);
  if (!busy) return fail(busy.error());
  auto program = state.platform.executable_path();
  if (!program) return fail(Message(Code::internal).with_io_error(program.error()));
  const Path folder = program->parent_path();
  // A bare program name has no parent; joining onto an empty folder would look for the uninstaller
  // in the current directory.
  if (folder.empty()) return fail(Code::uninstaller_missing);
  const Path uninstaller = folder / std::string(UNINSTALLER_FILE_NAME);
  if (!is_executable_file(uninstaller)) return fail(Code::uninstaller_missing);
  log::info(log::TARGET_LIB, "starting the uninstaller");
  // Exit follows only a successful start; on failure the program keeps running and reports the
  // uninstaller's path.
  if (auto started = state.platform.spawn_detached(uninstaller, {}); !started) {
    return fail(path_io_error(Code::read_failed, uninstaller, started.error()));
  }
  state.shell.exit(0);
  return {};
}

// Binds each command name to its function. The lambdas unpack arguments and shape the answer; the
// work stays in the functions above.
void register_app_commands(Dispatcher& d) {
  d.add({"app_info", CommandKind::sync,
         [](AppState&, const Args&) -> CommandResult { return app_info(); }});
  d.add({"quit_app", CommandKind::sync, [](AppState& state, const Args&) -> CommandResult {
           quit_app(state);
           return nullptr;
         }});
  d.add({"cancel_operation", CommandKind::sync, [](AppState& state, const Args&) -> CommandResult {
           cancel_operation(state);
           return nullptr;
         }});
  d.add({"set_tray_labels", CommandKind::sync,
         [](AppState& state, const Args& args) -> CommandResult {
           // Both texts are read before either is set, so a bad argument leaves the tray items as
           // they were.
           auto open = args.text("open");
           if (!open) return tl::unexpected(open.error());
           auto quit = args.text("quit");
           if (!quit) return tl::unexpected(quit.error());
           set_tray_labels(state, *open, *quit);
           return nullptr;
         }});
  d.add({"open_log_folder", CommandKind::sync, [](AppState& state, const Args&) -> CommandResult {
           return null_answer(open_log_folder(state));
         }});
  d.add({"uninstall_ivra", CommandKind::sync, [](AppState& state, const Args&) -> CommandResult {
           return null_answer(uninstall_ivra(state));
         }});
}

}  // namespace ivra
