#include "shell/schemes.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/log.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/glib_holders.hpp"
#include "shell/gtk_page_view.hpp"
#include "shell/start_marks.hpp"

namespace ivra::shell {

namespace {

// The error stays with the caller, whose temporary holder frees it after this call.
void refuse(WebKitURISchemeRequest* request, const OwnedError& error) {
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// How long the page's first request waits for the start-up answers. The page would wait for
// them anyway, so a short wait costs nothing; a longer one (a slow recovery or scan) leaves the
// page to show itself first and take the answers as its calls arrive.
constexpr guint START_ANSWERS_WAIT_MS = 100;

struct PageSource {
  const AssetMap& assets;
  std::string entry;          // the page's entry path, "/index.html"
  StartAnswers* start;        // nothing: the page asks for everything itself
  bool entry_served = false;  // main thread only
};

void finish(WebKitURISchemeRequest* request, std::string text, std::string_view path) {
  // The body is handed to GLib with the bytes that point into it, and freed with them.
  auto body = std::make_unique<std::string>(std::move(text));
  const char* start = body->data();
  const std::size_t size = body->size();
  const OwnedBytes served(g_bytes_new_with_free_func(start, size, &free_data<std::string>,
                                                     give_to_glib(std::move(body))));
  const OwnedObject<GInputStream> stream(g_memory_input_stream_new_from_bytes(served.get()));
  const std::string type(content_type_for(path));
  webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(size), type.c_str());
}

// The first request of the page's entry, held until the start-up answers are in or the wait is
// over, whichever comes first. Main thread.
struct HeldEntry {
  OwnedObject<WebKitURISchemeRequest> request;
  std::string html;
  std::string path;
  StartAnswers* start;
  guint timeout = 0;
  bool served = false;

  void serve(bool answers_in) {
    if (served) return;
    served = true;
    if (timeout != 0) g_source_remove(timeout);
    timeout = 0;
    std::optional<std::string> page;
    if (answers_in) {
      if (auto answers = start->take_all()) page = with_start_answers(html, *answers);
    }
    start_mark(page ? "page-with-answers" : "page-without-answers");
    finish(request.get(), page ? std::move(*page) : std::move(html), path);
  }
};

void hold_entry(WebKitURISchemeRequest* request, std::string html, std::string path,
                StartAnswers* start) {
  auto held = std::make_shared<HeldEntry>(HeldEntry{
      OwnedObject<WebKitURISchemeRequest>(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
      std::move(html), std::move(path), start});
  using Timeout = std::shared_ptr<HeldEntry>;
  held->timeout = g_timeout_add_full(
      G_PRIORITY_DEFAULT, START_ANSWERS_WAIT_MS,
      [](gpointer data) -> gboolean {
        const Timeout& entry = *static_cast<Timeout*>(data);
        entry->timeout = 0;  // this source ends by returning
        entry->serve(false);
        return G_SOURCE_REMOVE;
      },
      give_to_glib(std::make_unique<Timeout>(held)), &free_data<Timeout>);
  start->when_complete([held] { run_on_main([held] { held->serve(true); }); });
}

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
  auto& source = *static_cast<PageSource*>(data);
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  const AssetEntry* entry = nullptr;
  std::string path;
  if (uri.starts_with(PAGE_ORIGIN)) {
    path = std::string(uri.substr(PAGE_ORIGIN.size() - 1));
    path = path.substr(0, path.find_first_of("?#"));
    entry = source.assets.find(path);
  }
  if (entry == nullptr) {
    const std::string text(uri);
    refuse(request, OwnedError(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s",
                                           text.c_str())));
    return;
  }
  auto bytes = AssetMap::decompress(*entry);
  if (!bytes) {
    log::error(log::TARGET_LIB, bytes.error());
    refuse(request,
           OwnedError(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, bytes.error().c_str())));
    return;
  }
  // Only the first load gets the answers: a reload asks afresh, so that it shows what is now.
  if (source.start != nullptr && path == source.entry && !source.entry_served) {
    source.entry_served = true;
    hold_entry(request, std::move(*bytes), std::move(path), source.start);
    return;
  }
  finish(request, std::move(*bytes), path);
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const AssetScope& scope = *static_cast<const AssetScope*>(data);
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  auto deny = [request](const std::string& why) {
    refuse(request,
           OwnedError(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, why.c_str())));
  };
  // The URL is first turned into a path and then checked against the scope; failing either step is
  // answered as permission denied, before any file is opened.
  auto path = asset_url_path(uri);
  if (!path) return deny(path.error());
  auto canonical = scope.resolve(*path);
  if (!canonical) return deny(canonical.error());
  // The file that was checked is the one opened: its canonical path, not the requested one.
  const OwnedObject<GFile> file(g_file_new_for_path(canonical->c_str()));
  GErrorHolder error;
  const OwnedObject<GFileInputStream> stream(g_file_read(file.get(), nullptr, error.out()));
  if (!stream) {
    // A file that passed the check but cannot be opened is answered with GIO's own error.
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  std::error_code ec;
  // An unreadable size does not fail the request: -1 tells WebKit the length is unknown, and the
  // stream is served all the same.
  const auto size = std::filesystem::file_size(*canonical, ec);
  const std::string type(content_type_for(canonical->string()));
  webkit_uri_scheme_request_finish(request, G_INPUT_STREAM(stream.get()),
                                   ec ? -1 : static_cast<gint64>(size), type.c_str());
}

}  // namespace

void register_schemes(WebKitWebContext* context, const AssetMap& assets, const AssetScope& scope,
                      std::string_view entry, StartAnswers* start) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "ivra");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ivra");
  webkit_security_manager_register_uri_scheme_as_secure(security, "asset");
  // The asset handler only reads what it is given.
  webkit_web_context_register_uri_scheme(
      context, "ivra", &serve_page,
      give_to_glib(std::make_unique<PageSource>(PageSource{assets, std::string(entry), start})),
      &free_data<PageSource>);
  webkit_web_context_register_uri_scheme(context, "asset", &serve_asset,
                                         const_cast<AssetScope*>(&scope), nullptr);
}

}  // namespace ivra::shell
