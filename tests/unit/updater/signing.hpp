// Minisign key pairs and signatures made in the test with libsodium, in the file formats the
// minisign tool writes.
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ivra::test {

// The encoded length from libsodium counts the terminating NUL: 3 bytes need 4 characters plus 1,
// so 5 are allocated and the string is then cut to 4.
inline std::string to_base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

struct SigningKey {
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};
  std::string key_id;  // 8 bytes

  SigningKey() {
    // sodium_init returns 1 when the library is already initialised, so only a negative value is a
    // failure. It must run before the key and random calls below.
    if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
    crypto_sign_keypair(pk.data(), sk.data());
    key_id.resize(8);
    randombytes_buf(key_id.data(), key_id.size());
  }

  // The encoded part is 2 tag bytes, 8 id bytes and 32 key bytes, 42 in all. The id in the comment
  // line is fixed text and does not follow key_id.
  std::string pubkey_file() const {
    std::string raw =
        "Ed" + key_id + std::string(reinterpret_cast<const char*>(pk.data()), pk.size());
    return "untrusted comment: minisign public key 0123456789ABCDEF\n" + to_base64(raw) + "\n";
  }

  std::string detached(std::string_view message) const {
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         sk.data());
    return sig;
  }

  struct SigOptions {
    bool prehashed = true;  // "ED" as minisign writes by default, else "Ed"
    std::string key_id;     // empty: this key's id
    std::string trusted_comment = "timestamp:1700000000\tfile:ivra\thashed";
    std::string
        signed_comment;  // empty: the trusted comment; else what the global signature covers
  };

  std::string sig_file(std::string_view data, const SigOptions& o) const {
    std::string sig;
    // Prehashed signing covers the 64-byte BLAKE2b hash of the data; otherwise the data itself is
    // signed.
    if (o.prehashed) {
      std::string hash(crypto_generichash_BYTES_MAX, '\0');
      crypto_generichash(reinterpret_cast<unsigned char*>(hash.data()), hash.size(),
                         reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                         0);
      sig = detached(hash);
    } else {
      sig = detached(data);
    }
    std::string line =
        std::string(o.prehashed ? "ED" : "Ed") + (o.key_id.empty() ? key_id : o.key_id) + sig;
    // The global signature covers the 64 raw signature bytes followed by the comment, without the
    // tag or key id. Setting signed_comment lets the file show a comment other than the signed
    // one.
    std::string global =
        detached(sig + (o.signed_comment.empty() ? o.trusted_comment : o.signed_comment));
    return "untrusted comment: signature from minisign secret key\n" + to_base64(line) +
           "\ntrusted comment: " + o.trusted_comment + "\n" + to_base64(global) + "\n";
  }

  std::string sig_file(std::string_view data) const { return sig_file(data, SigOptions{}); }
};

}  // namespace ivra::test
