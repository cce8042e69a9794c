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
    read_regular,    // an existing regular file itself, read only; a link is never followed
    write_new,       // create a file that does not exist yet, write only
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

  static constexpr std::size_t DIRECT_ALIGNMENT = 4096;

 private:
  explicit File(std::intptr_t handle, bool direct) : handle_(handle), direct_(direct) {}
  std::intptr_t handle_ = -1;
  bool direct_ = false;
};

enum class EntryType { file, directory, link, other };

struct EntryMeta {
  EntryType type = EntryType::other;
  std::uint64_t size = 0;
  std::int64_t modified_unix_nanos = 0;
  // A regular file that someone may execute (any execute bit on POSIX systems).
  bool executable = false;
  // Together they name the entry itself: kept through a rename, new for an entry made anew
  // under the same name.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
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

// Renames `from` to `to`, replacing the file there even while another handle reads it (on
// Windows the program opens every file sharing its deletion, and the rename writes through).
tl::expected<void, IoError> rename_replacing(const Path& from, const Path& to);

// Forces a folder's entries (renames, creations) to the disk.
tl::expected<void, IoError> sync_directory(const Path& path);

// Forces everything written to one volume to the disk in one call: far cheaper than a flush per
// file when many files were written, since the file system commits them together.
class VolumeFlush {
 public:
  // Opened on a folder of the volume before the writes that `flush` is to cover.
  static tl::expected<VolumeFlush, IoError> open(const Path& folder);

  VolumeFlush() = default;
  VolumeFlush(VolumeFlush&& other) noexcept;
  VolumeFlush& operator=(VolumeFlush&& other) noexcept;
  VolumeFlush(const VolumeFlush&) = delete;
  VolumeFlush& operator=(const VolumeFlush&) = delete;
  ~VolumeFlush();

  // Whether `flush` puts every file's data and every folder's entries written since `open` on
  // the disk as surely as a flush of each would, and reports any of their write-back errors.
  // Where it does not, the caller flushes each file and folder itself.
  bool covers_writes() const { return covers_; }
  tl::expected<void, IoError> flush();

 private:
  VolumeFlush(std::intptr_t handle, bool covers) : handle_(handle), covers_(covers) {}
  std::intptr_t handle_ = -1;
  bool covers_ = false;
};

// For tests: flushes that fail on purpose with EIO, to show what a failed flush leaves behind.
// `fails` is asked before each flush (File::sync, sync_directory, VolumeFlush::flush) with its
// kind and path (empty for File::sync); `no_volume_flush` makes every VolumeFlush say that it
// does not cover the writes. Injecting an empty FlushFaults ends the faults.
enum class FlushKind { file, folder, volume };
struct FlushFaults {
  std::function<bool(FlushKind, const Path&)> fails;
  bool no_volume_flush = false;
};
void inject_flush_faults(FlushFaults faults);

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
