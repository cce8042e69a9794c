#include <fcntl.h>
#include <linux/magic.h>
#include <sys/utsname.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/file.hpp"

namespace ivra::platform {

namespace {

// Since Linux 5.8 syncfs reports the write-back errors the volume had since the descriptor was
// opened; before, a page that failed to reach the disk went unreported.
bool syncfs_reports_errors() {
  utsname u{};
  if (::uname(&u) != 0) return false;
  int major = 0;
  int minor = 0;
  if (std::sscanf(u.release, "%d.%d", &major, &minor) != 2) return false;
  return major > 5 || (major == 5 && minor >= 8);
}

// File systems whose syncfs writes every dirty file and folder and then commits and flushes the
// disk's cache, as fsync would. Others may not: FUSE passes it on only where the server asks
// for it (NTFS through ntfs-3g does not), and FAT and exFAT write their blocks without flushing
// the disk's cache. There each file and folder is flushed on its own.
bool syncfs_flushes_everything(long type) {
  switch (type) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3, which the ext4 driver serves
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

// A descriptor of a folder of the volume, which syncfs flushes.
class LinuxVolumeFlush final : public VolumeFlush {
 public:
  LinuxVolumeFlush(int fd, bool covers) : fd_(fd), covers_(covers) {}
  ~LinuxVolumeFlush() override { ::close(fd_); }
  bool covers_writes() const override { return covers_; }
  tl::expected<void, IoError> flush() override {
    if (::syncfs(fd_) != 0) return tl::unexpected(IoError::from_errno(errno));
    return {};
  }

 private:
  int fd_;
  bool covers_;
};

}  // namespace

tl::expected<std::unique_ptr<VolumeFlush>, IoError> VolumeFlush::open(const Path& folder) {
  // The descriptor's open marks where the write-back errors that flush reports begin.
  int fd = -1;
  do {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return tl::unexpected(IoError::from_errno(errno));
  struct statfs st {};
  const bool covers =
      ::fstatfs(fd, &st) == 0 && syncfs_flushes_everything(st.f_type) && syncfs_reports_errors();
  return std::make_unique<LinuxVolumeFlush>(fd, covers);
}

}  // namespace ivra::platform
