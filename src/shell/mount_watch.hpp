// Watches the system's mount table, so that the page learns of a drive plugged in or pulled out
// without a click: the archive folder, the drive list and the sleeping list follow the drives.
#pragma once

#include <gio/gunixmounts.h>

#include <functional>

#include "shell/glib_holders.hpp"

namespace ivra::shell {

class MountWatch {
 public:
  // Waits this long after a change for the rest of its burst (a drive brings several mounts, a
  // desktop's automounter remounts), so that a burst gives one notice.
  static constexpr unsigned SETTLE_MS = 250;

  // `changed` runs on the main thread, once per settled burst of changes.
  explicit MountWatch(std::function<void()> changed) : changed_(std::move(changed)) {}
  MountWatch(const MountWatch&) = delete;
  MountWatch& operator=(const MountWatch&) = delete;
  ~MountWatch();

  // Starts watching from the main thread (GIO polls /proc/self/mountinfo for its change
  // notice in the calling thread's main context).
  void start();

 private:
  static void on_mounts_changed(GUnixMountMonitor*, gpointer self);
  static gboolean on_settled(gpointer self);

  std::function<void()> changed_;
  OwnedObject<GUnixMountMonitor> monitor_;
  guint settle_source_ = 0;
};

}  // namespace ivra::shell
