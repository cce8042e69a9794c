// File access the standard library does not offer: forcing data to the disk, dropping cached
// pages, unbuffered I/O and reading an entry's own metadata without following links.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/platform.hpp"

namespace ivra::platform {

class File {
 public:
  enum class Mode {
    read,            // existing file (links followed), read only; a FIFO, a device or a socket
                     // is refused at once, never waited for
    write_truncate,  // create or truncate, write only
  };
  // `direct` asks for unbuffered I/O; when the file system refuses it the file is opened
  // buffered instead and `is_direct()` tells which one was granted. Direct I/O needs buffers,
  // sizes and offsets aligned to `direct_alignment`.
  static tl::expected<File, IoError> open(const Path& path, Mode mode, bool direct = false,
                                          bool write_through = false);

  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool is_open() const { return handle_ >= 0; }
  bool is_direct() const { return direct_; }

  // Reads up to `size` bytes; 0 at the end of the file.
  tl::expected<std::size_t, IoError> read(void* buffer, std::size_t size);
  // Reads until `size` bytes or the end of the file.
  tl::expected<std::size_t, IoError> read_full(void* buffer, std::size_t size);
  tl::expected<void, IoError> write_all(const void* buffer, std::size_t size);
  tl::expected<void, IoError> seek(std::uint64_t offset);
  // Forces the file's data and metadata to the disk.
  tl::expected<void, IoError> sync();
  // Asks the system to forget the file's cached pages, so the next read comes from the disk.
  void drop_cache();
  // Starts writing the cached data of [offset, offset + length) to the disk without waiting
  // for it, so that writing overlaps the work that follows and `sync` has less left to do.
  void start_writeback(std::uint64_t offset, std::uint64_t length);
  tl::expected<std::int64_t, IoError> modified_unix_nanos();
  tl::expected<std::uint64_t, IoError> size();
  tl::expected<void, IoError> close();

  static constexpr std::size_t direct_alignment = 4096;

 private:
  explicit File(long handle, bool direct) : handle_(handle), direct_(direct) {}
  long handle_ = -1;
  bool direct_ = false;
};

enum class EntryType { file, directory, link, other };

struct EntryMeta {
  EntryType type = EntryType::other;
  std::uint64_t size = 0;
  std::int64_t modified_unix_nanos = 0;
};

// The entry's own metadata; a link is never followed.
tl::expected<EntryMeta, IoError> entry_meta(const Path& path);

// One entry of a folder listing: its name, its own type (links are never followed) and, for
// anything but a folder or a link, its size.
struct ListedEntry {
  std::string_view name;
  EntryType type = EntryType::other;
  std::uint64_t size = 0;
};
// Calls `each` for every entry of the folder `dir` (not "." and ".."), in listing order; an
// entry whose metadata cannot be read is skipped. Folders and links cost no system call of
// their own where the file system reports types in the listing. Fails only when the folder
// cannot be opened.
tl::expected<void, IoError> list_directory(const Path& dir,
                                           const std::function<void(const ListedEntry&)>& each);

// Calls `each` for every entry below the folder `dir` at any depth, as `list_directory` reports
// them, and walks into every folder (never into a link). Each folder is opened relative to its
// parent, so neither the depth of the tree nor the length of its paths is limited, and only one
// folder is open at a time. A folder that cannot be opened is skipped with everything in it; a
// tree that changes during the walk may be walked in part. Fails only when `dir` itself cannot
// be opened.
tl::expected<void, IoError> walk_tree(const Path& dir,
                                      const std::function<void(const ListedEntry&)>& each);

// Forces a folder's entries (renames, creations) to the disk.
tl::expected<void, IoError> sync_directory(const Path& path);

// Sets the last-write time, leaving the access time alone.
tl::expected<void, IoError> set_modified_unix_nanos(const Path& path, std::int64_t nanos);

// Memory aligned for direct I/O.
struct AlignedBuffer {
  explicit AlignedBuffer(std::size_t size);
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  ~AlignedBuffer();
  std::byte* data() { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::byte* data_;
  std::size_t size_;
};

}  // namespace ivra::platform
