/*
 * Answers the web view's requests for two URI schemes: "ivra" from the asset map in memory,
 * "asset" from files on disk that the scope admits. Each handler finishes its request once, with a
 * stream, its length and a content type, or with a GError. register_schemes ties both to a context
 * and passes the map and the scope as bare pointers, so they must live as long as the context can
 * call the handlers.
 */
#include "shell/schemes.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "core/log.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/glib_holders.hpp"

namespace ivra::shell {

namespace {

// The error stays with the caller, whose temporary holder frees it after this call.
void refuse(WebKitURISchemeRequest* request, const OwnedError& error) {
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
  const AssetMap& assets = *static_cast<const AssetMap*>(data);
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  const AssetEntry* entry = nullptr;
  std::string path;
  if (uri.starts_with(PAGE_ORIGIN)) {
    path = std::string(uri.substr(PAGE_ORIGIN.size() - 1));
    path = path.substr(0, path.find_first_of("?#"));
    entry = assets.find(path);
  }
  // A URI outside the page's origin and a path the map lacks end in the same not-found error.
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
  // The body is handed to GLib with the bytes that point into it, and freed with them.
  auto body = std::make_unique<std::string>(std::move(*bytes));
  // Pointer and size are read before `body` is given away, because the order in which call
  // arguments are evaluated is not fixed. Moving the unique_ptr leaves the string where it is, so
  // `start` stays valid.
  const char* start = body->data();
  const std::size_t size = body->size();
  const OwnedBytes served(g_bytes_new_with_free_func(start, size, &free_data<std::string>,
                                                     give_to_glib(std::move(body))));
  // The stream holds its own reference to the bytes, so the local holders can let go on return
  // while WebKit is still reading.
  const OwnedObject<GInputStream> stream(g_memory_input_stream_new_from_bytes(served.get()));
  const std::string type(content_type_for(path));
  webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(size), type.c_str());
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

void register_schemes(WebKitWebContext* context, const AssetMap& assets, const AssetScope& scope) {
  // Both schemes count as secure, so the page can load "asset" URLs without their being treated as
  // mixed content. CORS requests are enabled for "ivra" alone.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "ivra");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ivra");
  webkit_security_manager_register_uri_scheme_as_secure(security, "asset");
  // The handlers only read what they are given.
  webkit_web_context_register_uri_scheme(context, "ivra", &serve_page,
                                         const_cast<AssetMap*>(&assets), nullptr);
  webkit_web_context_register_uri_scheme(context, "asset", &serve_asset,
                                         const_cast<AssetScope*>(&scope), nullptr);
}

}  // namespace ivra::shell
