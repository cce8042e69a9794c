/*
 * Packs known text with the Brotli encoder, describes it in AssetEntry records and checks that
 * AssetMap finds an entry by key and unpacks it to the same text. The entries hold raw pointers
 * into the packed buffers, so those buffers must outlive the map and its lookups. Damaged data,
 * wrong sizes and the choice of content type are tested separately.
 */
#include "shell/asset_map.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ivra::shell {
namespace {

std::vector<unsigned char> brotli(const std::string& raw) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(raw.size()) + 16);
  // Holds the buffer's capacity going in and the number of bytes written coming out, which is why
  // the vector is cut to it afterwards.
  std::size_t size = out.size();
  // EXPECT_TRUE is used because the ASSERT macros cannot return from a function that has a result.
  EXPECT_TRUE(BrotliEncoderCompress(
      BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
      reinterpret_cast<const std::uint8_t*>(raw.data()), &size, out.data()));
  out.resize(size);
  return out;
}

TEST(AssetMap, FindsEntriesByExactKeyAndDecompressesThem) {
  const std::string html = "<!doctype html><title>Ivra</title>";
  // A long run of one letter packs very small, so the output is far larger than the input.
  const std::string js(100000, 'x');
  const auto packed_html = brotli(html);
  const auto packed_js = brotli(js);
  const AssetEntry entries[] = {
      {"/index.html", packed_html.data(), packed_html.size(), html.size()},
      {"/assets/index.js", packed_js.data(), packed_js.size(), js.size()},
  };
  const AssetMap map(entries);
  ASSERT_NE(map.find("/index.html"), nullptr);
  EXPECT_EQ(AssetMap::decompress(*map.find("/index.html")).value(), html);
  EXPECT_EQ(AssetMap::decompress(*map.find("/assets/index.js")).value(), js);
  // Keys are not normalised: a lost leading slash, other letter case, a trailing slash or a bare
  // folder all miss.
  for (const char* key : {"index.html", "/INDEX.HTML", "/index.html/", "/assets", "", "/"}) {
    EXPECT_EQ(map.find(key), nullptr) << key;
  }
}

TEST(AssetMap, DamagedOrMisSizedEntriesAreErrors) {
  const std::string raw = "body { color: red; }";
  auto packed = brotli(raw);
  // The recorded size must match exactly; one byte off in either direction is an error, even
  // though the packed data is intact.
  const AssetEntry shorter{"/a.css", packed.data(), packed.size(), raw.size() - 1};
  const AssetEntry longer{"/a.css", packed.data(), packed.size(), raw.size() + 1};
  EXPECT_FALSE(AssetMap::decompress(shorter));
  EXPECT_FALSE(AssetMap::decompress(longer));
  const AssetEntry truncated{"/a.css", packed.data(), packed.size() / 2, raw.size()};
  EXPECT_FALSE(AssetMap::decompress(truncated));
  const unsigned char junk[] = {0xff, 0xff, 0xff, 0xff, 0x00, 0x12};
  const AssetEntry garbage{"/a.css", junk, sizeof junk, raw.size()};
  EXPECT_FALSE(AssetMap::decompress(garbage));
}

TEST(AssetMap, ContentTypesFollowTheExtension) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-B0Gi2pN7.js", "text/javascript"},
      {"/assets/index.css", "text/css"},
      {"/icon.svg", "image/svg+xml"},
      {"/assets/font.woff", "font/woff"},
      {"/assets/font.woff2", "font/woff2"},
      {"/cover.PNG", "image/png"},
      {"/cover.jpg", "image/jpeg"},
      {"/cover.jpeg", "image/jpeg"},
      {"/photo.webp", "image/webp"},
      {"/anim.gif", "image/gif"},
      {"/manifest.json", "application/json"},
      {"/noextension", "application/octet-stream"},
      {"/dir.d/noextension", "application/octet-stream"},
      {"/archive.tar.zst", "application/octet-stream"},
  };
  // Letter case is ignored, as .PNG shows, a dot in a folder name is not an extension, and unknown
  // endings fall back to application/octet-stream.
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace ivra::shell
