// The mountinfo reader on arbitrary text: no crash, and the choice keeps its promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "platform/linux/mountinfo.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ivra::platform::mountinfo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto lines = parse(text);
  for (const auto& m : lines) {
    if (m.mount_point.empty() || m.mount_point.front() != '/') std::abort();
  }
  std::set<std::string> seen;
  for (const auto& m : disk_mounts(lines)) {
    if (!seen.insert(m.mount_point).second) std::abort();
    if (!is_disk_file_system(m.fs_type) || m.source.rfind("/dev/", 0) != 0) std::abort();
    const std::string root = with_trailing_slash(m.mount_point);
    if (root.back() != '/') std::abort();
  }
  return 0;
}
