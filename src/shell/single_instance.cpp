#include "shell/single_instance.hpp"

namespace ivra::shell {

SingleInstance::Claim SingleInstance::claim(const std::string& id, bool hidden, std::string& why) {
  // The default flags make the application unique: the first to register owns the name.
  app_.reset(gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  connect_to(app_.get(), "activate", G_CALLBACK(&SingleInstance::on_activate), this);
  GErrorHolder error;
  if (!g_application_register(G_APPLICATION(app_.get()), nullptr, error.out())) {
    why = error.message("the session bus did not answer");
    return Claim::unguarded;
  }
  if (!g_application_get_is_remote(G_APPLICATION(app_.get()))) return Claim::first;
  if (!hidden) {
    // The request is sent without waiting for an answer: it must have left before the end.
    g_application_activate(G_APPLICATION(app_.get()));
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_.get()))) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
  }
  return Claim::handed_over;
}

void SingleInstance::on_activate(GApplication*, gpointer self) {
  static_cast<SingleInstance*>(self)->activated_();
}

}  // namespace ivra::shell
