// The bridge's view on WebKitGTK: page functions called with string arguments, and the hop to
// the GTK main loop.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string_view>
#include <vector>

#include "shell/bridge.hpp"

namespace ivra::shell {

// Runs `fn` on the main thread: at once when called there, else queued in call order.
void run_on_main(std::function<void()> fn);

// Calls a function of the page in `view` with `args` as strings (other kinds of argument never
// complete on this WebKit). `done`, if given, gets the function's value, or null when it failed.
void call_page_function(WebKitWebView* view, std::string_view body,
                        const std::vector<PageArgument>& args,
                        std::function<void(JSCValue*)> done = {});

class GtkPageView final : public PageView {
 public:
  // The main window's web view; none before it exists and once it is destroyed.
  void set_view(WebKitWebView* view) { view_ = view; }

  void call_function(std::string_view body, const std::vector<PageArgument>& args) override {
    if (view_ != nullptr) call_page_function(view_, body, args);
  }
  void post(std::function<void()> fn) override { run_on_main(std::move(fn)); }

 private:
  WebKitWebView* view_ = nullptr;
};

}  // namespace ivra::shell
