/*
 * Carries C++ callables through GLib's C callbacks: each is moved to the heap, passed as user
 * data, and freed after its single run.
 */
#include "shell/gtk_page_view.hpp"

#include <memory>
#include <utility>

#include "shell/glib_holders.hpp"

namespace ivra::shell {

void run_on_main(std::function<void()> fn) {
  using Job = std::function<void()>;
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Job*>(data))();
        return G_SOURCE_REMOVE;
      },
      give_to_glib(std::make_unique<Job>(std::move(fn))), &free_data<Job>);
}

void call_page_function(WebKitWebView* view, std::string_view body,
                        const std::vector<PageArgument>& args,
                        std::function<void(JSCValue*)> done) {
  using Done = std::function<void(JSCValue*)>;
  GVariantBuilder vars;
  g_variant_builder_init(&vars, G_VARIANT_TYPE("a{sv}"));
  for (const auto& arg : args) {
    // g_variant_new_string needs valid UTF-8 and stops at the first NUL byte.
    g_variant_builder_add(&vars, "{sv}", arg.name.c_str(), g_variant_new_string(arg.value.c_str()));
  }
  // Without `done` both stay null, and the function's result and errors are ignored.
  GAsyncReadyCallback finished = nullptr;
  gpointer data = nullptr;
  if (done) {
    // A GAsyncReadyCallback is called exactly once: it takes back what it was given.
    finished = [](GObject* source, GAsyncResult* result, gpointer user_data) {
      const std::unique_ptr<Done> owned(static_cast<Done*>(user_data));
      GErrorHolder error;
      // The value is released when this callback returns, so a `done` that wants to keep it must
      // take its own reference.
      const OwnedObject<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
          WEBKIT_WEB_VIEW(source), result, error.out()));
      (*owned)(value.get());
    };
    data = give_to_glib(std::make_unique<Done>(std::move(done)));
  }
  // The body is passed with its length, so the view need not end in a NUL.
  webkit_web_view_call_async_javascript_function(
      view, body.data(), static_cast<gssize>(body.size()), g_variant_builder_end(&vars), nullptr,
      nullptr, nullptr, finished, data);
}

}  // namespace ivra::shell
