// Whether anything on the desktop can show the tray icon right now. Hiding the window to the tray
// is only safe then: without a host nothing would bring the window back.
#pragma once

namespace ivra::shell {

// A status-notifier watcher on the session bus that has a host registered, or an owner of the
// legacy system tray selection of the display's screen (the indicator's fallback). Asks the
// desktop each time, since hosts come and go; a bus that does not answer soon counts as none.
bool tray_host_present();

}  // namespace ivra::shell
