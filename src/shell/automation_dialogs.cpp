/*
 * Answers the shell's dialogs through the page's own confirm() and prompt() instead of native
 * boxes. Each request runs a small function in the web view, and its JavaScript result is turned
 * into the value the Done callback expects.
 */
#include <string>
#include <utility>

#include "shell/glib_holders.hpp"
#include "shell/gtk_dialogs.hpp"
#include "shell/gtk_page_view.hpp"

namespace ivra::shell {

namespace {

class AutomationDialogs final : public Dialogs {
 public:
  explicit AutomationDialogs(const MainWindow& window) : window_(window) {}

  void message(const MessageDialog& d, Done done) override {
    WebKitWebView* view = window_.view();
    if (view == nullptr) return;
    // The same words as the native box: its question above its text.
    std::string shown = d.title.empty() ? d.message : d.title + "\n\n" + d.message;
    // The text travels as a named argument and not as part of the script, so quotes in it cannot
    // break the call. The two button values are copied because the callback may run after d is
    // gone.
    call_page_function(view, "return confirm(message);", {{"message", std::move(shown)}},
                       [done = std::move(done), ok = d.ok, cancel = d.cancel](JSCValue* value) {
                         // Anything but a boolean true, a null value included, counts as cancel.
                         const bool confirmed = value != nullptr && jsc_value_is_boolean(value) &&
                                                jsc_value_to_boolean(value);
                         done(confirmed ? ok : cancel);
                       });
  }

  void open(const OpenDialog& d, Done done) override {
    WebKitWebView* view = window_.view();
    if (view == nullptr) return;
    call_page_function(view, "return prompt(title);", {{"title", d.title}},
                       [done = std::move(done)](JSCValue* value) {
                         std::string path;
                         if (value != nullptr && jsc_value_is_string(value)) {
                           // The string from JSC is newly allocated; the holder frees it once it
                           // is copied.
                           path = OwnedText(jsc_value_to_string(value)).get();
                         }
                         // A dismissed prompt gives null and an empty entry gives "", and both are
                         // reported as no path chosen.
                         done(path.empty() ? std::nullopt : std::optional(path));
                       });
  }

 private:
  // Not owned, so the window must outlive this object.
  const MainWindow& window_;
};

}  // namespace

std::unique_ptr<Dialogs> automation_dialogs(const MainWindow& window) {
  return std::make_unique<AutomationDialogs>(window);
}

}  // namespace ivra::shell
