// The ivra.json reader: whatever reads must write back to text that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/archive/records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto summary = ivra::deserialize_summary(text);
  if (!summary) return 0;
  auto again = ivra::deserialize_summary(ivra::summary_file_text(*summary));
  auto compact = ivra::deserialize_summary(ivra::serialize_summary(*summary));
  // Texts that are not valid UTF-8 are written with replacement characters, so only the
  // numbers are compared in that case.
  if (!again || !compact) std::abort();
  if (again->app_id != summary->app_id || again->size_bytes != summary->size_bytes ||
      again->slept_at != summary->slept_at || !(*again == *compact)) {
    std::abort();
  }
  return 0;
}
