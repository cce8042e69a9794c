/*
 * Builds a two-item GTK menu, attaches it to an application indicator and runs the owner's
 * callbacks when an item is activated. The icon goes through a PNG file in the user's runtime
 * folder, with a stock icon when that fails. A separate function works out what closing the window
 * does from the saved setting, the presence of a tray host and whether the program is busy.
 */
#include "shell/tray.hpp"

#include <string>

#include "core/log.hpp"
#include "core/settings.hpp"
#include "ivra_config.hpp"
#include "shell/tray_host.hpp"

namespace ivra::shell {

namespace {

// `hook` is the address of the Tray's own `open_` or `quit_`, so the Tray must stay alive for as
// long as the menu can send a signal.
void run_hook(GtkMenuItem*, gpointer hook) {
  (*static_cast<std::function<void()>*>(hook))();
}

// The indicator takes icons from files: the window icon is written where it can find it. Gives
// the folder, or none when the icon could not be written.
std::string write_icon(GdkPixbuf* icon, const char* name) {
  const OwnedText dir(
      g_build_filename(g_get_user_runtime_dir(), config::IDENTIFIER.data(), nullptr));
  // A folder that already exists counts as success, so later starts reuse it and write the icon
  // again.
  if (g_mkdir_with_parents(dir.get(), 0700) != 0) return {};
  const std::string file_name = std::string(name) + ".png";
  const OwnedText file(g_build_filename(dir.get(), file_name.c_str(), nullptr));
  if (!gdk_pixbuf_save(icon, file.get(), "png", nullptr, nullptr)) return {};
  return dir.get();
}

}  // namespace

Status Tray::build(GdkPixbuf* icon) {
  GtkWidget* menu = gtk_menu_new();
  open_item_ = gtk_menu_item_new_with_label("Open Ivra");
  quit_item_ = gtk_menu_item_new_with_label("Quit Ivra");
  if (menu == nullptr || open_item_ == nullptr || quit_item_ == nullptr) {
    return fail(Message(Code::internal).with_detail_error("the tray menu cannot be created"));
  }
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), open_item_);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit_item_);
  connect_to(open_item_, "activate", G_CALLBACK(&run_hook), &open_);
  connect_to(quit_item_, "activate", G_CALLBACK(&run_hook), &quit_);
  gtk_widget_show_all(menu);

  const char* tray_icon = "ivra-tray";
  const std::string icon_dir = icon != nullptr ? write_icon(icon, tray_icon) : std::string();
  const std::string id(config::IDENTIFIER);
  // The indicator gets the icon's name without its ending, plus the folder to look in: "ivra-tray"
  // finds ivra-tray.png. An empty folder name means there is no such file, and the build goes on
  // with the stock icon.
  indicator_.reset(icon_dir.empty()
                       ? app_indicator_new(id.c_str(), "application-x-executable",
                                           APP_INDICATOR_CATEGORY_APPLICATION_STATUS)
                       : app_indicator_new_with_path(id.c_str(), tray_icon,
                                                     APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                     icon_dir.c_str()));
  if (!indicator_) {
    return fail(Message(Code::internal).with_detail_error("the tray icon cannot be created"));
  }
  app_indicator_set_title(indicator_.get(), std::string(config::PRODUCT_NAME).c_str());
  app_indicator_set_menu(indicator_.get(), GTK_MENU(menu));
  // Indicator hosts open the menu on a left click; the middle click shows the window.
  app_indicator_set_secondary_activate_target(indicator_.get(), open_item_);
  // A new indicator is passive and stays hidden until this call, which therefore comes after the
  // menu is attached.
  app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_ACTIVE);
  return {};
}

void Tray::withdraw() {
  if (indicator_) app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_PASSIVE);
}

void Tray::set_label(GtkWidget* item, std::string_view text) {
  if (item == nullptr) return;
  // GTK needs text that ends in a null byte, which a string_view does not promise.
  const std::string copy(text);
  gtk_menu_item_set_label(GTK_MENU_ITEM(item), copy.c_str());
}

CloseAction close_requested(platform::Platform& platform, bool busy) {
  bool minimize_to_tray = false;
  // Without a settings path the setting counts as off, and the desktop is then not asked for a
  // tray host.
  if (auto path = settings_path(platform))
    minimize_to_tray = load_settings(platform, *path).minimize_to_tray;
  const bool tray_host = minimize_to_tray && tray_host_present();
  if (minimize_to_tray && !tray_host) {
    log::info(log::TARGET_LIB,
              "nothing can show the tray icon: the window closes instead of hiding");
  }
  return close_action(minimize_to_tray, tray_host, busy);
}

}  // namespace ivra::shell
