// Opening the source files of an archive with one read of their metadata, and reading them
// into the cache ahead of their turn.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/linux_file.hpp"

namespace ivra::platform {

tl::expected<File::Timed, IoError> File::open_regular_timed(const Path& path) {
  int fd = -1;
  do {
    // A link is refused (ELOOP); non-blocking, so that a FIFO in the file's place cannot hold
    // the open up (reads of a regular file never wait, so the flag changes nothing after).
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return tl::unexpected(IoError::from_errno(errno));
  auto file = std::make_unique<LinuxFile>(fd, false);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return tl::unexpected(IoError::from_errno(errno));
  // As with Mode::read, a folder opens and its reads fail ("Is a directory"); anything else
  // that is not a regular file is refused.
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return tl::unexpected(IoError::other("not a regular file"));
  }
  const std::int64_t nanos =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return Timed{std::move(file), nanos};
}

void LinuxFile::start_readahead() {
  // A hint only: a read that it did not help still reads.
  (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_WILLNEED);
}

}  // namespace ivra::platform
