/*
 * Finds, downloads, verifies and installs an update. A check fetches a manifest from the endpoints
 * in turn; an installation fetches the package into memory, verifies its signature and only then
 * swaps the executable on disk. Both fetch through http_get, which shares one Fetch object with
 * libcurl's write callback: the callback fills the body, reports events and records why it
 * stopped, and http_get turns that into the result. Failures are returned as UpdateError values,
 * with the address added where a transfer or manifest is at fault.
 */
#include "shell/updater/updater.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "ivra_config.hpp"
#include "shell/updater/install_place.hpp"
#include "shell/updater/minisign.hpp"

namespace ivra::updater {
namespace {

// curl_global_init is not thread-safe in every libcurl build, so one call is made however many
// threads arrive at once.
void ensure_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct FetchLimits {
  long total_timeout_seconds = 0;  // 0: no overall limit (a stalled transfer still ends)
  std::uint64_t max_bytes = 0;
};

// The state of one transfer. Use a fresh object for each: `started` and `body` are not reset, so a
// second transfer would announce nothing and append to the first one's bytes.
struct Fetch {
  CURL* curl = nullptr;
  const FetchLimits* limits = nullptr;
  std::function<void(std::optional<std::uint64_t>)> on_start;
  std::function<void(std::size_t)> on_chunk;
  std::string body;
  bool started = false;
  std::optional<UpdateError> error;  // set when a callback stopped the transfer
};

UpdateError too_large(const FetchLimits& limits) {
  return update_error(UpdateErrorCode::too_large, std::to_string(limits.max_bytes));
}

// Runs once per transfer, at the first body bytes or, for an empty body, after the transfer. It
// waits until then because the length is known only once the headers are in.
void start(Fetch& f) {
  if (f.started) return;
  f.started = true;
  // libcurl gives -1 when the server announced no length; the handler then gets nullopt.
  curl_off_t length = -1;
  curl_easy_getinfo(f.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  std::optional<std::uint64_t> announced;
  if (length >= 0) announced = static_cast<std::uint64_t>(length);
  if (announced && *announced > f.limits->max_bytes) {
    f.error = too_large(*f.limits);
    return;
  }
  if (f.on_start) f.on_start(announced);
}

// Returning less than `n` makes libcurl stop with CURLE_WRITE_ERROR, so 0 means "abort" and
// f.error holds the reason. Exceptions are caught here because they must not travel through
// libcurl's C code.
std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto& f = *static_cast<Fetch*>(user);
  std::size_t n = size * count;
  try {
    long status = 0;
    curl_easy_getinfo(f.curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) return 0;  // reported after the transfer; an error page is no event
    start(f);
    if (f.error) return 0;
    // Counts what really arrives, since the length may be missing or wrong. With a limit of 100
    // and 90 bytes held, a chunk of 10 fits and one of 11 stops the transfer.
    if (f.body.size() + n > f.limits->max_bytes) {
      f.error = too_large(*f.limits);
      return 0;
    }
    f.body.append(data, n);
    if (f.on_chunk) f.on_chunk(n);
    return n;
  } catch (const std::exception& e) {
    f.error = update_error(UpdateErrorCode::handler_failed, e.what());
  } catch (...) {
    f.error = update_error(UpdateErrorCode::handler_failed);
  }
  return 0;
}

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// GET `url`; the body when the server answered 200.
tl::expected<std::string, UpdateError> http_get(const std::string& url, bool allow_local_http,
                                                const FetchLimits& limits, Fetch& f) {
  if (!url_allowed(url, allow_local_http)) {
    UpdateError refused = update_error(UpdateErrorCode::url_refused);
    refused.url = url;
    return tl::unexpected(std::move(refused));
  }
  ensure_curl();
  CurlHandle curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return tl::unexpected(update_error(UpdateErrorCode::transfer_not_started));
  f.curl = curl.get();
  f.limits = &limits;
  char errbuf[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Plain http is possible only for the first request when local http is allowed; redirects must
  // go to https.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, allow_local_http ? "http,https" : "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_SECONDS);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, limits.total_timeout_seconds);
  // A transfer slower than 1 KiB/s for a minute has stalled.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1024L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  std::string agent = std::string(config::PRODUCT_NAME) + "/" + std::string(config::VERSION);
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &f);

  CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  auto failed = [&url](UpdateError error) {
    error.url = url;
    return tl::unexpected(std::move(error));
  };
  // The order matters. A stop by the callback reaches libcurl only as a write error, so its
  // recorded reason comes first. Next is the status: a 404 with a body ends in CURLE_WRITE_ERROR,
  // one without in CURLE_OK, and both report 404. What remains is a failure of the transfer
  // itself.
  if (f.error) return failed(std::move(*f.error));
  if ((rc == CURLE_OK || rc == CURLE_WRITE_ERROR) && status != 200) {
    return failed(update_error(UpdateErrorCode::server_status, std::to_string(status)));
  }
  if (rc != CURLE_OK) {
    return failed(update_error(UpdateErrorCode::transfer_failed,
                               errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc)));
  }
  start(f);  // an empty body still starts
  if (f.error) return failed(std::move(*f.error));
  return std::move(f.body);
}

}  // namespace

UpdaterSettings default_settings() {
  UpdaterSettings s;
  for (auto endpoint : config::UPDATER_ENDPOINTS) s.endpoints.emplace_back(endpoint);
  s.pubkey = std::string(config::UPDATER_PUBKEY);
  s.current_version = std::string(config::VERSION);
  s.target = std::string(config::OS);
  // The target has to match a key under the manifest's "platforms", which is written with a dash:
  // "linux x86_64" becomes "linux-x86_64".
  std::replace(s.target.begin(), s.target.end(), ' ', '-');
  return s;
}

Updater::Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

bool url_allowed(const std::string& url, bool allow_local_http) {
  ensure_curl();
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  char* host = nullptr;
  bool ok = false;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    std::string_view s = scheme;
    ok = s == "https" || (allow_local_http && s == "http" && std::string_view(host) == "127.0.0.1");
  }
  curl_free(scheme);
  curl_free(host);
  return ok;
}

// The first endpoint with a usable manifest decides, even when it offers nothing newer: if A
// answers 500 and B has no update, the result is nullopt and A's failure is dropped. Only when all
// endpoints fail are their causes returned, in endpoint order.
tl::expected<std::optional<UpdateInfo>, UpdateError> Updater::check() const {
  if (settings_.endpoints.empty()) {
    return tl::unexpected(update_error(UpdateErrorCode::no_endpoint));
  }
  UpdateError failed = update_error(UpdateErrorCode::check_failed);
  for (const auto& endpoint : settings_.endpoints) {
    FetchLimits limits{MANIFEST_TIMEOUT_SECONDS, MANIFEST_MAX_BYTES};
    Fetch f;
    auto text = http_get(endpoint, settings_.allow_local_http, limits, f);
    if (!text) {
      failed.causes.push_back(std::move(text.error()));
      continue;
    }
    auto result = evaluate_manifest(*text, settings_.current_version, settings_.target);
    if (result) return result;
    result.error().url = endpoint;
    failed.causes.push_back(std::move(result.error()));
  }
  return tl::unexpected(std::move(failed));
}

// There are two layers of base64: the setting encodes the whole key file's text, and the key line
// inside that text is base64 again.
tl::expected<PublicKey, UpdateError> load_public_key(std::string_view pubkey_base64) {
  if (pubkey_base64.empty()) return tl::unexpected(update_error(UpdateErrorCode::no_public_key));
  auto key_text = decode_base64(pubkey_base64);
  if (!key_text) return tl::unexpected(update_error(UpdateErrorCode::public_key_not_base64));
  auto key = parse_public_key(*key_text);
  if (!key) {
    return tl::unexpected(
        update_error_from(UpdateErrorCode::public_key_malformed, std::move(key.error())));
  }
  return key;
}

tl::expected<void, UpdateError> verify_package(const PublicKey& key,
                                               std::string_view signature_base64,
                                               std::string_view package) {
  auto sig_text = decode_base64(signature_base64);
  if (!sig_text) return tl::unexpected(update_error(UpdateErrorCode::signature_not_base64));
  return verify_signature(key, *sig_text, package);
}

// The cheap refusals come first, then download, verification and installation. The package stays
// in memory throughout, so the bytes that were verified are the bytes that get installed.
tl::expected<void, UpdateError> Updater::download_and_install(
    const UpdateInfo& info, const DownloadHandler& on_event,
    const std::filesystem::path& executable) const {
  if (auto place = check_replaceable(executable); !place) return tl::unexpected(place.error());
  // Without a usable key nothing could be verified: refuse before downloading anything.
  auto key = load_public_key(settings_.pubkey);
  if (!key) return tl::unexpected(key.error());
  auto emit = [&](const DownloadEvent& e) {
    if (on_event) on_event(e);
  };
  // No overall time limit, because a large package on a slow line may take long; the low-speed
  // rule in http_get still ends a stalled one.
  FetchLimits limits{0, PACKAGE_MAX_BYTES};
  Fetch f;
  f.on_start = [&](std::optional<std::uint64_t> length) {
    emit({DownloadEvent::Kind::Started, length, 0});
  };
  f.on_chunk = [&](std::size_t n) { emit({DownloadEvent::Kind::Progress, std::nullopt, n}); };
  auto package = http_get(info.url, settings_.allow_local_http, limits, f);
  if (!package) {
    return tl::unexpected(
        update_error_from(UpdateErrorCode::download_failed, std::move(package.error())));
  }
  // Finished means that the download is over; verification and installation can still fail after
  // it.
  emit({DownloadEvent::Kind::Finished, std::nullopt, 0});

  if (auto ok = verify_package(*key, info.signature, *package); !ok) {
    return tl::unexpected(
        update_error_from(UpdateErrorCode::update_refused, std::move(ok.error())));
  }
  return install_executable(executable, *package);
}

// Writes a temporary file beside the executable and renames it over the old one. Being in the same
// directory keeps both on one filesystem, where rename replaces the name in one step: a failure
// before that leaves the old executable untouched.
tl::expected<void, UpdateError> install_executable(const std::filesystem::path& executable,
                                                   std::string_view bytes) {
  if (executable.empty() || !executable.has_filename()) {
    return tl::unexpected(update_error(UpdateErrorCode::no_executable));
  }
  std::filesystem::path dir = executable.parent_path();
  if (dir.empty()) dir = ".";
  // Built by appending: GCC 12 warns falsely (-Wrestrict, at -O3) on "literal" + std::string.
  std::string name = ".";
  name += executable.filename().string();
  name += ".update-XXXXXX";
  std::string tmpl = (dir / name).string();
  // mkstemp replaces the X's in `tmpl` with the name it chose, which the later unlink and rename
  // rely on.
  int fd = mkstemp(tmpl.data());
  if (fd < 0)
    return tl::unexpected(update_error(UpdateErrorCode::create_failed, std::strerror(errno)));
  auto fail = [&](UpdateErrorCode code) {
    // errno is read first, since close and unlink may change it.
    UpdateError error = update_error(code, std::strerror(errno));
    if (fd >= 0) close(fd);
    unlink(tmpl.c_str());
    return tl::unexpected(std::move(error));
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(UpdateErrorCode::write_failed);
    // write may take only part of the bytes, so the loop continues from where it stopped.
    done += static_cast<std::size_t>(n);
  }
  // The data must be on disk before the rename, or a crash could leave the executable's name on an
  // incomplete file.
  if (fsync(fd) != 0) return fail(UpdateErrorCode::flush_failed);
  // mkstemp creates the file readable and writable by its owner only, so it could not be run
  // without this.
  if (fchmod(fd, 0755) != 0) return fail(UpdateErrorCode::chmod_failed);
  int closing = fd;
  // Cleared before closing so that `fail` does not close the number again; another thread may have
  // been given it by then.
  fd = -1;
  if (close(closing) != 0) return fail(UpdateErrorCode::close_failed);
  if (rename(tmpl.c_str(), executable.c_str()) != 0) {
    return fail(UpdateErrorCode::rename_failed);
  }
  // Make the rename itself durable; the new file is already in place if this fails.
  if (int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return {};
}

tl::expected<std::filesystem::path, UpdateError> running_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return tl::unexpected(update_error(UpdateErrorCode::executable_unknown, ec.message()));
  return path;
}

}  // namespace ivra::updater
