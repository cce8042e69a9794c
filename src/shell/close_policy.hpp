// What a request to close the main window does.
#pragma once

namespace ivra::shell {

enum class CloseAction {
  hide,    // to the tray; the program goes on
  refuse,  // kept open, and the page is asked to confirm
  close,   // closes, and with it the program
};

// "Minimize to tray" hides only when a tray host can show the icon: a window hidden without one
// could never be brought back. Otherwise the close is the one without that setting, refused
// while a long operation holds Busy.
CloseAction close_action(bool minimize_to_tray, bool tray_host, bool busy);

}  // namespace ivra::shell
