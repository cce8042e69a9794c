#include "platform/linux/linux_file.hpp"
#include "platform/linux/linux_platform.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace ivra::platform {

namespace {
IoError last_error() {
  return IoError::from_errno(errno);
}
// A regular file, or a folder, whose reads then fail as they always have ("Is a directory").
bool may_be_read(mode_t mode) {
  return S_ISREG(mode) || S_ISDIR(mode);
}
IoError not_a_regular_file() {
  return IoError::other("not a regular file");
}
// How a regular file itself is opened: a link is refused (ELOOP), and non-blocking, so that a
// FIFO in its place cannot hold the open up. Reads of a regular file never wait, so the flag
// changes nothing once `regular_file_stat` has let the file through.
constexpr int REGULAR_FILE_ITSELF = O_RDONLY | O_NOFOLLOW | O_NONBLOCK;
// The metadata of the open file, which must be a regular file (else EINVAL).
tl::expected<struct stat, IoError> regular_file_stat(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return tl::unexpected(last_error());
  if (!S_ISREG(st.st_mode)) return tl::unexpected(IoError::from_errno(EINVAL));
  return st;
}
}  // namespace

tl::expected<std::unique_ptr<File>, IoError> File::open(const Path& path, Mode mode,
                                                        Options options) {
  const bool direct = options.direct;
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::read:
      flags |= O_RDONLY;
      break;
    case Mode::write_truncate:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case Mode::write_new:
      flags |= O_WRONLY | O_CREAT | O_EXCL;
      break;
    case Mode::read_regular:
      flags |= REGULAR_FILE_ITSELF;
      break;
    case Mode::append:
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      break;
  }
  if (options.write_through) flags |= O_DSYNC;
  if (mode == Mode::read) {
    // Opening a FIFO waits for a writer and opening a device can act on it, so they are refused
    // before the open; O_NONBLOCK keeps one swapped in after this test from making the open
    // wait, and the open file is tested again.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return tl::unexpected(last_error());
    if (!may_be_read(st.st_mode)) return tl::unexpected(not_a_regular_file());
    flags |= O_NONBLOCK | O_NOCTTY;
  }
  int fd = -1;
  bool granted_direct = false;
  if (direct) {
    do {
      fd = ::open(path.c_str(), flags | O_DIRECT, 0644);
    } while (fd < 0 && errno == EINTR);
    granted_direct = fd >= 0;
    // File systems without direct I/O (tmpfs) refuse the flag; fall back to buffered I/O.
    if (fd < 0 && errno != EINVAL) return tl::unexpected(last_error());
  }
  if (fd < 0) {
    do {
      fd = ::open(path.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
  }
  if (fd < 0) return tl::unexpected(last_error());
  auto file = std::make_unique<LinuxFile>(fd, granted_direct);
  if (mode == Mode::read_regular) {
    if (auto st = regular_file_stat(fd); !st) return tl::unexpected(st.error());
  }
  if (mode == Mode::read) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return tl::unexpected(last_error());
    if (!may_be_read(st.st_mode)) return tl::unexpected(not_a_regular_file());
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
      return tl::unexpected(last_error());
    }
  }
  return file;
}

LinuxFile::~LinuxFile() {
  if (fd_ >= 0) ::close(fd_);
}

tl::expected<std::size_t, IoError> LinuxFile::read(void* buffer, std::size_t size) {
  while (true) {
    ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return tl::unexpected(last_error());
  }
}

tl::expected<void, IoError> LinuxFile::write_all(const void* buffer, std::size_t size) {
  const auto* p = static_cast<const char*>(buffer);
  while (size > 0) {
    ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(last_error());
    }
    if (n == 0) return tl::unexpected(IoError::from_errno(EIO));
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

tl::expected<void, IoError> LinuxFile::seek(std::uint64_t offset) {
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    return tl::unexpected(last_error());
  }
  return {};
}

tl::expected<void, IoError> LinuxFile::sync() {
  if (::fsync(fd_) != 0) return tl::unexpected(last_error());
  return {};
}

void LinuxFile::drop_cache() {
  (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
}

tl::expected<std::int64_t, IoError> LinuxFile::modified_unix_nanos() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return tl::unexpected(last_error());
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

tl::expected<std::uint64_t, IoError> LinuxFile::size() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return tl::unexpected(last_error());
  return static_cast<std::uint64_t>(st.st_size);
}

tl::expected<void, IoError> LinuxFile::close() {
  if (fd_ < 0) return {};
  int fd = fd_;
  fd_ = -1;
  // close() is not retried on EINTR: the descriptor is gone either way on Linux.
  if (::close(fd) != 0 && errno != EINTR) return tl::unexpected(last_error());
  return {};
}

tl::expected<EntryMeta, IoError> entry_meta(const Path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return tl::unexpected(last_error());
  EntryMeta m;
  if (S_ISLNK(st.st_mode)) {
    m.type = EntryType::link;
  } else if (S_ISDIR(st.st_mode)) {
    m.type = EntryType::directory;
  } else if (S_ISREG(st.st_mode)) {
    m.type = EntryType::file;
    m.executable = (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
  } else {
    m.type = EntryType::other;
  }
  m.mode = static_cast<std::uint32_t>(st.st_mode & 0777);
  m.size = static_cast<std::uint64_t>(st.st_size);
  m.device = static_cast<std::uint64_t>(st.st_dev);
  m.inode = static_cast<std::uint64_t>(st.st_ino);
  m.modified_unix_nanos =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return m;
}

tl::expected<void, IoError> LinuxPlatform::set_permissions(const Path& entry, std::uint32_t mode) {
  int fd = -1;
  do {
    fd = ::open(entry.c_str(), REGULAR_FILE_ITSELF | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return tl::unexpected(last_error());
  tl::expected<void, IoError> out;
  struct stat st {};
  const mode_t wanted = static_cast<mode_t>(mode & 0777);
  if (::fstat(fd, &st) != 0) {
    out = tl::unexpected(last_error());
  } else if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    out = tl::unexpected(IoError::other("not a regular file or folder"));
  } else if ((st.st_mode & 07777) != wanted && ::fchmod(fd, wanted) != 0) {
    const int err = errno;
    // A file system that keeps no modes (FAT, exFAT) refuses every change; what it shows is
    // kept unless execute bits were asked for and it shows none.
    const bool no_modes = err == EPERM || err == ENOTSUP || err == EOPNOTSUPP;
    if (!no_modes || ((wanted & 0111) != 0 && (st.st_mode & 0111) == 0)) {
      out = tl::unexpected(IoError::from_errno(err));
    }
  }
  ::close(fd);
  return out;
}

tl::expected<void, IoError> rename_replacing(const Path& from, const Path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return tl::unexpected(last_error());
  return {};
}

tl::expected<void, IoError> sync_directory(const Path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return tl::unexpected(last_error());
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) return tl::unexpected(IoError::from_errno(err));
  return {};
}

tl::expected<void, IoError> set_modified_unix_nanos(const Path& path, std::int64_t nanos) {
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  std::int64_t sec = nanos / 1'000'000'000;
  std::int64_t rem = nanos % 1'000'000'000;
  // Division rounds toward zero, but `tv_nsec` must not be negative. For -1 the quotient is 0 and
  // the remainder -1, which become -1 s and 999,999,999 ns.
  if (rem < 0) {
    rem += 1'000'000'000;
    sec -= 1;
  }
  times[1].tv_sec = static_cast<time_t>(sec);
  times[1].tv_nsec = static_cast<long>(rem);
  // A link gets the new time itself; its target is left alone.
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    return tl::unexpected(last_error());
  }
  return {};
}

AlignedBuffer::AlignedBuffer(std::size_t size) : size_(size) {
  void* p = nullptr;
  // A zero size still allocates one block, so `data()` is never null, while `size()` keeps
  // reporting 0. The size is not rounded up, so direct I/O needs a multiple of the alignment from
  // the caller.
  if (::posix_memalign(&p, File::DIRECT_ALIGNMENT, size == 0 ? File::DIRECT_ALIGNMENT : size) !=
      0) {
    throw std::bad_alloc();
  }
  data_ = static_cast<std::byte*>(p);
}

AlignedBuffer::~AlignedBuffer() {
  std::free(data_);
}

}  // namespace ivra::platform
