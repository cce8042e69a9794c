// The desktop shell: GTK window, WebKitGTK web view, the page bridge, the asset schemes, the
// tray and the shell's own services, around the core's dispatcher.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "core/dispatcher.hpp"
#include "shell/updater/updater.hpp"

namespace ivra::shell {

class Shell;

// Closes the main window the way its title bar's close button does (the same close policy).
void request_main_window_close(Shell& shell);

// Points the updater elsewhere and installs into `target`, if given, instead of the program's
// own file (the bridge test host, against a local release server).
void use_updater(Shell& shell, updater::UpdaterSettings settings,
                 std::optional<std::filesystem::path> target);

// Lets a host add commands of its own to the dispatcher before the loop starts.
using ExtraCommands = std::function<void(Dispatcher&, Shell&)>;

// The program: builds the shell and the core, runs the event loop and ends the process with
// its exit code. Never returns. With `start_answers`, the shell asks the core for the page's
// start-up calls while the web view starts, and hands the answers to the page's first load (a
// host whose page makes other calls goes without).
[[noreturn]] void run(int argc, char** argv, const ExtraCommands& extra = {},
                      bool start_answers = true);

}  // namespace ivra::shell
