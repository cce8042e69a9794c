// Checks a detached signature in the minisign file format with libsodium.
//
// Public key file: an untrusted comment line, then base64 of "Ed" + key id (8) + Ed25519 key (32).
// Signature file: an untrusted comment line; base64 of the algorithm ("Ed": the signature is over
// the data, "ED": over the data's BLAKE2b-512 hash) + key id (8) + signature (64); a
// "trusted comment: " line; base64 of the global signature over the signature and that comment.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "shell/updater/update_error.hpp"

namespace ivra::updater {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Reads the text of a public key file (or just its key line).
tl::expected<PublicKey, UpdateError> parse_public_key(std::string_view file_text);

// Verifies `data` against the text of a signature file. The error says what did not match.
tl::expected<void, UpdateError> verify_signature(const PublicKey& key, std::string_view sig_text,
                                                 std::string_view data);

// Standard base64 (with padding); spaces and line breaks are ignored.
tl::expected<std::string, UpdateError> decode_base64(std::string_view text);

}  // namespace ivra::updater
