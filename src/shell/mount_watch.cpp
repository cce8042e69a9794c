#include "shell/mount_watch.hpp"

namespace ivra::shell {

MountWatch::~MountWatch() {
  if (monitor_) g_signal_handlers_disconnect_by_data(monitor_.get(), this);
  if (settle_source_ != 0) g_source_remove(settle_source_);
}

void MountWatch::start() {
  if (monitor_) return;
  monitor_.reset(g_unix_mount_monitor_get());
  connect_to(monitor_.get(), "mounts-changed", G_CALLBACK(&MountWatch::on_mounts_changed), this);
}

void MountWatch::on_mounts_changed(GUnixMountMonitor*, gpointer self) {
  auto* watch = static_cast<MountWatch*>(self);
  // The rest of a burst falls into the wait that its first change began; the notice goes out
  // a fixed time after that first change however long the burst lasts.
  if (watch->settle_source_ != 0) return;
  watch->settle_source_ = g_timeout_add(SETTLE_MS, &MountWatch::on_settled, watch);
}

gboolean MountWatch::on_settled(gpointer self) {
  auto* watch = static_cast<MountWatch*>(self);
  watch->settle_source_ = 0;
  watch->changed_();
  return G_SOURCE_REMOVE;
}

}  // namespace ivra::shell
