/*
 * Looks up embedded page files, unpacks them and names the content type of a path. A caller takes
 * an entry from find and hands it to decompress, which returns a fresh string and leaves the
 * embedded bytes untouched; content_type_for needs only the path and no entry.
 */
#include "shell/asset_map.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace ivra::shell {

// A linear scan in which the first equal key wins. The pointer leads into the array behind the
// span, so it is good only as long as that array lives.
const AssetEntry* AssetMap::find(std::string_view key) const {
  for (const auto& entry : entries_) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

tl::expected<std::string, std::string> AssetMap::decompress(const AssetEntry& entry) {
  // One byte of room past the recorded size catches a stream longer than it should be.
  std::string out(entry.raw_size + 1, '\0');
  std::size_t decoded = out.size();
  const auto result = BrotliDecoderDecompress(entry.size, entry.data, &decoded,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS) {
    return tl::unexpected("the embedded " + std::string(entry.key) + " is damaged");
  }
  // With a raw_size of 100 the buffer holds 101 bytes: a stream of 101 decodes and is refused
  // here, while one of 102 does not fit and has already failed above.
  if (decoded != entry.raw_size) {
    return tl::unexpected("the embedded " + std::string(entry.key) + " has the wrong size");
  }
  out.resize(decoded);
  return out;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> CONTENT_TYPES{{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"txt", "text/plain"},
  }};
  // Only the last segment counts, so "/v1.2/readme" has no extension, while "/app.min.JS" gives
  // "js".
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [known, type] : CONTENT_TYPES) {
    if (known == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace ivra::shell
