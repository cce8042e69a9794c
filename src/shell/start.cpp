// The program's start and end: the shell that joins the core, the bridge and the GTK parts, the
// start order, the start-up hook, and the one place the process ends.
#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/commands.hpp"
#include "core/log.hpp"
#include "core/startup.hpp"
#include "ivra_config.hpp"
#include "platform/platform.hpp"
#include "shell/asset_map.hpp"
#include "shell/asset_scope.hpp"
#include "shell/bridge.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/glib_holders.hpp"
#include "shell/gtk_dialogs.hpp"
#include "shell/gtk_page_view.hpp"
#include "shell/mount_watch.hpp"
#include "shell/shell.hpp"
#include "shell/single_instance.hpp"
#include "shell/start_answers.hpp"
#include "shell/start_marks.hpp"
#include "shell/tray.hpp"
#include "shell/tray_host.hpp"
#include "shell/update_services.hpp"
#include "shell/window.hpp"
#include "shell/window_keys.hpp"
#include "shell_config.hpp"

namespace ivra::shell {

namespace {

// The application context needs far more stack than the main thread may have to spare.
constexpr std::size_t CONTEXT_STACK_SIZE = 8 * 1024 * 1024;

// A hidden start waits this long, looking every TRAY_HOST_POLL_MS, for something to show the
// tray icon (at login the desktop's panel may come up after the program) before it shows the
// window instead.
constexpr guint TRAY_HOST_POLL_MS = 500;
constexpr int TRAY_HOST_POLLS = 10;

// Ends the process: the one way out, after the output is flushed. Worker threads may still run
// (quitting cuts operations off), so nothing is unwound.
[[noreturn]] void end_process(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

[[noreturn]] void end_process(int status, const std::string& text) {
  std::cerr << text << "\n";
  end_process(status);
}

// What the configuration fixes before the window exists.
struct Context {
  AssetMap assets{embedded_assets()};
  OwnedObject<GdkPixbuf> icon;  // the default window icon, or none
  std::string icon_error;
};

OwnedObject<GdkPixbuf> load_icon(const AssetMap& assets, std::string& error) {
  const AssetEntry* entry = assets.find("/icon.svg");
  if (entry == nullptr) {
    error = "the page has no /icon.svg";
    return nullptr;
  }
  auto bytes = AssetMap::decompress(*entry);
  if (!bytes) {
    error = bytes.error();
    return nullptr;
  }
  const OwnedObject<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  gdk_pixbuf_loader_set_size(loader.get(), 128, 128);
  GErrorHolder failure;
  const bool read =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes->data()),
                              bytes->size(), failure.out()) &&
      gdk_pixbuf_loader_close(loader.get(), failure.out());
  if (!read) {
    error = failure.message("the icon could not be decoded");
    // A loader is closed before it goes, also after a failed write.
    gdk_pixbuf_loader_close(loader.get(), nullptr);
    return nullptr;
  }
  GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (icon == nullptr) {
    error = "the icon could not be decoded";
    return nullptr;
  }
  return OwnedObject<GdkPixbuf>(GDK_PIXBUF(g_object_ref(icon)));
}

// The embedded page's entry, "/index.html". Appended, not "/" + text: GCC 12 at -O3 warns
// falsely about that form once it is inlined.
std::string page_entry() {
  std::string entry = "/";
  entry += shell_config::WINDOW_URL;
  return entry;
}

}  // namespace

class Shell final : public ShellHost, public TrayItems {
 public:
  Shell(int argc, char** argv, platform::Platform& platform, bool start_answers)
      : argc_(argc),
        argv_(argv),
        start_answers_(start_answers ? std::make_unique<StartAnswers>() : nullptr),
        // The switch, unlike --hidden, is never the program's own path.
        automation_(has_argument(argc - 1, argv + 1, "--automation")),
        hidden_(started_hidden(argc, argv)),
        state_(platform, *this),
        bridge_(page_view_, state_, dispatcher_),
        tray_([this] { show_window(); }, [this] { tray_quit(); }),
        mounts_([this] { emit("volumes-changed", json::Json::object()); }),
        instance_([this] { activated(); }) {
    updates_.restart_args.assign(argv, argv + argc);
    updates_.restart_args.push_back(nullptr);
    if (auto self = updater::running_executable()) updates_.executable = std::move(*self);
    add_update_services(bridge_, state_.pools.workers(), updates_);
    bridge_.use_start_answers(start_answers_.get());
  }

  [[noreturn]] void run(const ExtraCommands& extra);

  // ShellHost (any thread)
  void emit(std::string_view event, const json::Json& payload) override {
    bridge_.emit(event, payload);
  }
  tl::expected<void, std::string> allow_asset_file(const Path& path) override {
    return scope_.allow_file(path);
  }
  tl::expected<void, std::string> allow_asset_dir(const Path& path) override {
    return scope_.allow_dir(path);
  }
  tl::expected<void, std::string> open_with_default(std::string_view target) override {
    return shell::open_with_default(target);
  }
  void show_main_window() override {
    run_on_main([this] { show_window(); });
  }
  void exit(int code) override {
    run_on_main([this, code] { quit(code); });
  }

  // TrayItems (main thread: set_tray_labels is a sync command)
  void set_open_text(std::string_view text) override { tray_.set_open_text(text); }
  void set_quit_text(std::string_view text) override { tray_.set_quit_text(text); }

  void use_updater(updater::UpdaterSettings settings, std::optional<std::filesystem::path> target) {
    updates_.updater = updater::Updater(std::move(settings));
    updates_.install_target = std::move(target);
  }

  void close_main_window() {
    if (window_) window_->close();
  }

 private:
  void start_context();
  void finish_context();
  void create_window();
  void start_up();
  [[noreturn]] void fail_start(const std::string& text);
  void show_window() {
    if (window_) window_->show();
  }
  void quit(int code) {
    exit_code_ = code;
    gtk_main_quit();
  }
  bool keep_window_open();
  void tray_quit();
  void activated();
  void stay_hidden_while_a_tray_host_is_there();

  int argc_;
  char** argv_;                                  // GTK takes its own arguments out of these
  std::unique_ptr<StartAnswers> start_answers_;  // lives as long as the workers that answer it
  bool automation_;
  bool hidden_;
  AppState state_;
  Dispatcher dispatcher_;
  AssetScope scope_;
  GtkPageView page_view_;
  Bridge bridge_;
  UpdateServices updates_;
  std::unique_ptr<Context> context_;
  pthread_t context_thread_{};
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<Dialogs> dialogs_;
  Tray tray_;
  MountWatch mounts_;
  SingleInstance instance_;
  bool started_ = false;
  bool show_when_started_ = false;
  int tray_host_polls_ = 0;
  int exit_code_ = 0;
};

void request_main_window_close(Shell& shell) {
  shell.close_main_window();
}

void use_updater(Shell& shell, updater::UpdaterSettings settings,
                 std::optional<std::filesystem::path> target) {
  shell.use_updater(std::move(settings), std::move(target));
}

void Shell::start_context() {
  // The context needs no display, so it is built while GTK starts.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, CONTEXT_STACK_SIZE);
  const int created = pthread_create(
      &context_thread_, &attr,
      [](void* self) -> void* {
        auto* shell = static_cast<Shell*>(self);
        try {
          auto context = std::make_unique<Context>();
          if (context->assets.find(page_entry()) == nullptr) {
            return nullptr;
          }
          context->icon = load_icon(context->assets, context->icon_error);
          shell->context_ = std::move(context);
        } catch (...) {
          shell->context_.reset();
        }
        return nullptr;
      },
      this);
  pthread_attr_destroy(&attr);
  if (created != 0) {
    end_process(1,
                std::string("unable to create thread with 8MiB stack: ") + std::strerror(created));
  }
}

void Shell::finish_context() {
  pthread_join(context_thread_, nullptr);
  if (!context_) {
    end_process(
        1, std::string("the generated application context failed during its creation: the page "
                       "entry ") +
               page_entry() + " is not in the embedded asset map");
  }
}

void Shell::run(const ExtraCommands& extra) {
  // The window's class and Wayland app id are the identifier, as the desktop entry's name and
  // StartupWMClass are, so docks and menus group the window with its entry.
  const std::string id(config::IDENTIFIER);
  g_set_prgname(id.c_str());
  g_set_application_name(std::string(config::PRODUCT_NAME).c_str());
  // The context thread decodes the icon while GTK starts, and both would register the image
  // types on first use: two threads doing that at once can deadlock in GLib's type system.
  g_type_ensure(GDK_TYPE_PIXBUF);
  g_type_ensure(GDK_TYPE_PIXBUF_LOADER);
  start_context();
  if (!gtk_init_check(&argc_, &argv_)) end_process(1, "ivra: cannot initialise GTK (no display?)");
  // Without this, GTK would capitalise the class's first letter.
  gdk_set_program_class(id.c_str());
  start_mark("gtk");
  std::string unguarded;
  switch (instance_.claim(id, hidden_, unguarded)) {
    case SingleInstance::Claim::first:
    case SingleInstance::Claim::unguarded:
      break;
    case SingleInstance::Claim::handed_over:
      end_process(0);
  }
  install_log(state_.platform);
  if (!unguarded.empty()) {
    log::warn(log::TARGET_LIB, "could not claim the identifier on the session bus (" + unguarded +
                                   "): a second launch starts a second window");
  }

  register_all_commands(dispatcher_);
  if (extra) extra(dispatcher_, *this);

  finish_context();
  start_mark("context");
  if (!context_->icon_error.empty()) {
    log::warn(log::TARGET_LIB,
              "failed to load the default window icon from the application icon resource: " +
                  context_->icon_error);
  }
  create_window();
  start_mark("window");

  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer self) -> gboolean {
        static_cast<Shell*>(self)->start_up();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  gtk_main();
  end_process(exit_code_);
}

void Shell::create_window() {
  WindowHooks hooks{
      .message = [this](std::string_view uri,
                        std::string_view message) { bridge_.receive(uri, message); },
      .page_committed = [this] { bridge_.page_committed(); },
      .keep_open = [this] { return keep_window_open(); },
      .destroyed =
          [this] {
            page_view_.set_view(nullptr);
            quit(0);
          },
  };
  window_ = std::make_unique<MainWindow>(context_->assets, scope_, start_answers_.get(),
                                         context_->icon.get(), automation_, std::move(hooks));
  page_view_.set_view(window_->view());
  add_window_keys(window_->window(),
                  {.quit = [this] { tray_quit(); }, .close = [this] { window_->close(); }});
  dialogs_ = automation_ ? automation_dialogs(*window_) : native_dialogs(*window_);
  add_dialog_services(bridge_, *dialogs_);
}

// The start-up hook, the loop's first job. The web view's process takes long to start, so the
// page's load begins first. No command of the page can come in before this hook has returned,
// and by then the journal and the tray items exist. Last, the page's start-up calls go to the
// core on a worker, to be answered by the time the web view asks for the page.
void Shell::start_up() {
  start_mark("load");
  window_->load_page();
  if (auto opened = startup_open_journal(state_); !opened) {
    fail_start(message_display(opened.error()));
  }
  start_mark("journal");
  if (auto tray = tray_.build(context_->icon.get()); !tray) {
    fail_start(message_display(tray.error()));
  }
  start_mark("tray");
  state_.tray = this;
  startup_readmit_avatar(state_);
  mounts_.start();
  started_ = true;
  if (!hidden_ || show_when_started_) {
    show_window();
  } else if (!tray_host_present()) {
    stay_hidden_while_a_tray_host_is_there();
  }
  start_mark("shown");
  // Unasked, the page asks for everything itself once its first request has waited a little.
  if (start_answers_) {
    state_.pools.workers().post([this] { start_answers_->ask(state_, dispatcher_); });
  }
}

// A later launch asks for the window.
void Shell::activated() {
  if (!started_) {
    show_when_started_ = true;
    return;
  }
  tray_host_polls_ = TRAY_HOST_POLLS;  // shown now: no later show for want of a tray
  show_window();
}

// Hidden, the window can only come back through the tray icon: without anything to show the
// icon, the window is shown after all.
void Shell::stay_hidden_while_a_tray_host_is_there() {
  g_timeout_add(
      TRAY_HOST_POLL_MS,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<Shell*>(data);
        if (self->tray_host_polls_ >= TRAY_HOST_POLLS) return G_SOURCE_REMOVE;
        if (tray_host_present()) return G_SOURCE_REMOVE;
        if (++self->tray_host_polls_ < TRAY_HOST_POLLS) return G_SOURCE_CONTINUE;
        log::info(log::TARGET_LIB,
                  "nothing can show the tray icon: the window is shown instead of starting hidden");
        self->show_window();
        return G_SOURCE_REMOVE;
      },
      this);
}

void Shell::fail_start(const std::string& text) {
  std::cerr << text << "\n";
  tray_.withdraw();
  end_process(1);
}

bool Shell::keep_window_open() {
  switch (close_requested(state_.platform, state_.busy.load())) {
    case CloseAction::hide:
      window_->hide();
      return true;
    case CloseAction::refuse:
      emit("close-requested-while-busy", nullptr);
      return true;
    case CloseAction::close:
      break;
  }
  return false;
}

void Shell::tray_quit() {
  if (state_.busy.load()) {
    show_window();
    emit("close-requested-while-busy", nullptr);
    return;
  }
  quit(0);
}

[[noreturn]] void run(int argc, char** argv, const ExtraCommands& extra, bool start_answers) {
  start_mark("main");
  // The shell lives for the whole process, which ends inside Shell::run.
  const auto shell =
      std::make_unique<Shell>(argc, argv, platform::system_platform(), start_answers);
  shell->run(extra);
}

}  // namespace ivra::shell
