// The mountinfo reader on arbitrary text: no crash, and the choice keeps its promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/linux/mountinfo.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ivra::platform::mountinfo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto lines = parse(text);
  for (const auto& m : lines) {
    if (m.mount_point.empty() || m.mount_point.front() != '/') std::abort();
    // A mount point is held by a mount on that very mount point, and a path below it by one on
    // it or deeper.
    const MountLine* own = holding_mount(lines, m.mount_point, Device{m.major, m.minor});
    if (own == nullptr || own->mount_point != m.mount_point) std::abort();
    const std::string below = (m.mount_point == "/" ? "" : m.mount_point) + "/x";
    const MountLine* deeper = holding_mount(lines, below, std::nullopt);
    if (deeper == nullptr || deeper->mount_point.size() < m.mount_point.size()) std::abort();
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
