// The main window: a GTK window holding the web view, its web context (storage, schemes,
// notification permission, automation), and the navigation policy that keeps the view on the
// page. What the page sends and what the window's close button asks go out through `WindowHooks`.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "shell/asset_map.hpp"
#include "shell/asset_scope.hpp"
#include "shell/glib_holders.hpp"
#include "shell/start_answers.hpp"

namespace ivra::shell {

struct WindowHooks {
  // A bridge message of the page, taken while the view showed `view_uri`.
  std::function<void(std::string_view view_uri, std::string_view message)> message;
  // A new page (a reload too) is now in the view.
  std::function<void()> page_committed;
  // The close button: true keeps the window (hidden, or the close refused).
  std::function<bool()> keep_open;
  // The window is gone; the program ends.
  std::function<void()> destroyed;
};

class MainWindow {
 public:
  // Builds the window `main` hidden, with its web view. Under `automation`, WebKitWebDriver may
  // drive it and gets this window's view for its session. With `start`, the page's first load
  // carries the start-up answers that are in by then.
  MainWindow(const AssetMap& assets, const AssetScope& scope, StartAnswers* start, GdkPixbuf* icon,
             bool automation, WindowHooks hooks);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Asks the view to load the page's entry.
  void load_page();
  void show();
  void hide();
  // The same close as the title bar's button, through the same hook.
  void close();

  // Both null once the window is destroyed.
  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }

 private:
  void create_context(const AssetMap& assets, const AssetScope& scope, StartAnswers* start,
                      bool automation);
  void create_view(bool automation);
  static gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type, gpointer self);

  WindowHooks hooks_;
  OwnedObject<WebKitWebContext> context_;  // the view and the automation session use it to the end
  GtkWindow* window_ = nullptr;            // owned by GTK as a top-level
  WebKitWebView* view_ = nullptr;          // owned by the window
};

// Opens a folder (an absolute path) or a link with the desktop's default handler.
tl::expected<void, std::string> open_with_default(std::string_view target);

}  // namespace ivra::shell
