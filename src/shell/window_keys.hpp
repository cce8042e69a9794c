// The main window's keyboard shortcuts: Ctrl+Q quits as the tray's Quit item does, Ctrl+W
// closes the window as its close button does. They come before the web view sees the keys.
#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace ivra::shell {

struct WindowKeys {
  std::function<void()> quit;   // Ctrl+Q
  std::function<void()> close;  // Ctrl+W
};

void add_window_keys(GtkWindow* window, WindowKeys keys);

}  // namespace ivra::shell
