#include <filesystem>
#include <string>
#include <utility>

#include "base/message.hpp"
#include "shell/glib_holders.hpp"
#include "shell/gtk_dialogs.hpp"

namespace ivra::shell {

namespace {

struct PendingMessage {
  Dialogs::Done done;
  std::string ok;
  std::string cancel;
};

struct PendingOpen {
  Dialogs::Done done;
  OwnedObject<GtkFileChooserNative> chooser;  // released once it has answered
};

void message_answered(GtkDialog* box, gint response, gpointer data) {
  auto* pending = static_cast<PendingMessage*>(data);
  // Closing the box uses neither button.
  std::optional<std::string> used;
  if (response == GTK_RESPONSE_OK) used = pending->ok;
  if (response == GTK_RESPONSE_CANCEL) used = pending->cancel;
  const Dialogs::Done done = std::move(pending->done);
  gtk_widget_destroy(GTK_WIDGET(box));  // and with it `pending`
  if (done) done(std::move(used));
}

void open_answered(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingOpen*>(data);
  std::optional<std::string> picked;
  if (response == GTK_RESPONSE_ACCEPT) {
    const OwnedText file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    if (file) picked = path_text(std::filesystem::path(file.get()));
  }
  const Dialogs::Done done = std::move(pending->done);
  // The last reference: the chooser, and `pending` with it, go when this handler returns.
  const auto chooser = std::move(pending->chooser);
  if (done) done(std::move(picked));
}

// The page is dark: the dialogs and pickers the shell opens over it follow. Asked for at the
// first dialog rather than at start, since GTK reloads its theme for it (some 60 ms).
void follow_page_theme() {
  static bool asked = false;
  if (asked) return;
  asked = true;
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
}

class NativeDialogs final : public Dialogs {
 public:
  explicit NativeDialogs(const MainWindow& window) : window_(window) {}

  void message(const MessageDialog& d, Done done) override {
    follow_page_theme();
    // The title is also the box's question in bold: without a window manager no title bar shows
    // it, and the question is what names the game.
    GtkWidget* box = gtk_message_dialog_new(
        window_.window(),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        d.warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
        d.title.empty() ? d.message.c_str() : d.title.c_str());
    if (!d.title.empty()) {
      gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", d.message.c_str());
    }
    gtk_window_set_title(GTK_WINDOW(box), d.title.c_str());
    gtk_dialog_add_button(GTK_DIALOG(box), d.cancel.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(box), d.ok.c_str(), GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    connect_owned(
        box, "response", G_CALLBACK(&message_answered),
        std::make_unique<PendingMessage>(PendingMessage{std::move(done), d.ok, d.cancel}));
    gtk_widget_show(box);
  }

  void open(const OpenDialog& d, Done done) override {
    follow_page_theme();
    OwnedObject<GtkFileChooserNative> chooser(gtk_file_chooser_native_new(
        d.title.empty() ? nullptr : d.title.c_str(), window_.window(),
        d.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
        nullptr));
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser.get());
    if (!d.default_path.empty()) {
      if (g_file_test(d.default_path.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(fc, d.default_path.c_str());
      } else {
        gtk_file_chooser_set_filename(fc, d.default_path.c_str());
      }
    }
    for (const auto& f : d.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();  // floating: the chooser takes it
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& pattern : f.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
      gtk_file_chooser_add_filter(fc, filter);
    }
    GtkNativeDialog* native = GTK_NATIVE_DIALOG(chooser.get());
    connect_owned(native, "response", G_CALLBACK(&open_answered),
                  std::make_unique<PendingOpen>(PendingOpen{std::move(done), std::move(chooser)}));
    gtk_native_dialog_set_modal(native, TRUE);
    gtk_native_dialog_show(native);
  }

 private:
  const MainWindow& window_;
};

}  // namespace

std::unique_ptr<Dialogs> native_dialogs(const MainWindow& window) {
  return std::make_unique<NativeDialogs>(window);
}

}  // namespace ivra::shell
