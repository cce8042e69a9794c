// One instance per user session: the program's identifier, owned on the session bus through a
// GtkApplication. A second launch finds the first there, asks it to show its window (unless it
// was started hidden, which asks for nothing) and ends.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "shell/glib_holders.hpp"

namespace ivra::shell {

class SingleInstance {
 public:
  enum class Claim {
    first,        // this process is the one instance: it goes on
    handed_over,  // another runs: it was asked to show itself (or, hidden, left alone)
    unguarded,    // the bus refused the claim or did not answer: this process goes on alone
  };

  // `activated` runs on the main thread whenever a later launch asks this instance to show.
  explicit SingleInstance(std::function<void()> activated) : activated_(std::move(activated)) {}
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Claims `id` on the session bus (after GTK is initialised). When another instance holds it,
  // asks that one to show its window unless `hidden`, and waits until the request has left.
  // `why` gets the bus's error for `unguarded`. Without any session bus GLib gives `first`:
  // there is nobody to meet.
  Claim claim(const std::string& id, bool hidden, std::string& why);

 private:
  static void on_activate(GApplication*, gpointer self);

  std::function<void()> activated_;
  OwnedObject<GtkApplication> app_;
};

}  // namespace ivra::shell
