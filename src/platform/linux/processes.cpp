#include "platform/linux/linux_platform.hpp"

namespace ivra::platform {

std::vector<ProcessEntry> LinuxPlatform::list_processes(bool) {
  return {};
}

tl::expected<void, IoError> LinuxPlatform::spawn_detached(const Path&,
                                                          const std::vector<std::string>&) {
  return tl::unexpected(IoError::from_errno(ENOSYS));
}

}  // namespace ivra::platform
