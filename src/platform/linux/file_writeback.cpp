#include <fcntl.h>

#include "platform/linux/linux_file.hpp"

namespace ivra::platform {

void LinuxFile::start_writeback(std::uint64_t offset, std::uint64_t length) {
  // A hint only: an error here shows again, if it matters, at the next sync.
  (void)::sync_file_range(fd_, static_cast<off64_t>(offset), static_cast<off64_t>(length),
                          SYNC_FILE_RANGE_WRITE);
}

}  // namespace ivra::platform
