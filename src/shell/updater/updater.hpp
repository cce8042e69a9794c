// The shell's updater: finds a newer release, downloads its package, checks the package's minisign
// signature and replaces the running executable with it. No GTK; the shell wires it to the page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "shell/updater/manifest.hpp"
#include "shell/updater/minisign.hpp"
#include "shell/updater/update_error.hpp"

namespace ivra::updater {

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // manifest URLs, tried in order
  std::string pubkey;                  // base64 of the minisign public key file text
  std::string current_version;
  std::string target = "linux-x86_64";  // the manifest's platform key
  // Tests only: also allow plain http to 127.0.0.1. Everything else must be https.
  bool allow_local_http = false;
};

// The settings of this build (config/app.json).
UpdaterSettings default_settings();

struct DownloadEvent {
  enum class Kind { Started, Progress, Finished };
  Kind kind = Kind::Started;
  std::optional<std::uint64_t> content_length;  // Started: the announced length, if any
  std::uint64_t chunk_length = 0;               // Progress: bytes received since the last event
};

using DownloadHandler = std::function<void(const DownloadEvent&)>;

// Limits of one transfer.
inline constexpr long CONNECT_TIMEOUT_SECONDS = 10;
inline constexpr long MANIFEST_TIMEOUT_SECONDS = 30;
inline constexpr std::uint64_t MANIFEST_MAX_BYTES = 1u << 20;
inline constexpr std::uint64_t PACKAGE_MAX_BYTES = 512u << 20;

class Updater {
 public:
  explicit Updater(UpdaterSettings settings);

  const UpdaterSettings& settings() const { return settings_; }

  // Asks each endpoint in order; the first that answers 200 with a valid manifest decides.
  // nullopt: nothing newer for this target. An error when no endpoint gave a valid manifest.
  tl::expected<std::optional<UpdateInfo>, UpdateError> check() const;

  // Downloads the package (Started, Progress per chunk, Finished), verifies its signature against
  // the configured key and installs it as `executable`. On any failure `executable` is untouched;
  // a system installation's program (check_replaceable) is refused before anything is fetched.
  tl::expected<void, UpdateError> download_and_install(
      const UpdateInfo& info, const DownloadHandler& on_event,
      const std::filesystem::path& executable) const;

 private:
  UpdaterSettings settings_;
};

// Whether the updater may fetch `url`: https, or http to 127.0.0.1 when `allow_local_http`.
bool url_allowed(const std::string& url, bool allow_local_http);

// The key of the settings' `pubkey` (base64 of a minisign public key file); an error when it is
// empty or malformed, so that no install goes ahead unverified.
tl::expected<PublicKey, UpdateError> load_public_key(std::string_view pubkey_base64);

// Verifies `package` against `signature_base64` (base64 of a minisign signature file).
tl::expected<void, UpdateError> verify_package(const PublicKey& key,
                                               std::string_view signature_base64,
                                               std::string_view package);

// Replaces `executable` atomically: a temporary file beside it, forced to disk, mode 0755, renamed
// over it. On failure the old file stays and the temporary file is removed.
tl::expected<void, UpdateError> install_executable(const std::filesystem::path& executable,
                                                   std::string_view bytes);

// The running program's own file (the target of /proc/self/exe).
tl::expected<std::filesystem::path, UpdateError> running_executable();

}  // namespace ivra::updater
