// File access the standard library does not offer: forcing data to the disk, dropping cached
// pages, unbuffered I/O and reading an entry's own metadata without following links.
//
// The free functions that write, flush, rename or remove, and `File::open`, are this system's
// own implementation, for the platforms (platform.hpp's disk steps) and for tests; the core
// reaches them only through the injected Platform, so that a test's platform can fail any step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include <tl/expected.hpp>

#include "base/io_error.hpp"

namespace ivra::platform {

using Path = std::filesystem::path;
using ivra::IoError;

// How a file is opened. `direct` asks for unbuffered I/O; when the file system refuses it the
// file is opened buffered instead and `File::is_direct()` tells which one was granted. Direct
// I/O needs buffers, sizes and offsets aligned to `File::DIRECT_ALIGNMENT`. `write_through` has
// every write reach the disk before it returns.
struct FileOptions {
  bool direct = false;
  bool write_through = false;
};

// An open file. Each system has its own implementation; a test's platform may wrap it.
class File {
 public:
  enum class Mode {
    read,            // existing file (links followed), read only; a FIFO, a device or a socket
                     // is refused at once, never waited for
    write_truncate,  // create or truncate, write only
    read_regular,    // an existing regular file itself, read only; a link is never followed
    write_new,       // create a file that does not exist yet, write only
    append,          // create when missing, write only, every write at the end
  };
  using Options = FileOptions;
  // This system's open (the core opens files through Platform::open_file).
  static tl::expected<std::unique_ptr<File>, IoError> open(const Path& path, Mode mode,
                                                           Options options = {});

  // Opens an existing file itself for reading (a link is never followed; a folder opens as with
  // Mode::read, and its reads fail; anything else not a regular file is refused, never waited
  // for), and answers its last-write time in Unix nanoseconds from the same metadata read.
  struct Timed;
  static tl::expected<Timed, IoError> open_regular_timed(const Path& path);

  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  // Closes the file if `close` has not.
  virtual ~File() = default;

  virtual bool is_direct() const = 0;

  // Reads up to `size` bytes; 0 at the end of the file.
  virtual tl::expected<std::size_t, IoError> read(void* buffer, std::size_t size) = 0;
  // Reads until `size` bytes or the end of the file.
  virtual tl::expected<std::size_t, IoError> read_full(void* buffer, std::size_t size);
  virtual tl::expected<void, IoError> write_all(const void* buffer, std::size_t size) = 0;
  virtual tl::expected<void, IoError> seek(std::uint64_t offset) = 0;
  // Forces the file's data and metadata to the disk.
  virtual tl::expected<void, IoError> sync() = 0;
  // Asks the system to forget the file's cached pages, so the next read comes from the disk.
  virtual void drop_cache() = 0;
  // Starts writing the cached data of [offset, offset + length) to the disk without waiting
  // for it, so that writing overlaps the work that follows and `sync` has less left to do.
  virtual void start_writeback(std::uint64_t offset, std::uint64_t length) = 0;
  // Asks the system to start reading the whole file into the cache without waiting for it, so
  // that reading many small files keeps many of them on the way from the disk at once.
  virtual void start_readahead() = 0;
  virtual tl::expected<std::int64_t, IoError> modified_unix_nanos() = 0;
  virtual tl::expected<std::uint64_t, IoError> size() = 0;
  virtual tl::expected<void, IoError> close() = 0;

  static constexpr std::size_t DIRECT_ALIGNMENT = 4096;
};

struct File::Timed {
  std::unique_ptr<File> file;
  std::int64_t modified_unix_nanos = 0;
};

enum class EntryType { file, directory, link, other };

struct EntryMeta {
  EntryType type = EntryType::other;
  std::uint64_t size = 0;
  std::int64_t modified_unix_nanos = 0;
  // A regular file that someone may execute (any execute bit on POSIX systems).
  bool executable = false;
  // The permission bits (mode & 0777; setuid, setgid and sticky left out).
  std::uint32_t mode = 0;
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

// Removes `dir` with everything below it, with up to `workers` threads at once over its
// sub-folders: each entry is removed relative to its open folder, and a link is removed itself,
// never followed (`dir` too). `removed`, when given, is called now and then while the threads
// work, on the calling thread, with the number of entries removed so far. Every entry that can go
// goes; the failure is the first error met. Folders more than 128 levels below a sub-folder are
// left in place, for a removal without that limit to finish.
tl::expected<void, IoError> remove_tree_parallel(
    const Path& dir, unsigned workers, const std::function<void(std::uint64_t)>& removed = nullptr);

// Renames `from` to `to`, replacing the file there even while another handle reads it (on
// Windows the program opens every file sharing its deletion, and the rename writes through).
tl::expected<void, IoError> rename_replacing(const Path& from, const Path& to);

// Forces a folder's entries (renames, creations) to the disk.
tl::expected<void, IoError> sync_directory(const Path& path);

// Forces everything written to one volume to the disk in one call: far cheaper than a flush per
// file when many files were written, since the file system commits them together.
class VolumeFlush {
 public:
  // This system's, opened on a folder of the volume before the writes that `flush` is to cover
  // (the core opens one through Platform::open_volume_flush).
  static tl::expected<std::unique_ptr<VolumeFlush>, IoError> open(const Path& folder);

  VolumeFlush() = default;
  VolumeFlush(const VolumeFlush&) = delete;
  VolumeFlush& operator=(const VolumeFlush&) = delete;
  virtual ~VolumeFlush() = default;

  // Whether `flush` puts every file's data and every folder's entries written since `open` on
  // the disk as surely as a flush of each would, and reports any of their write-back errors.
  // Where it does not, the caller flushes each file and folder itself.
  virtual bool covers_writes() const = 0;
  virtual tl::expected<void, IoError> flush() = 0;
};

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
