// ivra-fake-tray-host: stands in for the desktop's tray for end-to-end tests, which otherwise run
// where nothing can show a tray icon. Built only with the tests.
//   --status-notifier  owns org.kde.StatusNotifierWatcher on the session bus, a host registered
//   --system-tray      owns the display's legacy system tray selection _NET_SYSTEM_TRAY_S<n>
// Prints "ready" once the desktop sees it, then runs until it is killed.
#include <X11/Xlib.h>
#include <gio/gio.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

// GDBus checks incoming calls against this description, so the handlers below see only the methods
// and properties listed here.
constexpr const char* WATCHER_XML = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)";

// Standard output to a pipe is block-buffered, and the program then runs on without end. Without
// the flush, a waiting test would not see the line.
void ready() {
  std::puts("ready");
  std::fflush(stdout);
}

// Returns only on failure, so the result is 1 on every path.
int status_notifier() {
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(WATCHER_XML, &error);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (node == nullptr || bus == nullptr) {
    std::fprintf(stderr, "no session bus: %s\n", error != nullptr ? error->message : "?");
    return 1;
  }
  // Both methods get an empty reply, which fits their lack of out arguments. Registrations are
  // accepted but not recorded, so the item list stays empty. There is no setter because each
  // property is read-only.
  static const GDBusInterfaceVTable vtable{
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
         GDBusMethodInvocation* invocation,
         gpointer) { g_dbus_method_invocation_return_value(invocation, nullptr); },
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
         GError**, gpointer) -> GVariant* {
        const std::string_view name(property);
        if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (name == "ProtocolVersion") return g_variant_new_int32(0);
        return g_variant_new_strv(nullptr, 0);
      },
      nullptr,
      {}};
  // The object is exported before the name is requested, so a client that sees the name appear
  // finds the object already there.
  if (g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                        nullptr, nullptr, &error) == 0) {
    std::fprintf(stderr, "cannot export the watcher: %s\n", error->message);
    return 1;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // With no flags, a name held by another owner leaves this request queued and calls the second
  // callback, which ends the loop.
  g_bus_own_name_on_connection(
      bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer) { ready(); },
      [](GDBusConnection*, const gchar*, gpointer main_loop) {
        std::fputs("the watcher's name is taken\n", stderr);
        g_main_loop_quit(static_cast<GMainLoop*>(main_loop));
      },
      loop, nullptr);
  // The name callbacks run from this loop, so "ready" is printed only once it turns.
  g_main_loop_run(loop);
  return 1;
}

// The tiny window is never mapped; it exists to own the selection. Ownership lasts while the
// connection is open, so success never returns.
int system_tray() {
  Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) {
    std::fputs("no display\n", stderr);
    return 1;
  }
  const int screen = XDefaultScreen(x);
  const Window window = XCreateSimpleWindow(x, XRootWindow(x, screen), 0, 0, 1, 1, 0, 0, 0);
  // Each screen has its own selection: screen 0 gives "_NET_SYSTEM_TRAY_S0".
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
  const Atom atom = XInternAtom(x, selection.c_str(), False);
  XSetSelectionOwner(x, atom, window, CurrentTime);
  // Setting an owner gives no reply, so success is read back. The round trip also means that the
  // server has handled the request before "ready" is printed.
  if (XGetSelectionOwner(x, atom) != window) {
    std::fputs("the system tray selection is taken\n", stderr);
    return 1;
  }
  ready();
  for (;;) {
    XEvent event;
    XNextEvent(x, &event);  // docking requests are left unanswered
  }
}

}  // namespace

// Exit code 2 marks a missing or unknown mode, and 1 a mode that could not start or keep going.
// Arguments after the first are ignored.
int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "--status-notifier") return status_notifier();
  if (mode == "--system-tray") return system_tray();
  std::fputs("usage: ivra-fake-tray-host --status-notifier | --system-tray\n", stderr);
  return 2;
}
