/*
 * Answers one question by asking two places in turn: the session bus first, then the X server,
 * which is asked only when the bus gives no positive answer. Any failure along the way counts as
 * "no host", so the caller gets a plain bool and no error text.
 */
#include "shell/tray_host.hpp"

#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gio/gio.h>

#include <string>

#include "shell/glib_holders.hpp"

namespace ivra::shell {

namespace {

// The close waits for this answer on the main thread: a bus that hangs must not hang the window.
constexpr int BUS_TIMEOUT_MS = 500;

bool status_notifier_host() {
  GErrorHolder error;
  const OwnedObject<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus) return false;
  const OwnedVariant reply(g_dbus_connection_call_sync(
      bus.get(), "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
      "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, BUS_TIMEOUT_MS, nullptr,
      error.out()));
  // A failed call yields no reply, and so does one whose type is not "(v)", so the unpacking below
  // can rely on that shape.
  if (!reply) return false;  // no watcher, or one that does not say
  GVariant* value = nullptr;
  g_variant_get(reply.get(), "(v)", &value);
  // Unpacking "v" hands over a new reference, which this holder releases.
  const OwnedVariant owned(value);
  return g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value) != 0;
}

bool legacy_system_tray() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  // Each X screen has its own selection: screen 0 gives "_NET_SYSTEM_TRAY_S0".
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(XDefaultScreen(x));
  const Atom atom = XInternAtom(x, selection.c_str(), False);
  return XGetSelectionOwner(x, atom) != None;
}

}  // namespace

bool tray_host_present() {
  return status_notifier_host() || legacy_system_tray();
}

}  // namespace ivra::shell
