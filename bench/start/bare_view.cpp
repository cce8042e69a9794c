// The start benchmark's baseline: the least a GTK 3 + WebKitGTK program does to show a page. A
// window with one web view that loads a static page from the folder named by BARE_VIEW_PAGE,
// served through a custom scheme as the program serves its own page; `--automation` lets
// WebKitWebDriver drive it. Built only for the benchmark.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The scheme before "://" must be the "bare" that main registers, or the page's address would
// never reach serve.
constexpr std::string_view ORIGIN = "bare://page";

// Chooses the MIME type by the end of the path, case-sensitively, so "/A.HTML" gets the fallback
// type. The order of the tests does not matter: "/a.woff2" does not end with ".woff".
std::string type_of(std::string_view path) {
  const auto ends = [&](std::string_view tail) { return path.ends_with(tail); };
  if (ends(".html")) return "text/html";
  if (ends(".css")) return "text/css";
  if (ends(".js")) return "text/javascript";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".woff2")) return "font/woff2";
  if (ends(".woff")) return "font/woff";
  return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer folder) {
  std::string path(webkit_uri_scheme_request_get_path(request));
  if (path.empty() || path == "/") path = "/index.html";
  const std::string file = static_cast<const char*>(folder) + path;
  gchar* bytes = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  // Any ".." refuses the path before the disk is touched, even inside a name such as "/a..b.js".
  // The read is then skipped and `error` is still null, so the branch creates one.
  if (path.find("..") != std::string::npos ||
      !g_file_get_contents(file.c_str(), &bytes, &size, &error)) {
    if (error == nullptr) error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream takes over `bytes` and releases them with g_free, so they must not be freed here.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size),
                                   type_of(path).c_str());
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  bool automation = false;
  for (int i = 1; i < argc; ++i)
    automation = automation || std::string_view(argv[i]) == "--automation";
  const char* folder = std::getenv("BARE_VIEW_PAGE");
  if (folder == nullptr) {
    g_printerr("bare_view: set BARE_VIEW_PAGE to the folder of the page to show\n");
    return 2;
  }
  gtk_init(&argc, &argv);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 720);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  WebKitWebContext* context = webkit_web_context_new();
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), "bare");
  // The scheme must be registered before the load below. The handler keeps the raw getenv pointer
  // with no destroy callback, so the environment entry must stay unchanged while the program runs.
  webkit_web_context_register_uri_scheme(context, "bare", &serve, const_cast<char*>(folder),
                                         nullptr);
  // Both properties can be set only at construction, hence g_object_new instead of a plain
  // constructor call.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "is-controlled-by-automation", automation, nullptr));
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    // Each new session's request for a web view is answered with the view already in the window,
    // so the driver controls that page and no second view is made. The unary plus turns each
    // lambda into the plain function pointer that G_CALLBACK can cast.
    g_signal_connect(
        context, "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer v) {
          g_signal_connect(session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer me) {
                             return static_cast<WebKitWebView*>(me);
                           }),
                           v);
        }),
        view);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  const std::string url = std::string(ORIGIN) + "/index.html";
  webkit_web_view_load_uri(view, url.c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
