/*
 * Decodes minisign keys and signatures from their text form and checks data against them with
 * libsodium. A key file's text becomes a PublicKey; verify_signature then takes that key, a
 * signature file's text and the data, and stops at the first thing that does not fit. It checks
 * two signatures with the same key: one over the data or its hash, then one over that signature
 * and the trusted comment. Failures come back as error codes, but a libsodium that cannot start
 * throws.
 */
#include "shell/updater/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace ivra::updater {
namespace {

void ensure_sodium() {
  // sodium_init is safe to call from several threads and more than once.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

// Empty lines are kept because the signature file is read by line position, and a final newline
// adds no line: "a\r\n\nb\n" gives "a", "", "b". The views point into `text`, which must outlive
// them.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

constexpr std::string_view UNTRUSTED = "untrusted comment:";
constexpr std::string_view TRUSTED = "trusted comment: ";

tl::unexpected<UpdateError> fail(UpdateErrorCode code) {
  return tl::unexpected(update_error(code));
}

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

tl::expected<std::string, UpdateError> decode_base64(std::string_view text) {
  ensure_sodium();
  // Four characters carry three bytes, and the extra 3 cover an incomplete last group: 56
  // characters get 45 bytes of room for at most 42.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium reports success even when it stops at a stray character, so
  // the end must also be compared with the end of the text.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), " \t\r\n", &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return fail(UpdateErrorCode::base64_invalid);
  }
  out.resize(len);
  return out;
}

tl::expected<PublicKey, UpdateError> parse_public_key(std::string_view file_text) {
  std::string_view key_line;
  for (auto line : lines_of(file_text)) {
    if (line.empty() || line.starts_with(UNTRUSTED)) continue;
    key_line = line;
    break;
  }
  if (key_line.empty()) return fail(UpdateErrorCode::public_key_no_key_line);
  auto raw = decode_base64(key_line);
  // 42 bytes: "Ed" at 0, the key id at 2, the key at 10. Bad base64 gets the same code as a wrong
  // size or tag.
  if (!raw || raw->size() != 2 + 8 + 32 || raw->substr(0, 2) != "Ed") {
    return fail(UpdateErrorCode::public_key_not_ed25519);
  }
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

tl::expected<void, UpdateError> verify_signature(const PublicKey& key, std::string_view sig_text,
                                                 std::string_view data) {
  ensure_sodium();
  auto lines = lines_of(sig_text);
  if (lines.size() < 4 || !lines[0].starts_with(UNTRUSTED) || !lines[2].starts_with(TRUSTED)) {
    return fail(UpdateErrorCode::signature_not_minisign);
  }
  auto sig = decode_base64(lines[1]);
  if (!sig || sig->size() != 2 + 8 + crypto_sign_BYTES) {
    return fail(UpdateErrorCode::signature_line_malformed);
  }
  std::string_view alg = std::string_view(*sig).substr(0, 2);
  if (alg != "Ed" && alg != "ED") {
    return fail(UpdateErrorCode::signature_unknown_algorithm);
  }
  // The id only tells which key was meant, so that a different key gets its own error; the proof
  // is the verification below.
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0) {
    return fail(UpdateErrorCode::signature_other_key);
  }
  const auto* signature = bytes(*sig) + 10;

  int bad;
  if (alg == "ED") {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, bytes(data), data.size(), nullptr, 0);
    bad = crypto_sign_verify_detached(signature, hash, sizeof hash, key.key.data());
  } else {
    bad = crypto_sign_verify_detached(signature, bytes(data), data.size(), key.key.data());
  }
  if (bad != 0) return fail(UpdateErrorCode::signature_mismatch);

  // The global signature binds the trusted comment to this signature.
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) {
    return fail(UpdateErrorCode::trusted_comment_malformed);
  }
  std::string_view comment = lines[2].substr(TRUSTED.size());
  // The signed bytes are the 64 signature bytes, without algorithm and key id, then the comment
  // without its prefix or line break.
  std::string signed_part(reinterpret_cast<const char*>(signature), crypto_sign_BYTES);
  signed_part += comment;
  if (crypto_sign_verify_detached(bytes(*global), bytes(signed_part), signed_part.size(),
                                  key.key.data()) != 0) {
    return fail(UpdateErrorCode::trusted_comment_mismatch);
  }
  return {};
}

}  // namespace ivra::updater
