// The tray icon (Ayatana AppIndicator) with its "open" and "quit" items, and what a close of the
// main window does given the tray.
#pragma once

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <functional>
#include <string_view>

#include "base/message.hpp"
#include "platform/platform.hpp"
#include "shell/close_policy.hpp"
#include "shell/glib_holders.hpp"

namespace ivra::shell {

class Tray {
 public:
  // `open` and `quit` run on the main thread when their items are used.
  Tray(std::function<void()> open, std::function<void()> quit)
      : open_(std::move(open)), quit_(std::move(quit)) {}
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Shows the icon, `icon` if there is one. Fails with `internal` when GTK or the indicator
  // cannot make it.
  Status build(GdkPixbuf* icon);
  // The page's texts for the items; nothing before `build`.
  void set_open_text(std::string_view text) { set_label(open_item_, text); }
  void set_quit_text(std::string_view text) { set_label(quit_item_, text); }
  // Takes the icon off the desktop at once, for a process about to end.
  void withdraw();

 private:
  static void set_label(GtkWidget* item, std::string_view text);

  std::function<void()> open_;
  std::function<void()> quit_;
  OwnedObject<AppIndicator> indicator_;
  GtkWidget* open_item_ = nullptr;  // owned by the indicator's menu
  GtkWidget* quit_item_ = nullptr;
};

// What a close of the main window does now: the setting "minimize to tray" read afresh, and,
// only when it is on, whether the desktop has a tray host at this moment.
CloseAction close_requested(platform::Platform& platform, bool busy);

}  // namespace ivra::shell
