// Public key and signature file texts on any input: no crash, and nothing verifies without the
// secret key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/updater/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ivra::updater;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)parse_public_key(text);
  (void)decode_base64(text);
  // A fixed key whose secret half nobody has (all-zero bytes are not a usable key pair).
  PublicKey key;
  key.key_id = {1, 2, 3, 4, 5, 6, 7, 8};
  key.key.fill(0x42);
  if (verify_signature(key, text, "package")) std::abort();
  return 0;
}
