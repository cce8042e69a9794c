// Files through the Win32 calls: handles that share deletion, write-through renames, metadata
// read from the entry itself.
#include "platform/file.hpp"

#include <malloc.h>

#include <cerrno>
#include <memory>
#include <new>

#include "platform/windows/win32.hpp"

namespace ivra::platform {

using win32::last_error;

namespace {

IoError not_a_regular_file() {
  return IoError::other("not a regular file");
}

// Windows keeps no execute bits: a file is a program by its extension.
bool is_program_name(const Path& path) {
  std::wstring ext = path.extension().native();
  for (wchar_t& c : ext) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return ext == L".exe" || ext == L".com" || ext == L".bat" || ext == L".cmd";
}

// A file of this system: an open handle, which shares reading, writing and deletion.
class WindowsFile final : public File {
 public:
  WindowsFile(HANDLE handle, bool direct) : handle_(handle), direct_(direct) {}
  ~WindowsFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }

  bool is_direct() const override { return direct_; }
  tl::expected<std::size_t, IoError> read(void* buffer, std::size_t size) override;
  tl::expected<void, IoError> write_all(const void* buffer, std::size_t size) override;
  tl::expected<void, IoError> seek(std::uint64_t offset) override;
  tl::expected<void, IoError> sync() override;
  void drop_cache() override;
  void start_writeback(std::uint64_t offset, std::uint64_t length) override;
  void start_readahead() override;
  tl::expected<std::int64_t, IoError> modified_unix_nanos() override;
  tl::expected<std::uint64_t, IoError> size() override;
  tl::expected<void, IoError> close() override;

 private:
  HANDLE handle_;
  bool direct_;
};

// Flushing a whole volume takes administrator rights on Windows: each file and folder is
// flushed on its own instead, and this flush covers nothing.
class WindowsVolumeFlush final : public VolumeFlush {
 public:
  explicit WindowsVolumeFlush(HANDLE handle) : handle_(handle) {}
  ~WindowsVolumeFlush() override { ::CloseHandle(handle_); }
  bool covers_writes() const override { return false; }
  tl::expected<void, IoError> flush() override { return {}; }

 private:
  HANDLE handle_;
};

}  // namespace

tl::expected<std::unique_ptr<File>, IoError> File::open(const Path& path, Mode mode,
                                                        Options options) {
  const bool direct = options.direct;
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  switch (mode) {
    case Mode::read:
      break;
    case Mode::write_truncate:
      access = GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
    case Mode::write_new:
      access = GENERIC_WRITE;
      disposition = CREATE_NEW;
      break;
    case Mode::read_regular:
      flags |= FILE_FLAG_OPEN_REPARSE_POINT;
      break;
    case Mode::append:
      access = FILE_APPEND_DATA;
      disposition = OPEN_ALWAYS;
      break;
  }
  if (options.write_through) flags |= FILE_FLAG_WRITE_THROUGH;
  HANDLE h = INVALID_HANDLE_VALUE;
  bool granted_direct = false;
  if (direct) {
    h = ::CreateFileW(path.c_str(), access, win32::SHARE_ALL, nullptr, disposition,
                      flags | FILE_FLAG_NO_BUFFERING, nullptr);
    granted_direct = h != INVALID_HANDLE_VALUE;
    if (!granted_direct && ::GetLastError() != ERROR_INVALID_PARAMETER) {
      return tl::unexpected(last_error());
    }
  }
  if (h == INVALID_HANDLE_VALUE) {
    h = ::CreateFileW(path.c_str(), access, win32::SHARE_ALL, nullptr, disposition, flags, nullptr);
  }
  if (h == INVALID_HANDLE_VALUE) return tl::unexpected(last_error());
  auto file = std::make_unique<WindowsFile>(h, granted_direct);
  // Pipes and devices (a name such as "CON" opens one) are refused, as they may never answer.
  if (::GetFileType(h) != FILE_TYPE_DISK) return tl::unexpected(not_a_regular_file());
  if (mode == Mode::read_regular) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info)) return tl::unexpected(last_error());
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      return tl::unexpected(IoError::from_errno(ELOOP));
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      return tl::unexpected(IoError::from_errno(EINVAL));
    }
  }
  return file;
}

tl::expected<std::size_t, IoError> WindowsFile::read(void* buffer, std::size_t size) {
  DWORD n = 0;
  const auto want = static_cast<DWORD>(size > 0x40000000 ? 0x40000000 : size);
  if (!::ReadFile(handle_, buffer, want, &n, nullptr)) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_HANDLE_EOF || err == ERROR_BROKEN_PIPE) return std::size_t{0};
    return tl::unexpected(IoError::from_win32(err));
  }
  return static_cast<std::size_t>(n);
}

tl::expected<void, IoError> WindowsFile::write_all(const void* buffer, std::size_t size) {
  const auto* p = static_cast<const char*>(buffer);
  while (size > 0) {
    const auto chunk = static_cast<DWORD>(size > 0x40000000 ? 0x40000000 : size);
    DWORD n = 0;
    if (!::WriteFile(handle_, p, chunk, &n, nullptr)) {
      return tl::unexpected(last_error());
    }
    if (n == 0) return tl::unexpected(IoError::from_errno(EIO));
    p += n;
    size -= n;
  }
  return {};
}

tl::expected<void, IoError> WindowsFile::seek(std::uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!::SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN)) {
    return tl::unexpected(last_error());
  }
  return {};
}

tl::expected<void, IoError> WindowsFile::sync() {
  if (!::FlushFileBuffers(handle_)) return tl::unexpected(last_error());
  return {};
}

// Windows keeps no per-file page cache that a program may drop; a file opened unbuffered reads
// from the disk instead.
void WindowsFile::drop_cache() {}

// Windows writes cached data back on its own schedule and offers no hint to start it earlier.
void WindowsFile::start_writeback(std::uint64_t, std::uint64_t) {}

tl::expected<File::Timed, IoError> File::open_regular_timed(const Path& path) {
  auto file = open(path, Mode::read_regular);
  if (!file) return tl::unexpected(file.error());
  auto nanos = (*file)->modified_unix_nanos();
  if (!nanos) return tl::unexpected(nanos.error());
  return Timed{std::move(*file), *nanos};
}

// The system reads ahead on its own as a file is read in order; there is no hint to ask for a
// whole file early.
void WindowsFile::start_readahead() {}

tl::expected<std::int64_t, IoError> WindowsFile::modified_unix_nanos() {
  FILETIME written;
  if (!::GetFileTime(handle_, nullptr, nullptr, &written)) {
    return tl::unexpected(last_error());
  }
  return win32::unix_nanos(written);
}

tl::expected<std::uint64_t, IoError> WindowsFile::size() {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(handle_, &size)) return tl::unexpected(last_error());
  return static_cast<std::uint64_t>(size.QuadPart);
}

tl::expected<void, IoError> WindowsFile::close() {
  if (handle_ == INVALID_HANDLE_VALUE) return {};
  HANDLE h = handle_;
  handle_ = INVALID_HANDLE_VALUE;
  if (!::CloseHandle(h)) return tl::unexpected(last_error());
  return {};
}

tl::expected<EntryMeta, IoError> entry_meta(const Path& path) {
  HANDLE h = win32::open_entry(path, FILE_READ_ATTRIBUTES);
  if (h == INVALID_HANDLE_VALUE) return tl::unexpected(last_error());
  BY_HANDLE_FILE_INFORMATION info;
  const bool read = ::GetFileInformationByHandle(h, &info);
  const DWORD err = ::GetLastError();
  ::CloseHandle(h);
  if (!read) return tl::unexpected(IoError::from_win32(err));
  EntryMeta m;
  // No permission bits: the modes a fresh folder and file get elsewhere, a program's by its name.
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    m.type = EntryType::link;
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    m.type = EntryType::directory;
    m.mode = 0755;
  } else {
    m.type = EntryType::file;
    m.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    m.executable = is_program_name(path);
    m.mode = m.executable ? 0755 : 0644;
  }
  m.modified_unix_nanos = win32::unix_nanos(info.ftLastWriteTime);
  m.device = info.dwVolumeSerialNumber;
  m.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return m;
}

// A rename over a file that another handle has open fails with "access denied" even when that
// handle shares deletion, which every handle of this program does: the readers of a small file
// (the settings, a manifest) hold it for a moment only, so the rename is tried again for up to
// about two seconds before the error stands.
tl::expected<void, IoError> rename_replacing(const Path& from, const Path& to) {
  constexpr int TRIES = 200;
  DWORD err = 0;
  for (int attempt = 0; attempt < TRIES; ++attempt) {
    if (::MoveFileExW(from.c_str(), to.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return {};
    }
    err = ::GetLastError();
    if (err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) break;
    ::Sleep(attempt < 20 ? 0 : 10);
  }
  return tl::unexpected(IoError::from_win32(err));
}

// A folder's entries are file-system metadata, which NTFS journals and a write-through rename
// has on the disk when it returns; there is nothing to flush, only the folder to find.
tl::expected<void, IoError> sync_directory(const Path& path) {
  HANDLE h = win32::open_entry(path, FILE_READ_ATTRIBUTES);
  if (h == INVALID_HANDLE_VALUE) return tl::unexpected(last_error());
  ::CloseHandle(h);
  return {};
}

tl::expected<void, IoError> set_modified_unix_nanos(const Path& path, std::int64_t nanos) {
  HANDLE h = win32::open_entry(path, FILE_WRITE_ATTRIBUTES);
  if (h == INVALID_HANDLE_VALUE) return tl::unexpected(last_error());
  const FILETIME written = win32::filetime(nanos);
  const bool set = ::SetFileTime(h, nullptr, nullptr, &written);
  const DWORD err = ::GetLastError();
  ::CloseHandle(h);
  if (!set) return tl::unexpected(IoError::from_win32(err));
  return {};
}

tl::expected<std::unique_ptr<VolumeFlush>, IoError> VolumeFlush::open(const Path& folder) {
  HANDLE h = win32::open_entry(folder, FILE_READ_ATTRIBUTES);
  if (h == INVALID_HANDLE_VALUE) return tl::unexpected(last_error());
  return std::make_unique<WindowsVolumeFlush>(h);
}

AlignedBuffer::AlignedBuffer(std::size_t size) : size_(size) {
  void* p = ::_aligned_malloc(size == 0 ? File::DIRECT_ALIGNMENT : size, File::DIRECT_ALIGNMENT);
  if (p == nullptr) throw std::bad_alloc();
  data_ = static_cast<std::byte*>(p);
}

AlignedBuffer::~AlignedBuffer() {
  ::_aligned_free(data_);
}

}  // namespace ivra::platform
