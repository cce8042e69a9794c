/*
 * Builds the GTK window, the web context and the web view, then turns their signals into calls on
 * the hooks. Construction order matters: the context comes first because the view is created from
 * it, and the view is then packed into the window. Destroying the window clears both raw pointers,
 * which the public methods test before they touch GTK. Navigation passes through decide_policy,
 * which keeps the page in the view and hands clicked outside links to open_with_default.
 */
#include "shell/window.hpp"

#include <string>
#include <utility>

#include "core/log.hpp"
#include "ivra_config.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/schemes.hpp"
#include "shell_config.hpp"

namespace ivra::shell {

namespace {

using OwnedOrigin = Owned<WebKitSecurityOrigin, webkit_security_origin_unref>;
using OwnedList = Owned<GList, g_list_free>;
using OwnedAppInfo = Owned<WebKitApplicationInfo, webkit_application_info_unref>;

// Four channels from 0 to 255: red, green, blue, alpha. The window's CSS and the view's own colour
// both read them, so the two stay the same.
constexpr auto& BACKGROUND = shell_config::WINDOW_BACKGROUND;

// The selector matches by widget name, so the name set in the constructor must stay equal to the
// one in this rule. CSS takes red, green and blue as they are but alpha from 0 to 1, hence the one
// division by 255.
void add_background(GtkWidget* window) {
  const auto& bg = BACKGROUND;
  const OwnedObject<GtkCssProvider> css(gtk_css_provider_new());
  const std::string rule = std::string("#ivra-main { background-color: rgba(") +
                           std::to_string(bg[0]) + "," + std::to_string(bg[1]) + "," +
                           std::to_string(bg[2]) + "," + std::to_string(bg[3] / 255.0) + "); }";
  gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
  // The style context takes its own reference to the provider, so the local holder may let go on
  // return.
  gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                 GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// The page's Notification object works without asking: its origin is granted up front.
void grant_notifications(WebKitWebContext* context, gpointer) {
  const OwnedOrigin origin(webkit_security_origin_new_for_uri(PAGE_ORIGIN.data()));
  // The list only borrows the origin: g_list_free releases the nodes, and `origin` is released by
  // its own holder after the list.
  const OwnedList allowed(g_list_append(nullptr, origin.get()));
  webkit_web_context_initialize_notification_permissions(context, allowed.get(), nullptr);
}

// Requests of other kinds, such as location or camera, are denied without a prompt. TRUE tells
// WebKit that the request has been answered.
gboolean allow_notifications_only(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

}  // namespace

// The signal handlers keep the raw `this`, so the object has to stay at its address while they can
// still fire.
MainWindow::MainWindow(const AssetMap& assets, const AssetScope& scope, StartAnswers* start,
                       GdkPixbuf* icon, bool automation, WindowHooks hooks)
    : hooks_(std::move(hooks)) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window_ = GTK_WINDOW(widget);
  gtk_window_set_title(window_, std::string(shell_config::WINDOW_TITLE).c_str());
  gtk_window_set_default_size(window_, shell_config::WINDOW_WIDTH, shell_config::WINDOW_HEIGHT);
  GdkGeometry hints{};
  hints.min_width = shell_config::WINDOW_MIN_WIDTH;
  hints.min_height = shell_config::WINDOW_MIN_HEIGHT;
  // GDK reads only the fields named by the flag, so the zeroed rest of `hints` sets no limit.
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  gtk_widget_set_name(widget, "ivra-main");
  if (icon != nullptr) gtk_window_set_icon(window_, icon);
  add_background(widget);

  create_context(assets, scope, start, automation);
  create_view(automation);

  gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(view_));
  // Only the child is shown here. The top-level stays hidden until show(), which then needs no
  // further call for the view.
  gtk_widget_show(GTK_WIDGET(view_));
  // TRUE stops GTK's default handling, which would destroy the window; FALSE lets that go on, and
  // "destroy" follows.
  connect_to(widget, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
               return gboolean(static_cast<MainWindow*>(self)->hooks_.keep_open());
             }),
             this);
  connect_to(widget, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
               auto* me = static_cast<MainWindow*>(self);
               // The pointers are cleared before the hook runs, so calls to show() or load_page()
               // from inside it do nothing.
               me->window_ = nullptr;
               me->view_ = nullptr;
               me->hooks_.destroyed();
             }),
             this);
}

void MainWindow::create_context(const AssetMap& assets, const AssetScope& scope,
                                StartAnswers* start, bool automation) {
  // The page's local storage stays where earlier builds, whose program name was "ivra", kept
  // it; WebKit would otherwise follow the program name, now the identifier.
  const std::string web_data = std::string(g_get_user_data_dir()) + "/ivra";
  const std::string web_cache = std::string(g_get_user_cache_dir()) + "/ivra";
  const OwnedObject<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
      "base-data-directory", web_data.c_str(), "base-cache-directory", web_cache.c_str(), nullptr));
  // The data manager can only be given at construction, so the storage folders must be settled
  // before this line. The context holds its own reference to it.
  context_.reset(webkit_web_context_new_with_website_data_manager(data_manager.get()));
  std::string entry = "/";  // appended: GCC 12 at -O3 warns falsely about "/" + text
  entry += shell_config::WINDOW_URL;
  register_schemes(context_.get(), assets, scope, entry, start);
  // WebKit emits this when a web process is about to start, so it is connected before the view
  // exists.
  connect_to(context_.get(), "initialize-notification-permissions",
             G_CALLBACK(&grant_notifications), nullptr);
  if (!automation) return;
  webkit_web_context_set_automation_allowed(context_.get(), TRUE);
  connect_to(context_.get(), "automation-started",
             G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
               const OwnedAppInfo info(webkit_application_info_new());
               webkit_application_info_set_name(info.get(),
                                                std::string(config::PRODUCT_NAME).c_str());
               webkit_application_info_set_version(info.get(), 0, 1, 0);
               webkit_automation_session_set_application_info(session, info.get());
               // A request for a web view is answered with the existing one instead of a new one.
               // WebKit accepts it only if it was constructed as controlled by automation, which
               // create_view does from the same flag. The window is shown first because it starts
               // hidden.
               connect_to(session, "create-web-view",
                          G_CALLBACK(+[](WebKitAutomationSession*, gpointer me) {
                            auto* window = static_cast<MainWindow*>(me);
                            window->show();
                            return window->view_;
                          }),
                          self);
             }),
             this);
}

// Needs context_, so it runs after create_context. The view starts with a floating reference,
// which the constructor's gtk_container_add takes over for the window.
void MainWindow::create_view(bool automation) {
  const OwnedObject<WebKitUserContentManager> content(webkit_user_content_manager_new());
  connect_to(
      content.get(), "script-message-received::ipc",
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
        auto* me = static_cast<MainWindow*>(self);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        // Messages that are not strings, or that arrive after the window is gone, are dropped
        // silently.
        if (me->view_ == nullptr || !jsc_value_is_string(value)) return;
        const OwnedText text(jsc_value_to_string(value));
        const gchar* uri = webkit_web_view_get_uri(me->view_);
        // Both arguments are views into memory that is only borrowed for the call: `text` is freed
        // when the handler returns. A hook that needs them later must copy them.
        me->hooks_.message(uri != nullptr ? uri : "", text.get());
      }),
      this);
  // The name must equal the detail after "::" in the signal above. Registering after connecting
  // leaves no gap in which a message would find no handler.
  webkit_user_content_manager_register_script_message_handler(content.get(), "ipc");

  // These three properties are construct-only, so they cannot be set on a finished view.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                       "user-content-manager", content.get(),
                                       "is-controlled-by-automation", automation, nullptr));
  const auto& bg = BACKGROUND;
  // GdkRGBA wants all four channels from 0 to 1, so 51 becomes 0.2 here, while the CSS rule keeps
  // it as 51.
  const GdkRGBA view_bg{bg[0] / 255.0, bg[1] / 255.0, bg[2] / 255.0, bg[3] / 255.0};
  webkit_web_view_set_background_color(view_, &view_bg);

  connect_to(view_, "decide-policy", G_CALLBACK(&MainWindow::decide_policy), this);
  connect_to(view_, "load-changed",
             G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
               if (event == WEBKIT_LOAD_COMMITTED)
                 static_cast<MainWindow*>(self)->hooks_.page_committed();
             }),
             this);
  connect_to(view_, "permission-request", G_CALLBACK(&allow_notifications_only), nullptr);
}

void MainWindow::load_page() {
  if (view_ == nullptr) return;
  const std::string url = std::string(PAGE_ORIGIN) + std::string(shell_config::WINDOW_URL);
  webkit_web_view_load_uri(view_, url.c_str());
}

void MainWindow::show() {
  if (window_ == nullptr) return;
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_deiconify(window_);
  gtk_window_present(window_);
}

void MainWindow::hide() {
  if (window_ != nullptr) gtk_widget_hide(GTK_WIDGET(window_));
}

// GTK sends the delete event from an idle callback, so `keep_open` is asked after this has
// returned.
void MainWindow::close() {
  if (window_ != nullptr) gtk_window_close(window_);
}

// TRUE means the decision was made here. For example, a clicked https link opens outside and the
// view stays put, while a script's redirect to the same address is just ignored. Other decision
// types, such as responses, return FALSE and get WebKit's default.
gboolean MainWindow::decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string_view uri =
      webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // New-window requests are left out even for the page's own origin, so they end in the ignore
  // below.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri.starts_with(PAGE_ORIGIN)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Clicked links to the web, mail and phone open in their own programs; nothing else leaves.
  const bool external_scheme = uri.starts_with("http:") || uri.starts_with("https:") ||
                               uri.starts_with("mailto:") || uri.starts_with("tel:");
  // A new-window request counts as clicked whatever its navigation type.
  const bool clicked =
      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (external_scheme && clicked) {
    if (auto opened = open_with_default(uri); !opened) {
      log::warn(log::TARGET_LIB,
                std::string("cannot open ") + std::string(uri) + ": " + opened.error());
    }
  }
  // Reached whether or not the outside program started, so a failed launch leaves the page where
  // it was.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

tl::expected<void, std::string> open_with_default(std::string_view target) {
  std::string uri(target);
  if (uri.starts_with("/")) {
    const OwnedText converted(g_filename_to_uri(uri.c_str(), nullptr, nullptr));
    if (!converted) return tl::unexpected("not a path: " + uri);
    uri = converted.get();
  }
  GErrorHolder error;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, error.out())) {
    return tl::unexpected(error.message("no default handler"));
  }
  return {};
}

}  // namespace ivra::shell
