// The files.json reader: whatever reads must write back to text that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/archive/records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto index = ivra::deserialize_index(text);
  if (!index) return 0;
  auto again = ivra::deserialize_index(ivra::index_file_text(*index));
  if (!again || again->dirs.size() != index->dirs.size() ||
      again->files.size() != index->files.size()) {
    std::abort();
  }
  for (std::size_t i = 0; i < index->files.size(); ++i) {
    if (again->files[i].size != index->files[i].size) std::abort();
  }
  return 0;
}
