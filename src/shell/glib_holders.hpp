// Owners of GLib objects and closures, so that each is released on every path by its holder,
// never by a hand-written unref at each exit.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace ivra::shell {

template <auto FREE>
struct GFreeWith {
  template <class T>
  void operator()(T* p) const {
    FREE(p);
  }
};

// A pointer released with `FREE` (never called on null).
template <class T, auto FREE>
using Owned = std::unique_ptr<T, GFreeWith<FREE>>;

template <class T>
using OwnedObject = Owned<T, g_object_unref>;
using OwnedText = Owned<gchar, g_free>;
using OwnedBytes = Owned<GBytes, g_bytes_unref>;
using OwnedVariant = Owned<GVariant, g_variant_unref>;
using OwnedError = Owned<GError, g_error_free>;

// The GError out-parameter of a call, freed with the holder.
class GErrorHolder {
 public:
  GErrorHolder() = default;
  GErrorHolder(const GErrorHolder&) = delete;
  GErrorHolder& operator=(const GErrorHolder&) = delete;
  ~GErrorHolder() {
    if (error_ != nullptr) g_error_free(error_);
  }

  GError** out() { return &error_; }
  GError* get() const { return error_; }
  explicit operator bool() const { return error_ != nullptr; }
  std::string message(std::string_view otherwise = "") const {
    return error_ != nullptr ? std::string(error_->message) : std::string(otherwise);
  }

 private:
  GError* error_ = nullptr;
};

// Hands `value` to GLib as user data, for GLib to free with `free_data<T>` (a GDestroyNotify)
// or `free_closure_data<T>` (a GClosureNotify).
template <class T>
gpointer give_to_glib(std::unique_ptr<T> value) {
  return value.release();
}
template <class T>
void free_data(gpointer data) {
  std::unique_ptr<T> owned(static_cast<T*>(data));
}
template <class T>
void free_closure_data(gpointer data, GClosure*) {
  std::unique_ptr<T> owned(static_cast<T*>(data));
}

// Connects `handler` to `signal` of `instance` with data that the connection owns: it is freed
// when the handler is disconnected or the instance is finalized.
template <class T>
gulong connect_owned(gpointer instance, const char* signal, GCallback handler,
                     std::unique_ptr<T> data) {
  return g_signal_connect_data(instance, signal, handler, give_to_glib(std::move(data)),
                               &free_closure_data<T>, GConnectFlags{});
}

// Connects `handler` to `signal` with `data` that outlives `instance` (the shell's own parts,
// which live as long as the process).
inline gulong connect_to(gpointer instance, const char* signal, GCallback handler, gpointer data) {
  return g_signal_connect_data(instance, signal, handler, data, nullptr, GConnectFlags{});
}

}  // namespace ivra::shell
