#pragma once

#include <string_view>

#include "core/app.hpp"
#include "core/dispatcher.hpp"

namespace ivra {

// The uninstaller looked for beside the running program.
#ifdef _WIN32
inline constexpr std::string_view UNINSTALLER_FILE_NAME = "uninstall.exe";
#else
inline constexpr std::string_view UNINSTALLER_FILE_NAME = "uninstall";
#endif

// {"version": …, "os": …} of this build.
json::Json app_info();
// Ends the program with exit code 0 at once; `Busy` is not looked at.
void quit_app(AppState& state);
// Stores true in `Cancel`; the running sleep or wake sees it at its next poll.
void cancel_operation(AppState& state);
// Sets the texts of the tray items "open" and "quit".
void set_tray_labels(AppState& state, std::string_view open, std::string_view quit);
// Creates the log folder when it is missing and opens it with the default handler.
Status open_log_folder(AppState& state);
// Takes `Busy`, starts the uninstaller beside the program without waiting for it, and ends the
// program with exit code 0.
Status uninstall_ivra(AppState& state);

}  // namespace ivra
