#include "platform/linux/linux_platform.hpp"

namespace ivra::platform {

std::vector<VolumeMount> LinuxPlatform::list_volume_mounts() {
  return {};
}

}  // namespace ivra::platform
