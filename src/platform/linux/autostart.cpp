// Start at login through the XDG autostart file.
#include <fstream>

#include "ivra_config.hpp"
#include "platform/linux/linux_platform.hpp"

namespace ivra::platform {

tl::expected<bool, IoError> LinuxPlatform::start_at_login_enabled() {
  return tl::unexpected(IoError::from_errno(ENOSYS));
}

tl::expected<void, IoError> LinuxPlatform::set_start_at_login(bool) {
  return tl::unexpected(IoError::from_errno(ENOSYS));
}

}  // namespace ivra::platform
