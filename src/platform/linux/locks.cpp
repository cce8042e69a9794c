// Process locks as open-file-description locks: the kernel drops them with the last descriptor
// of the open file, so a process that ends, even killed, never leaves one behind, and two
// opens in one process exclude each other as two processes do. A waiting lock is how the
// settings file takes its changes one at a time across every copy of the program.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/linux_platform.hpp"

namespace ivra::platform {

namespace {

class OfdLock : public ProcessLock {
 public:
  explicit OfdLock(int fd) : fd_(fd) {}
  OfdLock(const OfdLock&) = delete;
  OfdLock& operator=(const OfdLock&) = delete;
  ~OfdLock() override { ::close(fd_); }

 private:
  int fd_;
};

// The lock of `file`, or nullptr when `wait` is false and another holder has it.
tl::expected<std::unique_ptr<ProcessLock>, IoError> lock_whole_file(const Path& file, bool wait) {
  int fd = -1;
  do {
    // Close-on-exec, so that a program started meanwhile (Steam) does not hold it on.
    fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return tl::unexpected(IoError::from_errno(errno));
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  whole.l_start = 0;
  whole.l_len = 0;  // the whole file
  int rc = -1;
  do {
    rc = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &whole);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int err = errno;
    ::close(fd);
    if (!wait && (err == EAGAIN || err == EACCES)) return std::unique_ptr<ProcessLock>();
    return tl::unexpected(IoError::from_errno(err));
  }
  return std::make_unique<OfdLock>(fd);
}

}  // namespace

tl::expected<std::unique_ptr<ProcessLock>, IoError> LinuxPlatform::try_lock_file(const Path& file) {
  return lock_whole_file(file, false);
}

tl::expected<std::unique_ptr<ProcessLock>, IoError> LinuxPlatform::lock_file(const Path& file) {
  return lock_whole_file(file, true);
}

}  // namespace ivra::platform
