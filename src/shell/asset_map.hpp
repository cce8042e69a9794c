// The page's files, embedded in the executable Brotli-compressed, keyed by "/path".
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace ivra::shell {

struct AssetEntry {
  std::string_view key;  // "/index.html"
  const unsigned char* data;
  std::size_t size;      // compressed bytes
  std::size_t raw_size;  // bytes once decompressed
};

class AssetMap {
 public:
  explicit AssetMap(std::span<const AssetEntry> entries) : entries_(entries) {}

  // The entry of a request path ("/assets/x.js"), or nullptr. The key is matched exactly.
  const AssetEntry* find(std::string_view key) const;
  std::size_t size() const { return entries_.size(); }

  // The entry's bytes, decompressed; an error when they are not a valid Brotli stream of the
  // recorded size.
  static tl::expected<std::string, std::string> decompress(const AssetEntry& entry);

 private:
  std::span<const AssetEntry> entries_;
};

// The content type of a served file, from its name's extension (any letter case).
std::string_view content_type_for(std::string_view path);

// The map generated from the page at build time; each executable links its own.
std::span<const AssetEntry> embedded_assets();

}  // namespace ivra::shell
