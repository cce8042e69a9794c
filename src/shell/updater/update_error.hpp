// The updater's failures as values: a code, the value the failure names and, for a failure made
// of others (each endpoint of a check, the transfer of a download), those. The English text is
// made in one place, update_error_text, when a failure is shown: the page's refusal, the log.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace ivra::updater {

enum class UpdateErrorCode {
  // A check.
  no_endpoint,
  check_failed,             // no endpoint gave a manifest: `causes`, one per endpoint
  current_version_invalid,  // detail: the program's own version text
  // One transfer; `url` is what was fetched.
  url_refused,           // neither https nor, for tests, http to 127.0.0.1
  transfer_not_started,  // libcurl gave no handle (no `url`)
  too_large,             // detail: the limit in bytes
  server_status,         // detail: the HTTP status
  transfer_failed,       // detail: libcurl's text
  handler_failed,        // detail: the exception's text, empty when it had none
  // The manifest; `url` is its endpoint once the check knows it.
  manifest_not_json,
  manifest_not_object,
  manifest_no_version,
  manifest_version_invalid,  // detail: the version offered
  manifest_field_not_text,   // detail: the field's name
  manifest_field_repeated,   // detail: the field's name
  manifest_no_platforms,
  manifest_entry_not_object,
  manifest_entry_no_url,
  manifest_entry_no_signature,
  // The public key.
  no_public_key,
  public_key_not_base64,
  public_key_malformed,  // `causes`: what is wrong with it
  public_key_no_key_line,
  public_key_not_ed25519,
  base64_invalid,
  // The package and its signature.
  download_failed,  // `causes`: the package's transfer
  update_refused,   // `causes`: why the signature does not verify
  signature_not_base64,
  signature_not_minisign,
  signature_line_malformed,
  signature_unknown_algorithm,
  signature_other_key,
  signature_mismatch,
  trusted_comment_malformed,
  trusted_comment_mismatch,
  // The installation; detail: the system's text where there is one.
  package_managed,  // detail: the marker's path
  no_executable,
  create_failed,
  write_failed,
  flush_failed,
  chmod_failed,
  close_failed,
  rename_failed,
  executable_unknown,
  unknown_handle,  // detail: the handle
  // The shell's update services.
  check_not_started,
  install_not_started,
  restart_failed,  // detail: the system's text
};

struct UpdateError {
  UpdateErrorCode code;
  std::string detail;
  std::string url;
  std::vector<UpdateError> causes;

  bool operator==(const UpdateError&) const = default;
};

// A failure with the value it names, if any.
inline UpdateError update_error(UpdateErrorCode code, std::string detail = {}) {
  return UpdateError{code, std::move(detail), {}, {}};
}
// A failure made of another: the download of a package, the signature it failed.
inline UpdateError update_error_from(UpdateErrorCode code, UpdateError cause) {
  UpdateError error = update_error(code);
  error.causes.push_back(std::move(cause));
  return error;
}

// The failure in English, as the page and the log show it: "url: " before the failure of a
// transfer or of the manifest it gave, the causes after the failure they make up, joined by "; ".
std::string update_error_text(const UpdateError& error);

// The same text, for test failures and the like.
inline std::ostream& operator<<(std::ostream& out, const UpdateError& error) {
  return out << update_error_text(error);
}

}  // namespace ivra::updater
