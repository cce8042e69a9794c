// The tar format of game archives: a writer that emits the program's exact GNU headers, and a
// reader for the verifier and the restore that accepts what common tools write (GNU, ustar and
// pax) and hands each entry over under its full name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/archive/byte_stream.hpp"

namespace ivra::tar {

inline constexpr std::size_t BLOCK = 512;
inline constexpr std::size_t NAME_FIELD = 100;
// How much of a file's data the writer pulls from its source at a time.
inline constexpr std::size_t PULL_SIZE = 8192;
// Bounds on what the reader keeps for a long name, a long link or a pax header.
inline constexpr std::uint64_t MAX_LONG_NAME = 1 << 20;
inline constexpr std::uint64_t MAX_PAX_HEADER = 1 << 20;

using Block = std::array<std::byte, BLOCK>;

// Type flags.
inline constexpr char TYPE_FILE = '0';
inline constexpr char TYPE_FILE_OLD = '\0';
inline constexpr char TYPE_HARD_LINK = '1';
inline constexpr char TYPE_SYMLINK = '2';
inline constexpr char TYPE_DIRECTORY = '5';
inline constexpr char TYPE_GNU_LONG_NAME = 'L';
inline constexpr char TYPE_GNU_LONG_LINK = 'K';
inline constexpr char TYPE_PAX = 'x';
inline constexpr char TYPE_PAX_GLOBAL = 'g';

// Writes `value` into a numeric field: octal digits filling all but the last byte (NUL) when
// the value fits (below 2^33, and in an 8-byte field below 2^21), else GNU base-256.
void put_numeric(std::span<std::byte> field, std::uint64_t value);
// Reads a numeric field (octal, or base-256 when the first byte's high bit is set); nullopt
// when the field holds no valid number. Negative base-256 values are refused.
std::optional<std::uint64_t> get_numeric(std::span<const std::byte> field);
// The unsigned sum of the header with its checksum field counted as spaces.
std::uint32_t header_sum(const Block& header);

// The header blocks the writer emits; each is complete, checksum included. The mode field
// holds the entry's permission bits (mode & 0777: setuid, setgid and sticky are never written).
Block directory_header(std::string_view name, std::uint32_t mode = 0755);
Block file_header(std::string_view name, std::uint64_t size, std::uint64_t mtime,
                  std::uint32_t mode = 0644);
Block long_name_header(std::size_t name_length);
// The first 100 bytes of `name`, shortened to the last complete UTF-8 character.
std::string_view cut_name(std::string_view name);

class Writer {
 public:
  explicit Writer(ByteSink& sink) : sink_(sink) {}

  tl::expected<void, IoError> write_directory(std::string_view name, std::uint32_t mode = 0755);
  // Writes the header, then copies `data` until it returns 0, then pads the copied bytes to a
  // whole block. Returns the number of bytes copied; the header says `size` whatever happens.
  tl::expected<std::uint64_t, IoError> write_file(std::string_view name, std::uint64_t size,
                                                  std::uint64_t mtime, ByteSource& data,
                                                  std::uint32_t mode = 0644);
  // The two end blocks; nothing follows them.
  tl::expected<void, IoError> finish();

 private:
  tl::expected<void, IoError> write_name_entry(std::string_view name);
  tl::expected<void, IoError> write_block(const Block& block);
  tl::expected<void, IoError> pad(std::uint64_t written);

  ByteSink& sink_;
};

// One entry as the reader delivers it.
struct Entry {
  std::string path;        // the full name: long-name or pax path applied, ustar prefix joined
  std::string link_name;   // likewise from a long-link entry or pax linkpath
  char type = TYPE_FILE;   // the raw type flag byte
  std::uint64_t size = 0;  // data bytes (pax size applied)
  // The header's mtime field in Unix seconds; nullopt when the field holds no valid number.
  std::optional<std::int64_t> mtime;
  // The header's permission bits; 0 when the field holds no valid number.
  std::uint32_t mode = 0;
};

class Reader {
 public:
  explicit Reader(ByteSource& source) : source_(source) {}

  // The next entry, or nullopt at the end of the archive. Long-name, long-link and pax headers
  // are consumed here and apply to the entry that follows them; a damaged header, a sequence of
  // them without an entry, or an early end of the stream is an error.
  tl::expected<std::optional<Entry>, IoError> next();
  // Reads the current entry's data; 0 at its end.
  tl::expected<std::size_t, IoError> read_data(std::span<std::byte> dest);

 private:
  // Reads exactly one block; false at a clean end of the stream (no byte of a new block).
  tl::expected<bool, IoError> read_block(Block& block);
  tl::expected<void, IoError> skip_rest();
  tl::expected<std::string, IoError> read_payload(std::uint64_t size, std::uint64_t cap,
                                                  std::string_view what);
  tl::expected<void, IoError> check_end();

  ByteSource& source_;
  std::uint64_t remaining_ = 0;  // data bytes of the current entry not yet read
  std::uint64_t padding_ = 0;    // zero bytes after them
  bool done_ = false;
};

}  // namespace ivra::tar
