/*
 * Runs a desktop process around one GTK window whose WebKit view shows the embedded page, and
 * carries calls, answers and events between page and program. Shell::run builds the embedded
 * context on a helper thread while GTK starts, registers the commands, joins the thread, makes the
 * window, then loads the page and builds the tray from the main loop. A page call enters at
 * on_ipc_message, goes to call_service or the dispatcher, and is answered through call_page.
 * Widgets, subscriptions_ and page_ belong to the main thread, so workers come back through
 * on_main. page_ ties a late answer to the load that asked.
 */
#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <pthread.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/commands.hpp"
#include "core/log.hpp"
#include "core/settings.hpp"
#include "core/startup.hpp"
#include "ivra_config.hpp"
#include "platform/platform.hpp"
#include "shell/asset_map.hpp"
#include "shell/asset_scope.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/close_policy.hpp"
#include "shell/start_marks.hpp"
#include "shell/tray_host.hpp"
#include "shell/updater/bridge.hpp"
#include "shell/updater/updater.hpp"
#include "shell_config.hpp"

namespace ivra::shell {

namespace {

// 8 * 1024 * 1024 is 8388608 bytes. The failure text in start_context spells the size out as 8MiB,
// so both change together.
constexpr std::size_t context_stack_size = 8 * 1024 * 1024;  // CONTEXT_STACK_SIZE
constexpr std::string_view page_origin = "ivra://localhost/";

// Gives the text as a JSON string literal, quotes and escapes included: say "hi" becomes "say
// \"hi\"". Answers and events are JSON texts, so a plain message has to pass through here before
// it goes to the page.
std::string json_string(std::string_view text) {
  return json::compact(json::Json(std::string(text)));
}

// Runs `fn` on the main thread: at once when called there, else queued in call order.
void on_main(std::function<void()> fn) {
  // GLib takes a plain function pointer with one data pointer, so the function object moves to the
  // heap, where it outlives the caller's frame. The source removes itself after one run, and the
  // destroy callback then deletes the object.
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The application context: what the configuration fixes before the window exists.
struct Context {
  // Filled by the member initialiser, so building a Context is what sets up the asset map, on the
  // helper thread that start_context makes.
  AssetMap assets{embedded_assets()};
  GdkPixbuf* icon = nullptr;  // the default window icon, or none
  // Empty when the icon loaded. Otherwise the text is kept here until Shell::run can log it, since
  // the log is not installed while the helper thread works.
  std::string icon_error;
};

// Decodes the embedded SVG at 128 by 128 pixels. The caller owns the returned reference; on null,
// `error` holds the reason. A missing icon does not stop the start: the window then goes without
// one and the tray takes a themed name.
GdkPixbuf* load_icon(const AssetMap& assets, std::string& error) {
  const AssetEntry* entry = assets.find("/icon.svg");
  if (entry == nullptr) {
    error = "the page has no /icon.svg";
    return nullptr;
  }
  auto bytes = AssetMap::decompress(*entry);
  if (!bytes) {
    error = bytes.error();
    return nullptr;
  }
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // The size has to be set before the first write, because the loader fixes the picture's
  // dimensions once it has read the header.
  gdk_pixbuf_loader_set_size(loader, 128, 128);
  GError* err = nullptr;
  GdkPixbuf* icon = nullptr;
  // Closing is part of decoding: it tells the loader that the data is complete, so a truncated
  // picture can still fail here after a write that succeeded.
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(),
                              &err) &&
      gdk_pixbuf_loader_close(loader, &err)) {
    icon = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf it hands out. Without a reference of its own the icon would go
    // with the loader at the unref below.
    if (icon != nullptr) g_object_ref(icon);
  }
  if (err != nullptr) {
    error = err->message;
    g_error_free(err);
  } else if (icon == nullptr) {
    error = "the icon could not be decoded";
  }
  if (icon == nullptr) gdk_pixbuf_loader_close(loader, nullptr);
  g_object_unref(loader);
  return icon;
}

// One page listener. event_id is the number the page later uses to unlisten; handler is the page's
// own callback id, kept as text because call_page sends strings and the script turns it back into
// a number.
struct Subscription {
  std::int64_t event_id;
  std::string event;
  std::string handler;  // the callback id's JSON number text
};

}  // namespace

// Owns the window, tray, bridge and updater state for the whole process. Queued functions, signal
// handlers and worker jobs capture a bare `this`, which is valid because run() below allocates the
// Shell and nothing deletes it. Methods that touch widgets must run on the main thread.
class Shell : public ShellHost, public TrayItems {
 public:
  // state_ receives this object as its host while the members declared after state_, such as
  // scope_ and subscriptions_, are not constructed yet. The member order therefore matters to
  // anything that would call the host that early.
  Shell(int argc, char** argv, platform::Platform& platform)
      : args_(argv, argv + argc),
        argc_(argc),
        argv_(argv),
        automation_(has_argument(argc, argv, "--automation")),
        state_(platform, *this) {
    // execv needs a null pointer at the end of the list. It also means that args_.size() is one
    // more than the number of arguments, which setup_app allows for.
    args_.push_back(nullptr);
    // Taken before any update replaces the file: afterwards /proc/self/exe names the old one.
    if (auto self = updater::running_executable()) executable_ = std::move(*self);
  }

  [[noreturn]] void run(const ExtraCommands& extra);

  // ShellHost (any thread)
  void emit(std::string_view event, const json::Json& payload) override;
  // Works on the calling thread instead of going through on_main, so the caller gets the real
  // result and a granted file can be requested as soon as this returns.
  tl::expected<void, std::string> allow_asset_file(const Path& path) override {
    return scope_.allow_file(path);
  }
  tl::expected<void, std::string> allow_asset_dir(const Path& path) override {
    return scope_.allow_dir(path);
  }
  tl::expected<void, std::string> open_with_default(std::string_view target) override;
  void show_main_window() override {
    on_main([this] { show_window(); });
  }
  // Called off the main thread, this returns before the loop has been told to stop, so the caller
  // must not count on the process having ended.
  void exit(int code) override {
    on_main([this, code] { quit(code); });
  }

  // TrayItems (main thread: set_tray_labels is a sync command)
  void set_open_text(std::string_view text) override { set_label(open_item_, text); }
  void set_quit_text(std::string_view text) override { set_label(quit_item_, text); }

  // Worker jobs read both fields without a lock, so this has to be called before the page can
  // start a check or an installation.
  void use_updater(updater::UpdaterSettings settings, std::optional<std::filesystem::path> target) {
    updater_ = updater::Updater(std::move(settings));
    install_target_ = std::move(target);
  }

  // Sends the window through its delete-event handler, just as the title bar's close button does,
  // so the result may be a hidden window or a refusal instead of a close. Touches GTK directly and
  // so needs the main thread.
  void close_main_window() {
    if (window_ != nullptr) gtk_window_close(GTK_WINDOW(window_));
  }

 private:
  // Starts at 1 to skip the program name, and compares whole arguments: --automation matches,
  // --automation=1 does not.
  static bool has_argument(int argc, char** argv, std::string_view arg) {
    for (int i = 1; i < argc; ++i) {
      if (std::string_view(argv[i]) == arg) return true;
    }
    return false;
  }
  // Does nothing while the tray has not been built. The copy is needed because a string_view need
  // not end in a zero byte, which GTK's C string must.
  static void set_label(GtkWidget* item, std::string_view text) {
    if (item == nullptr) return;
    const std::string copy(text);
    gtk_menu_item_set_label(GTK_MENU_ITEM(item), copy.c_str());
  }

  void start_context();
  void finish_context();
  void create_window();
  bool setup_app();
  Status build_tray();
  void show_window();
  void quit(int code);
  [[noreturn]] void fail_start(const std::string& text);

  // Bridge
  void on_ipc_message(WebKitJavascriptResult* result);
  void call_page(const char* body, std::initializer_list<std::pair<const char*, std::string>> args);
  void answer(std::int64_t id, const Answer& answer);
  void call_service(std::int64_t id, const BridgeCall& call, const PluginKey& key);
  void dialog_message(std::int64_t id, const json::Json& args);
  void dialog_open(std::int64_t id, const json::Json& args);
  void restart(std::int64_t id);
  void check_update(std::int64_t id);
  void install_update(std::int64_t id, const Args& args);
  // Makes the reply function for one call. It must be made on the main thread, since it reads
  // page_ at that moment; the function it returns may then be called from any thread.
  Responder responder(std::int64_t id) {
    return [this, id, page = page_](Answer a) {
      on_main([this, id, page, a = std::move(a)] { answer_page(page, id, a); });
    };
  }
  // An answer that comes later than its call: only for the page that made the call. A reloaded
  // page numbers its calls afresh, so an old answer would settle one of its own calls.
  void answer_page(std::uint64_t page, std::int64_t id, const Answer& a) {
    // Example: page load 3 makes call 7 and is reloaded, so page_ becomes 4. When the reply for
    // call 7 arrives it carries page 3, differs from 4 and is dropped, leaving the new page's own
    // call 7 untouched.
    if (page == page_) answer(id, a);
  }

  // Window and tray policies
  gboolean on_delete_event();
  void on_tray_quit();

  // Scheme handlers
  void serve_page(WebKitURISchemeRequest* request);
  void serve_asset(WebKitURISchemeRequest* request);

  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);

  std::vector<char*> args_;  // the arguments as given, before GTK takes its own
  // Handed to gtk_init_check by address together with argv_, and GTK may remove the options it
  // recognises. Code that needs the full command line uses args_ instead.
  int argc_;
  char** argv_;
  bool automation_;
  AppState state_;
  Dispatcher dispatcher_;
  // Written by the helper thread and read only after finish_context has joined it, so it needs no
  // lock. Null after the join means that the context could not be built.
  std::unique_ptr<Context> context_;
  pthread_t context_thread_{};
  AssetScope scope_;
  // Null before create_window and again once the window is destroyed, which is why show_window and
  // close_main_window test it.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* open_item_ = nullptr;
  GtkWidget* quit_item_ = nullptr;
  updater::Updater updater_{updater::default_settings()};
  updater::UpdateHandles update_handles_;
  std::optional<std::filesystem::path> install_target_;  // else the running executable
  std::filesystem::path executable_;                     // the program's file at start
  std::vector<Subscription> subscriptions_;              // main thread only
  std::uint64_t page_ = 0;  // counts the page's loads (main thread only)
  // Not reset when a page loads, unlike subscriptions_, so a listener id from an earlier page
  // cannot name a listener of the present one.
  std::int64_t last_event_id_ = 0;
  // Set by quit and read after gtk_main returns. When quit runs more than once before that, the
  // last code counts.
  int exit_code_ = 0;
};

void request_main_window_close(Shell& shell) {
  shell.close_main_window();
}

void use_updater(Shell& shell, updater::UpdaterSettings settings,
                 std::optional<std::filesystem::path> target) {
  shell.use_updater(std::move(settings), std::move(target));
}

// ---------------------------------------------------------------------------------------------
// Start

void Shell::start_context() {
  // The context needs far more stack than the main thread may have to spare. It needs no
  // display either, so it is built while GTK starts.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, context_stack_size);
  // The captureless lambda serves as the thread's C entry point and gets the Shell through its
  // argument. It reports failure by leaving context_ null, which finish_context checks after the
  // join.
  const int created = pthread_create(
      &context_thread_, &attr,
      [](void* self) -> void* {
        auto* shell = static_cast<Shell*>(self);
        // An exception that left a thread's entry function would terminate the process, so
        // everything is caught here and turned into a null context_.
        try {
          auto context = std::make_unique<Context>();
          // The map's keys begin with a slash and window_url does not: index.html would be looked
          // up as /index.html. Checking now stops the start early instead of opening a window with
          // nothing to load.
          if (context->assets.find("/" + std::string(shell_config::window_url)) == nullptr) {
            return nullptr;
          }
          context->icon = load_icon(context->assets, context->icon_error);
          // Published last, so context_ either stays null or points to a Context that is filled in
          // completely.
          shell->context_ = std::move(context);
        } catch (...) {
          shell->context_.reset();
        }
        return nullptr;
      },
      this);
  pthread_attr_destroy(&attr);
  // pthread_create returns its error number and does not set errno, so the returned value is what
  // strerror gets.
  if (created != 0) {
    std::cerr << "unable to create thread with 8MiB stack: " << std::strerror(created) << "\n";
    std::fflush(nullptr);
    std::_Exit(1);
  }
}

void Shell::finish_context() {
  // The join is also what makes the helper thread's writes visible here; reading context_ before
  // it would be a data race.
  pthread_join(context_thread_, nullptr);
  if (!context_) {
    std::cerr << "the generated application context failed during its creation: the page "
                 "entry /"
              << shell_config::window_url << " is not in the embedded asset map\n";
    std::fflush(nullptr);
    std::_Exit(1);
  }
}

void Shell::run(const ExtraCommands& extra) {
  // The window's class and Wayland app id are the identifier, as the desktop entry's name and
  // StartupWMClass are, so docks and menus group the window with its entry.
  const std::string id(config::IDENTIFIER);
  // Set before GTK starts, because GDK takes the window class and the Wayland app id from the
  // program name.
  g_set_prgname(id.c_str());
  g_set_application_name(std::string(config::PRODUCT_NAME).c_str());
  start_context();
  if (!gtk_init_check(&argc_, &argv_)) {
    std::cerr << "ivra: cannot initialise GTK (no display?)\n";
    std::fflush(nullptr);
    std::_Exit(1);
  }
  // Without this, GTK would capitalise the class's first letter.
  gdk_set_program_class(id.c_str());
  start_mark("gtk");
  install_log(state_.platform);
  // The page is dark: the dialogs and pickers the shell opens over it follow.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

  // Commands are registered before the page is loaded, so its first call meets a full table. The
  // extra ones, if given, come after the built-in ones.
  register_all_commands(dispatcher_);
  if (extra) extra(dispatcher_, *this);

  // From here on context_ may be used: create_window and build_tray take the icon from it and
  // serve_page the assets.
  finish_context();
  start_mark("context");
  if (!context_->icon_error.empty()) {
    log::warn(log::TARGET_LIB,
              "failed to load the default window icon from the application icon resource: " +
                  context_->icon_error);
  }
  create_window();
  start_mark("window");

  // Puts the rest of the start into the main loop. GLib runs lower numbers first, and
  // G_PRIORITY_HIGH is -100 against 0 for G_PRIORITY_DEFAULT, so this goes ahead of functions that
  // on_main has queued.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer self) -> gboolean {
        auto* shell = static_cast<Shell*>(self);
        shell->setup_app();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  // Blocks until quit calls gtk_main_quit. The exit below skips destructors and buffered output,
  // hence the flush between them.
  gtk_main();
  std::fflush(nullptr);
  // Worker threads may still run (quit_app cuts operations off): end without unwinding them.
  std::_Exit(exit_code_);
}

// Ends the process at once for a failure during setup_app. The indicator may still be null,
// because the journal is opened before the tray is built.
void Shell::fail_start(const std::string& text) {
  std::cerr << text << "\n";
  std::fflush(nullptr);
  if (indicator_ != nullptr) app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
  std::_Exit(1);
}

bool Shell::setup_app() {
  // The web view's process takes long to start, so the page's load begins first. No command of
  // the page can come in before this callback has returned, and by then the journal and the
  // tray items exist.
  const std::string url = std::string(page_origin) + std::string(shell_config::window_url);
  start_mark("load");
  webkit_web_view_load_uri(view_, url.c_str());
  if (auto opened = startup_open_journal(state_); !opened) {
    fail_start(message_display(opened.error()));
  }
  start_mark("journal");
  if (auto tray = build_tray(); !tray) fail_start(message_display(tray.error()));
  start_mark("tray");
  // Set only after build_tray has succeeded, so commands that change the tray labels through
  // state_ find the menu items in place.
  state_.tray = this;
  startup_readmit_avatar(state_);
  // The count leaves out the closing null pointer of args_. If the arguments ask for a hidden
  // start, the window exists and loads its page but waits for the tray or show_main_window to show
  // it.
  if (!started_hidden(static_cast<int>(args_.size() - 1), args_.data())) show_window();
  start_mark("shown");
  return true;
}

// Builds the window, the web context and the view, and connects their signals, but neither shows
// the window nor loads the page; setup_app does both. It needs context_, so it has to follow
// finish_context.
void Shell::create_window() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, std::string(shell_config::window_title).c_str());
  gtk_window_set_default_size(window, shell_config::window_width, shell_config::window_height);
  GdkGeometry hints{};
  hints.min_width = shell_config::window_min_width;
  hints.min_height = shell_config::window_min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  // The style rule below selects the window by this name, so the two must stay the same.
  gtk_widget_set_name(window_, "ivra-main");
  if (context_->icon != nullptr) gtk_window_set_icon(window, context_->icon);

  const auto& bg = shell_config::window_background;
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string rule = "#ivra-main { background-color: rgba(" + std::to_string(bg[0]) + "," +
                           std::to_string(bg[1]) + "," + std::to_string(bg[2]) + "," +
                           std::to_string(bg[3] / 255.0) + "); }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  // The page's local storage stays where earlier builds, whose program name was "ivra", kept
  // it; WebKit would otherwise follow the program name, now the identifier.
  const std::string web_data = std::string(g_get_user_data_dir()) + "/ivra";
  const std::string web_cache = std::string(g_get_user_cache_dir()) + "/ivra";
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", web_data.c_str(), "base-cache-directory", web_cache.c_str(), nullptr);
  // Lives as long as the process: the view and the automation session use it to the end.
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "ivra");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ivra");
  webkit_security_manager_register_uri_scheme_as_secure(security, "asset");
  // Schemes are registered before the view is created with this context, so the first load already
  // finds its handler. The Shell travels as user data because WebKit takes a plain function
  // pointer.
  webkit_web_context_register_uri_scheme(
      web_context, "ivra",
      [](WebKitURISchemeRequest* request, gpointer self) {
        static_cast<Shell*>(self)->serve_page(request);
      },
      this, nullptr);
  webkit_web_context_register_uri_scheme(
      web_context, "asset",
      [](WebKitURISchemeRequest* request, gpointer self) {
        static_cast<Shell*>(self)->serve_asset(request);
      },
      this, nullptr);

  // The page's Notification object works without asking: its origin is granted up front.
  g_signal_connect(web_context, "initialize-notification-permissions",
                   G_CALLBACK(+[](WebKitWebContext* ctx, gpointer) {
                     WebKitSecurityOrigin* origin =
                         webkit_security_origin_new_for_uri(page_origin.data());
                     // The list and the origin belong to this handler, so both are released once
                     // the call has been made.
                     GList* allowed = g_list_append(nullptr, origin);
                     webkit_web_context_initialize_notification_permissions(ctx, allowed, nullptr);
                     g_list_free(allowed);
                     webkit_security_origin_unref(origin);
                   }),
                   nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The signal is connected before the handler is registered, so no message can come in unheard.
  // The detail after the two colons must equal the registered name, which the page uses as
  // window.webkit.messageHandlers.ipc. The plus sign turns the lambda into the function pointer
  // that G_CALLBACK casts.
  g_signal_connect(
      content, "script-message-received::ipc",
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
        static_cast<Shell*>(self)->on_ipc_message(result);
      }),
      this);
  webkit_user_content_manager_register_script_message_handler(content, "ipc");

  // These three properties can only be given at construction, so the view is made with
  // g_object_new and not changed afterwards.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                       "user-content-manager", content,
                                       "is-controlled-by-automation", automation_, nullptr));
  g_object_unref(content);
  // GdkRGBA channels run from 0 to 1 while the configuration's run from 0 to 255: 51 becomes 0.2
  // and 255 becomes 1.
  const GdkRGBA view_bg{bg[0] / 255.0, bg[1] / 255.0, bg[2] / 255.0, bg[3] / 255.0};
  webkit_web_view_set_background_color(view_, &view_bg);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(&Shell::on_decide_policy), this);
  // A new page (a reload too) starts without the old one's subscriptions and pending calls.
  g_signal_connect(view_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     // Committed is the moment the new document takes over. Acting at the start of
                     // a load would cut off the old page while it still runs, or even when the
                     // load then fails.
                     if (event != WEBKIT_LOAD_COMMITTED) return;
                     auto* shell = static_cast<Shell*>(self);
                     // Raising the count makes answer_page drop the replies still under way for
                     // the previous load.
                     ++shell->page_;
                     shell->subscriptions_.clear();
                   }),
                   this);
  g_signal_connect(view_, "permission-request",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
                     // Notifications are the one permission granted; other requests, such as
                     // camera or location, are denied. Returning TRUE tells WebKit that the
                     // request has been dealt with.
                     if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
                       webkit_permission_request_allow(request);
                     } else {
                       webkit_permission_request_deny(request);
                     }
                     return TRUE;
                   }),
                   nullptr);

  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(
        web_context, "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
          WebKitApplicationInfo* info = webkit_application_info_new();
          webkit_application_info_set_name(info, std::string(config::PRODUCT_NAME).c_str());
          webkit_application_info_set_version(info, 0, 1, 0);
          webkit_automation_session_set_application_info(session, info);
          webkit_application_info_unref(info);
          // An automation session asks for a view to drive. It gets the existing one, which was
          // constructed as controlled by automation, and the window is shown first in case the
          // program started hidden.
          g_signal_connect(session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer me) {
                             auto* shell = static_cast<Shell*>(me);
                             shell->show_window();
                             return shell->view_;
                           }),
                           self);
        }),
        this);
  }

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // show_window shows only the window itself, not its children, so the view has to be made visible
  // here.
  gtk_widget_show(GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
                     return static_cast<Shell*>(self)->on_delete_event();
                   }),
                   this);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* shell = static_cast<Shell*>(self);
                     // Cleared first, so that whatever still runs before the loop ends finds no
                     // window instead of a destroyed one.
                     shell->window_ = nullptr;
                     shell->quit(0);
                   }),
                   this);
}

// Creates the menu, then the icon, then the indicator that joins them. The labels here hold until
// set_open_text or set_quit_text replaces them. A failure goes back to setup_app, which ends the
// start.
Status Shell::build_tray() {
  GtkWidget* menu = gtk_menu_new();
  open_item_ = gtk_menu_item_new_with_label("Open Ivra");
  quit_item_ = gtk_menu_item_new_with_label("Quit Ivra");
  if (menu == nullptr || open_item_ == nullptr || quit_item_ == nullptr) {
    return fail(Message(Code::internal).with_detail_error("the tray menu cannot be created"));
  }
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), open_item_);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit_item_);
  g_signal_connect(open_item_, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer self) {
                     static_cast<Shell*>(self)->show_window();
                   }),
                   this);
  g_signal_connect(quit_item_, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer self) {
                     static_cast<Shell*>(self)->on_tray_quit();
                   }),
                   this);
  gtk_widget_show_all(menu);

  // The indicator takes icons from files: the window icon is written where it can find it.
  std::string icon_dir;
  // The fallback is a name from the icon theme. It stays in use when there is no window icon, or
  // when its directory or file cannot be written; icon_dir is then empty, which selects the
  // constructor without a path.
  std::string icon_name = "application-x-executable";
  if (context_->icon != nullptr) {
    gchar* dir = g_build_filename(g_get_user_runtime_dir(), config::IDENTIFIER.data(), nullptr);
    if (g_mkdir_with_parents(dir, 0700) == 0) {
      gchar* file = g_build_filename(dir, "ivra-tray.png", nullptr);
      if (gdk_pixbuf_save(context_->icon, file, "png", nullptr, nullptr)) {
        icon_dir = dir;
        // The name has no .png ending, because icons are looked up by name within icon_dir and the
        // ending is added by that lookup.
        icon_name = "ivra-tray";
      }
      g_free(file);
    }
    g_free(dir);
  }
  const std::string id(config::IDENTIFIER);
  indicator_ = icon_dir.empty() ? app_indicator_new(id.c_str(), icon_name.c_str(),
                                                    APP_INDICATOR_CATEGORY_APPLICATION_STATUS)
                                : app_indicator_new_with_path(
                                      id.c_str(), icon_name.c_str(),
                                      APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir.c_str());
  if (indicator_ == nullptr) {
    return fail(Message(Code::internal).with_detail_error("the tray icon cannot be created"));
  }
  app_indicator_set_title(indicator_, std::string(config::PRODUCT_NAME).c_str());
  app_indicator_set_menu(indicator_, GTK_MENU(menu));
  // Indicator hosts open the menu on a left click; the middle click shows the window.
  app_indicator_set_secondary_activate_target(indicator_, open_item_);
  // A new indicator is passive, which means hidden, so it is activated only once its title and
  // menu are set.
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return {};
}

// Covers the three ways a window can be out of sight: show undoes the hiding done on close,
// deiconify a minimised state, and present raises it above other windows.
void Shell::show_window() {
  if (window_ == nullptr) return;
  gtk_widget_show(window_);
  gtk_window_deiconify(GTK_WINDOW(window_));
  gtk_window_present(GTK_WINDOW(window_));
}

// The code is stored before the loop is told to stop, because Shell::run passes it to _Exit as
// soon as gtk_main returns.
void Shell::quit(int code) {
  exit_code_ = code;
  gtk_main_quit();
}

// ---------------------------------------------------------------------------------------------
// Window and tray policies

gboolean Shell::on_delete_event() {
  // The settings are read again at each close, so a changed option counts without a restart. If no
  // settings path can be had, the option counts as off.
  bool minimize_to_tray = false;
  if (auto path = settings_path(state_.platform)) {
    minimize_to_tray = load_settings(*path).minimize_to_tray;
  }
  // The tray host is looked for only when the option is on. Without one, a hidden window would
  // have no icon to bring it back.
  const bool tray_host = minimize_to_tray && tray_host_present();
  if (minimize_to_tray && !tray_host) {
    log::info(log::TARGET_LIB,
              "nothing can show the tray icon: the window closes instead of hiding");
  }
  switch (close_action(minimize_to_tray, tray_host, state_.busy.load())) {
    case CloseAction::hide:
      // Hiding keeps the page and its state alive for the next show_window. TRUE stops GTK from
      // going on to destroy the window.
      gtk_widget_hide(window_);
      return TRUE;
    case CloseAction::refuse:
      emit("close-requested-while-busy", nullptr);
      return TRUE;
    case CloseAction::close:
      break;
  }
  // FALSE lets GTK destroy the window, and the destroy handler connected in create_window then
  // quits with code 0.
  return FALSE;
}

void Shell::on_tray_quit() {
  // While an operation runs the quit is refused. The window is shown before the event goes out,
  // since the page may be hidden and its reaction would otherwise not be seen.
  if (state_.busy.load()) {
    show_window();
    emit("close-requested-while-busy", nullptr);
    return;
  }
  quit(0);
}

// ---------------------------------------------------------------------------------------------
// Schemes

void Shell::serve_page(WebKitURISchemeRequest* request) {
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  const AssetEntry* entry = nullptr;
  std::string path;
  if (uri.starts_with(page_origin)) {
    path = std::string(uri.substr(page_origin.size() - 1));
    path = path.substr(0, path.find_first_of("?#"));
    entry = context_->assets.find(path);
  }
  if (entry == nullptr) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri.data());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto bytes = AssetMap::decompress(*entry);
  if (!bytes) {
    log::error(log::TARGET_LIB, bytes.error());
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, bytes.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes move to the heap and the GBytes points into that string, so a large asset is not
  // copied again. The free callback deletes the string when the last reader lets go, which may be
  // long after this method has returned.
  auto* body = new std::string(std::move(*bytes));
  GBytes* data = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  // The size is read before the local reference is dropped; after that only the stream keeps the
  // bytes alive.
  const auto size = static_cast<gint64>(g_bytes_get_size(data));
  g_bytes_unref(data);
  const std::string type(content_type_for(path));
  webkit_uri_scheme_request_finish(request, stream, size, type.c_str());
  g_object_unref(stream);
}

void Shell::serve_asset(WebKitURISchemeRequest* request) {
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  // Finishes the request with a permission error. Each path through serve_asset must finish the
  // request once, so the callers return straight after it.
  auto refuse = [request](const std::string& why) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, why.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  };
  // Two gates come before any file is opened: the URL must decode to a path, and scope_ must
  // resolve that path to a canonical one it allows.
  auto path = asset_url_path(uri);
  if (!path) return refuse(path.error());
  auto canonical = scope_.resolve(*path);
  if (!canonical) return refuse(canonical.error());
  // The file that was checked is the one opened: its canonical path, not the requested one.
  GFile* file = g_file_new_for_path(canonical->c_str());
  GError* error = nullptr;
  GFileInputStream* stream = g_file_read(file, nullptr, &error);
  g_object_unref(file);
  if (stream == nullptr) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  std::error_code ec;
  // A size that cannot be read goes to WebKit as -1, which stands for an unknown length, so the
  // file is still served.
  const auto size = std::filesystem::file_size(*canonical, ec);
  const std::string type(content_type_for(canonical->string()));
  webkit_uri_scheme_request_finish(request, G_INPUT_STREAM(stream),
                                   ec ? -1 : static_cast<gint64>(size), type.c_str());
  g_object_unref(stream);
}

// Keeps the view on the page. Navigation within page_origin goes ahead; a clicked https link opens
// in the system's default program and the view stays put; a script that sends the page to an https
// address is ignored and opens nothing. Requests for a new window never get one, whatever the
// address. Other decision types return FALSE and follow WebKit's default.
gboolean Shell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string_view uri =
      webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri.starts_with(page_origin)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  const bool external_scheme = uri.starts_with("http:") || uri.starts_with("https:") ||
                               uri.starts_with("mailto:") || uri.starts_with("tel:");
  // A request for a new window counts as a click, so both target=_blank links and window.open
  // reach the default program.
  const bool clicked =
      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (external_scheme && clicked) {
    if (auto opened = static_cast<Shell*>(self)->open_with_default(uri); !opened) {
      log::warn(log::TARGET_LIB, "cannot open " + std::string(uri) + ": " + opened.error());
    }
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

tl::expected<void, std::string> Shell::open_with_default(std::string_view target) {
  std::string uri(target);
  if (uri.starts_with("/")) {
    gchar* converted = g_filename_to_uri(uri.c_str(), nullptr, nullptr);
    if (converted == nullptr) return tl::unexpected("not a path: " + uri);
    uri = converted;
    g_free(converted);
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string text = error != nullptr ? error->message : "no default handler";
    if (error != nullptr) g_error_free(error);
    return tl::unexpected(text);
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// Bridge

void Shell::on_ipc_message(WebKitJavascriptResult* result) {
  // The view's present address is checked for each message, so a document from elsewhere cannot
  // reach the commands.
  const gchar* current = webkit_web_view_get_uri(view_);
  if (current == nullptr || !std::string_view(current).starts_with(page_origin)) {
    log::warn(log::TARGET_LIB, "dropped a bridge message from outside the page's origin");
    return;
  }
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  auto call = parse_bridge_call(text);
  g_free(text);
  if (!call) {
    // An error that still carries the call's id can be answered, which settles the page's promise
    // with the reason.
    if (call.error().id) {
      answer(*call.error().id, {false, json_string(call.error().text)});
    } else {
      // Nothing to answer it with: the page's call waits, so at least the log tells.
      log::warn(log::TARGET_LIB,
                "dropped a bridge call whose id cannot be read: " + call.error().text);
    }
    return;
  }
  // Commands that plugin_key recognises must pass the capability check and are handled in
  // call_service. The others go to the dispatcher, and their answer comes back through the
  // responder, possibly much later.
  if (auto key = plugin_key(call->cmd)) {
    if (!capability_allows(*key)) {
      answer(call->id, {false, json_string(capability_refusal(call->cmd))});
      return;
    }
    call_service(call->id, *call, *key);
    return;
  }
  Invoke invoke{call->cmd, call->args_text, false, responder(call->id)};
  // False means that no such command is registered, so the page is told here instead of being left
  // waiting.
  if (!dispatcher_.dispatch_command(state_, invoke)) {
    answer(call->id, Dispatcher::not_found(call->cmd));
  }
}

// Calls a page function; every argument goes over as a string, so answers stay data and are
// never read as script. (Non-string arguments of this call never complete on this WebKit.)
void Shell::call_page(const char* body,
                      std::initializer_list<std::pair<const char*, std::string>> args) {
  if (view_ == nullptr) return;
  // The dictionary's names become variables inside the script body: the key "id" is what the body
  // reads as id. Names in `args` and in the body therefore have to match.
  GVariantBuilder vars;
  g_variant_builder_init(&vars, G_VARIANT_TYPE("a{sv}"));
  for (const auto& [name, value] : args) {
    g_variant_builder_add(&vars, "{sv}", name, g_variant_new_string(value.c_str()));
  }
  // No callback is given, so the script's result and its errors are not looked at. The call only
  // starts the script and does not wait for it.
  webkit_web_view_call_async_javascript_function(view_, body, -1, g_variant_builder_end(&vars),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
}

void Shell::answer(std::int64_t id, const Answer& answer) {
  // Since arguments are strings, the script compares ok with 'true'; the text 'false' used
  // directly as a condition would count as true.
  call_page("window.__IVRA_IPC__.answer(Number(id), ok === 'true', json);",
            {{"id", std::to_string(id)},
             {"ok", answer.ok ? "true" : "false"},
             {"json", answer.json_text}});
}

void Shell::emit(std::string_view event, const json::Json& payload) {
  // Name and payload are copied and turned into text on the calling thread, because the caller's
  // references may be gone when the queued function runs. The listeners are looked up only then,
  // so a listener removed in the meantime gets nothing.
  on_main([this, name = std::string(event), payload_text = json::compact(payload)] {
    for (const auto& sub : subscriptions_) {
      if (sub.event != name) continue;
      // Example: event progress, listener 3 and payload {"n":1} give
      // {"event":"progress","id":3,"payload":{"n":1}}. The payload is already JSON and goes in as
      // it is; only the name needs quoting.
      const std::string text = "{\"event\":" + json_string(name) +
                               ",\"id\":" + std::to_string(sub.event_id) +
                               ",\"payload\":" + payload_text + "}";
      call_page("window.__IVRA_IPC__.callback(Number(id), json);",
                {{"id", sub.handler}, {"json", text}});
    }
  });
}

// Handles the plugin commands that passed the capability check. Listening and argument errors are
// answered at once; dialogs and the updater answer later from a callback or worker.
void Shell::call_service(std::int64_t id, const BridgeCall& call, const PluginKey& key) {
  auto payload = json::parse(call.args_text);
  if (!payload) {
    answer(id, {false, json_string("invalid args for command " + call.cmd)});
    return;
  }
  // args points into payload, which is a local here. A handler that goes on after this method
  // returns has to copy out what it needs first, as install_update does.
  const Args args(call.cmd, &*payload, false);
  auto reject = [&](const Rejection& r) { answer(id, {false, json::compact(r.value)}); };
  const std::string name = key.service + "|" + key.command;
  if (name == "event|listen") {
    auto event = args.text("event");
    if (!event) return reject(event.error());
    auto handler = args.value("handler");
    if (!handler) return reject(handler.error());
    if ((*handler)->kind() != json::Kind::number) {
      return reject(args.invalid("handler", JsonError{"expected a callback id number"}));
    }
    // The id is raised before it is used, so the first listener gets 1. The same number is the
    // answer, and the page hands it back as eventId to unlisten.
    subscriptions_.push_back({++last_event_id_, *event, (*handler)->text()});
    answer(id, {true, std::to_string(last_event_id_)});
  } else if (name == "event|unlisten") {
    auto event = args.text("event");
    if (!event) return reject(event.error());
    auto event_id = args.u64("eventId");
    if (!event_id) return reject(event_id.error());
    // Name and id must both match. An id that is not found removes nothing and is still answered
    // with null, so unlistening twice does no harm.
    std::erase_if(subscriptions_, [&](const Subscription& s) {
      return s.event == *event && std::uint64_t(s.event_id) == *event_id;
    });
    answer(id, {true, "null"});
  } else if (name == "dialog|message") {
    dialog_message(id, payload->to_json());
  } else if (name == "dialog|open") {
    dialog_open(id, payload->to_json());
  } else if (name == "process|restart") {
    restart(id);
  } else if (name == "updater|check") {
    check_update(id);
  } else if (name == "updater|download_and_install") {
    install_update(id, args);
  } else {
    answer(id, Dispatcher::not_found(call.cmd));
  }
}

namespace {

// State of one open dialog. It is allocated when the dialog opens and passed as user data; the
// finishing callback takes it into a unique_ptr, which deletes it on each way out. `answer`
// carries the page number from the opening, so a reload meanwhile drops the result.
struct DialogCall {
  Shell* shell;
  std::int64_t id;
  std::string ok;
  std::string cancel;
  std::function<void(std::int64_t, const Answer&)> answer;
};

// A missing key and a value that is not a string both give an empty text, so callers treat empty
// as not given.
std::string optional_text(const json::Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "*.[pP][nN][gG]": the file chooser's patterns are case-sensitive.
std::string any_case_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (const char c : extension) {
    const auto u = static_cast<unsigned char>(c);
    // Only ASCII letters get both cases; the bytes of other characters pass through unchanged and
    // still match case-sensitively.
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(g_ascii_tolower(static_cast<gchar>(u)));
      pattern += static_cast<char>(g_ascii_toupper(static_cast<gchar>(u)));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // The glob's own characters go in brackets so that they match only themselves: the extension
      // c* becomes *.[cC][*], which accepts a literal star and not just any ending.
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

}  // namespace

// Shows a question with two buttons and answers with the label of the one used. It returns while
// the box is still open, so the main loop and the bridge keep running.
void Shell::dialog_message(std::int64_t id, const json::Json& args) {
  const std::string message = optional_text(args, "message");
  const std::string title = optional_text(args, "title");
  const std::string kind = optional_text(args, "kind");
  std::string ok = "Ok";
  std::string cancel = "Cancel";
  if (const auto b = args.find("buttons"); b != args.end() && b->is_object()) {
    // Custom labels count only as an array of exactly two strings, the confirming one first:
    // ["Delete","Keep"] sets ok to Delete and cancel to Keep. Any other shape leaves both
    // defaults.
    if (const auto c = b->find("OkCancelCustom"); c != b->end() && c->is_array() &&
                                                  c->size() == 2 && (*c)[0].is_string() &&
                                                  (*c)[1].is_string()) {
      ok = (*c)[0].get<std::string>();
      cancel = (*c)[1].get<std::string>();
    }
  }
  auto* pending = new DialogCall{
      this, id, ok, cancel,
      [this, page = page_](std::int64_t i, const Answer& a) { answer_page(page, i, a); }};

  if (automation_) {
    // The web view's own confirm(): WebDriver's alert endpoints answer it.
    GVariantBuilder vars;
    g_variant_builder_init(&vars, G_VARIANT_TYPE("a{sv}"));
    // The same words as the native box: its question above its text.
    const std::string shown = title.empty() ? message : title + "\n\n" + message;
    g_variant_builder_add(&vars, "{sv}", "message", g_variant_new_string(shown.c_str()));
    webkit_web_view_call_async_javascript_function(
        view_, "return confirm(message);", -1, g_variant_builder_end(&vars), nullptr, nullptr,
        nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          std::unique_ptr<DialogCall> p(static_cast<DialogCall*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), res, &error);
          bool confirmed = false;
          if (value != nullptr) {
            // A failed call or a result that is not a boolean leaves this false, so it is answered
            // like a cancel.
            confirmed = jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
            g_object_unref(value);
          }
          if (error != nullptr) g_error_free(error);
          p->answer(p->id, {true, json_string(confirmed ? p->ok : p->cancel)});
        },
        pending);
    return;
  }

  // The title is also the box's question in bold: without a window manager no title bar shows
  // it, and the question is what names the game.
  GtkWidget* dialog = gtk_message_dialog_new(
      GTK_WINDOW(window_),
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
      title.empty() ? message.c_str() : title.c_str());
  // With a title, it takes the bold place and the message goes below; without one the message
  // itself is the bold text. Both pass through "%s", so a percent sign in the page's text is not
  // read as a format.
  if (!title.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
  }
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), cancel.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), ok.c_str(), GTK_RESPONSE_OK);
  // Makes the Enter key confirm.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     std::unique_ptr<DialogCall> p(static_cast<DialogCall*>(data));
                     // Closing the box uses neither button.
                     std::string used = "null";
                     // The two buttons answer with their labels as JSON strings. Any other
                     // response, such as closing the box with Escape, leaves the JSON null set
                     // above.
                     if (response == GTK_RESPONSE_OK) used = json_string(p->ok);
                     if (response == GTK_RESPONSE_CANCEL) used = json_string(p->cancel);
                     gtk_widget_destroy(GTK_WIDGET(d));
                     p->answer(p->id, {true, used});
                   }),
                   pending);
  gtk_widget_show(dialog);
}

// Lets the user pick one file or folder and answers with its path as a JSON string, or with null
// when nothing was chosen. Like dialog_message it returns before the user has decided.
void Shell::dialog_open(std::int64_t id, const json::Json& args) {
  json::Json options = json::Json::object();
  if (const auto o = args.find("options"); o != args.end() && o->is_object()) options = *o;
  const bool directory = options.value("directory", false);
  const std::string title = optional_text(options, "title");
  const std::string default_path = optional_text(options, "defaultPath");
  auto* pending = new DialogCall{
      this, id, "", "",
      [this, page = page_](std::int64_t i, const Answer& a) { answer_page(page, i, a); }};

  if (automation_) {
    // The web view's own prompt(): the typed text is the path, a dismissal none.
    GVariantBuilder vars;
    g_variant_builder_init(&vars, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&vars, "{sv}", "title", g_variant_new_string(title.c_str()));
    webkit_web_view_call_async_javascript_function(
        view_, "return prompt(title);", -1, g_variant_builder_end(&vars), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          std::unique_ptr<DialogCall> p(static_cast<DialogCall*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), res, &error);
          std::string path;
          if (value != nullptr) {
            // prompt() gives null when dismissed, which is not a string, so path stays empty. An
            // empty entry ends the same way, and both are answered with null.
            if (jsc_value_is_string(value)) {
              gchar* text = jsc_value_to_string(value);
              path = text;
              g_free(text);
            }
            g_object_unref(value);
          }
          if (error != nullptr) g_error_free(error);
          p->answer(p->id, {true, path.empty() ? "null" : json_string(path)});
        },
        pending);
    return;
  }

  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.empty() ? nullptr : title.c_str(), GTK_WINDOW(window_),
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
      nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  if (!default_path.empty()) {
    // An existing folder is opened as the starting place. Any other path is taken as a file, so
    // that the chooser opens its folder with the file selected.
    if (g_file_test(default_path.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(fc, default_path.c_str());
    } else {
      gtk_file_chooser_set_filename(fc, default_path.c_str());
    }
  }
  if (const auto filters = options.find("filters");
      filters != options.end() && filters->is_array() && !directory) {
    for (const auto& f : *filters) {
      // An entry that is not an object is skipped and the rest still apply. Filters are left out
      // altogether when a folder is to be picked.
      if (!f.is_object()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, optional_text(f, "name").c_str());
      if (const auto exts = f.find("extensions"); exts != f.end() && exts->is_array()) {
        for (const auto& ext : *exts) {
          if (ext.is_string()) {
            gtk_file_filter_add_pattern(filter, any_case_pattern(ext.get<std::string>()).c_str());
          }
        }
      }
      gtk_file_chooser_add_filter(fc, filter);
    }
  }
  g_signal_connect(chooser, "response",
                   G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     std::unique_ptr<DialogCall> p(static_cast<DialogCall*>(data));
                     std::string picked = "null";
                     if (response == GTK_RESPONSE_ACCEPT) {
                       gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
                       if (file != nullptr) {
                         picked = json_string(path_text(Path(file)));
                         g_free(file);
                       }
                     }
                     // The chooser belongs to this code and not to a parent container, so the
                     // reference from its creation is dropped here, after the file name has been
                     // read from it.
                     g_object_unref(dialog);
                     p->answer(p->id, {true, picked});
                   }),
                   pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// On success nothing is answered: execv replaces the running program and the page goes with it.
// args_ is used because GTK may have taken options out of argv_.
void Shell::restart(std::int64_t id) {
  log::info(log::TARGET_LIB, "restarting");
  // execv discards output that is still buffered, so it is written out first.
  std::fflush(nullptr);
  // The program's file with the same arguments (a new one when an update replaced it); only a
  // failed exec comes back here.
  execv(executable_.empty() ? "/proc/self/exe" : executable_.c_str(), args_.data());
  answer(id, {false, json_string(std::string("restart failed: ") + std::strerror(errno))});
}

// The updater's calls block on the network: they run on the worker pool, and their answers and
// channel messages come back to the main thread in order.
void Shell::check_update(std::int64_t id) {
  // page_ is captured here on the main thread and not read in the job, which runs on a worker.
  const bool posted = state_.pools.workers().post([this, id, page = page_] {
    auto found = updater::answer_check(updater_, update_handles_);
    on_main([this, id, page, found = std::move(found)] {
      // A successful result is already JSON text and goes out as it is; an error is plain text and
      // has to be quoted.
      answer_page(page, id,
                  found ? Answer{true, *found} : Answer{false, json_string(found.error())});
    });
  });
  // When the job could not be posted its body does not run, so the answer has to come from here or
  // the page would wait for good.
  if (!posted) answer(id, {false, json_string("the update check could not start a thread")});
}

// Checks the arguments at once, then installs on a worker. Progress goes to the page's onEvent
// callback and the outcome settles the call itself.
void Shell::install_update(std::int64_t id, const Args& args) {
  auto rid = args.u64("rid");
  if (!rid) {
    answer(id, {false, json::compact(rid.error().value)});
    return;
  }
  auto channel = args.value("onEvent");
  if (!channel) {
    answer(id, {false, json::compact(channel.error().value)});
    return;
  }
  if ((*channel)->kind() != json::Kind::number) {
    answer(id,
           {false, json::compact(
                       args.invalid("onEvent", JsonError{"expected a channel id number"}).value)});
    return;
  }
  // Copied out before the job is posted, because args refers to the payload in call_service, which
  // is gone by the time the worker runs.
  const std::string callback = (*channel)->text();
  const std::uint64_t handle = *rid;
  const bool posted = state_.pools.workers().post([this, id, handle, callback, page = page_] {
    // The target is chosen in this order: the path given to use_updater, the file noted at the
    // start, and only without either the running executable as it is found now.
    auto executable =
        install_target_        ? tl::expected<std::filesystem::path, std::string>(*install_target_)
        : !executable_.empty() ? tl::expected<std::filesystem::path, std::string>(executable_)
                               : updater::running_executable();
    tl::expected<std::string, std::string> installed =
        executable ? updater::answer_download_and_install(
                         updater_, update_handles_, handle, *executable,
                         [this, callback, page](const std::string& message) {
                           // Progress messages and the final answer are queued from the same
                           // worker at the same priority, so the page sees them in the order they
                           // were sent. After a reload they are dropped, as the callback id
                           // belongs to the old page.
                           on_main([this, callback, page, message] {
                             if (page != page_) return;
                             call_page("window.__IVRA_IPC__.callback(Number(id), json);",
                                       {{"id", callback}, {"json", message}});
                           });
                         })
                   : tl::expected<std::string, std::string>(tl::unexpected(executable.error()));
    on_main([this, id, page, installed = std::move(installed)] {
      // Logged whether or not the page is still the same, so a failure leaves a trace even when
      // answer_page drops the answer.
      if (!installed) log::warn(log::TARGET_LIB, "the update failed: " + installed.error());
      answer_page(
          page, id,
          installed ? Answer{true, *installed} : Answer{false, json_string(installed.error())});
    });
  });
  if (!posted) answer(id, {false, json_string("the installation could not start a thread")});
}

[[noreturn]] void run(int argc, char** argv, const ExtraCommands& extra) {
  start_mark("main");
  // The shell lives for the whole process, which ends inside Shell::run.
  auto* shell = new Shell(argc, argv, platform::system_platform());
  shell->run(extra);
}

}  // namespace ivra::shell
