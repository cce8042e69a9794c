#include "shell/window_keys.hpp"

#include <memory>
#include <utility>

#include "shell/glib_holders.hpp"

namespace ivra::shell {

namespace {

using Action = std::function<void()>;

// Binds Ctrl+`key` in `group` to `action`, which the binding owns.
void bind_key(GtkAccelGroup* group, guint key, Action action) {
  GClosure* closure = g_cclosure_new(
      G_CALLBACK(+[](GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) -> gboolean {
        (*static_cast<Action*>(data))();
        return TRUE;
      }),
      give_to_glib(std::make_unique<Action>(std::move(action))), &free_closure_data<Action>);
  gtk_accel_group_connect(group, key, GDK_CONTROL_MASK, GtkAccelFlags{}, closure);
}

}  // namespace

void add_window_keys(GtkWindow* window, WindowKeys keys) {
  // The window holds the group from here on.
  const OwnedObject<GtkAccelGroup> group(gtk_accel_group_new());
  bind_key(group.get(), GDK_KEY_q, std::move(keys.quit));
  bind_key(group.get(), GDK_KEY_w, std::move(keys.close));
  gtk_window_add_accel_group(window, group.get());
}

}  // namespace ivra::shell
