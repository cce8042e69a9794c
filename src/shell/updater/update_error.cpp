/*
 * Writes an UpdateError as English text. The public function picks a sentence by code and puts the
 * address in front of it; sentences for failures made of others call that function again for each
 * cause, so nested failures are written out to their full depth. Nothing is stored between calls,
 * and the error is only read.
 */
#include "shell/updater/update_error.hpp"

namespace ivra::updater {
namespace {

// Each cause goes through update_error_text and so keeps its own address. Endpoints A and B that
// answered 404 and 500 give "A: the server answered 404; B: the server answered 500". Without
// causes the result is empty.
std::string causes_text(const UpdateError& error) {
  std::string out;
  for (const UpdateError& cause : error.causes) {
    if (!out.empty()) out += "; ";
    out += update_error_text(cause);
  }
  return out;
}

// Adds the quotes only; quotes inside the text are not escaped, so this is for reading, not for
// parsing.
std::string quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// The text of a failure of its own, without the address it concerns.
std::string own_text(const UpdateError& e) {
  using C = UpdateErrorCode;
  const std::string manifest = "invalid update manifest: ";
  // There is no default label, so a compiler that warns about unhandled enumerators can point at a
  // code added without a text. Codes that use e.detail or causes_text depend on the place that
  // made the error having filled them.
  switch (e.code) {
    case C::no_endpoint:
      return "no update endpoint is set";
    case C::check_failed:
      return "the update check failed: " + causes_text(e);
    case C::current_version_invalid:
      return "the current version " + quoted(e.detail) + " is not a semantic version";
    case C::url_refused:
      // This sentence names the address itself, which is why update_error_text leaves out the
      // prefix for this code.
      return "refused to fetch " + e.url + ": only https is allowed";
    case C::transfer_not_started:
      return "could not start an HTTP transfer";
    case C::too_large:
      // The number is the limit that was passed, not the size of the download.
      return "the download is larger than " + e.detail + " bytes";
    case C::server_status:
      return "the server answered " + e.detail;
    case C::transfer_failed:
      // libcurl's own text stands alone here; the address comes from the prefix.
      return e.detail;
    case C::handler_failed:
      // The detail is empty when what was thrown is not a std::exception, or when its text was
      // empty.
      return e.detail.empty() ? std::string("the download handler failed") : e.detail;
    case C::manifest_not_json:
      return manifest + "not JSON";
    case C::manifest_not_object:
      return manifest + "not a JSON object";
    case C::manifest_no_version:
      return manifest + "no \"version\" text";
    case C::manifest_version_invalid:
      return manifest + quoted(e.detail) + " is not a semantic version";
    case C::manifest_field_not_text:
      return manifest + quoted(e.detail) + " is not a text";
    case C::manifest_field_repeated:
      return manifest + quoted(e.detail) + " is given more than once";
    case C::manifest_no_platforms:
      return manifest + "no \"platforms\" object";
    case C::manifest_entry_not_object:
      return manifest + "the platform entry is not an object";
    case C::manifest_entry_no_url:
      return manifest + "the platform entry has no \"url\"";
    case C::manifest_entry_no_signature:
      return manifest + "the platform entry has no \"signature\"";
    case C::no_public_key:
      return "no updater public key is configured; updates are refused";
    case C::public_key_not_base64:
      return "the updater public key is not valid base64";
    case C::public_key_malformed:
      return "the updater public key is malformed: " + causes_text(e);
    case C::public_key_no_key_line:
      return "the public key holds no key line";
    case C::public_key_not_ed25519:
      return "the public key is not an Ed25519 minisign key";
    case C::base64_invalid:
      return "invalid base64";
    case C::download_failed:
      // The cause brings its address along: a package at U that answered 404 reads "the download
      // failed: U: the server answered 404".
      return "the download failed: " + causes_text(e);
    case C::update_refused:
      return "the update was refused: " + causes_text(e);
    case C::signature_not_base64:
      return "the package signature is not valid base64";
    case C::signature_not_minisign:
      return "the signature is not in the minisign format";
    case C::signature_line_malformed:
      return "the signature line is malformed";
    case C::signature_unknown_algorithm:
      return "the signature uses an unknown algorithm";
    case C::signature_other_key:
      return "the package was signed with a different key";
    case C::signature_mismatch:
      return "the package signature does not match";
    case C::trusted_comment_malformed:
      return "the trusted comment signature is malformed";
    case C::trusted_comment_mismatch:
      return "the trusted comment signature does not match";
    case C::package_managed:
      return "Ivra was installed by the system's package manager (" + e.detail +
             "): update it with the package manager";
    case C::no_executable:
      return "no executable to replace";
    case C::create_failed:
      return "could not create the new executable: " + e.detail;
    case C::write_failed:
      return "could not write the new executable: " + e.detail;
    case C::flush_failed:
      return "could not force the new executable to disk: " + e.detail;
    case C::chmod_failed:
      return "could not make the new executable runnable: " + e.detail;
    case C::close_failed:
      return "could not close the new executable: " + e.detail;
    case C::rename_failed:
      return "could not replace the executable: " + e.detail;
    case C::executable_unknown:
      return "could not find the running executable: " + e.detail;
    case C::unknown_handle:
      return "no update with handle " + e.detail;
    case C::check_not_started:
      return "the update check could not start a thread";
    case C::install_not_started:
      return "the installation could not start a thread";
    case C::restart_failed:
      return "restart failed: " + e.detail;
  }
  // Reached only by a value that matches no case above; without it such a value would run off the
  // end of the function.
  return "the update failed";
}

}  // namespace

// With url U and status 404 the result is "U: the server answered 404"; without a url it is the
// sentence alone.
std::string update_error_text(const UpdateError& error) {
  std::string text = own_text(error);
  // A refused address is named inside its text already.
  if (error.url.empty() || error.code == UpdateErrorCode::url_refused) return text;
  return error.url + ": " + text;
}

}  // namespace ivra::updater
