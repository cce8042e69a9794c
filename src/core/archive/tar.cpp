/*
 * Turns entries into a tar stream and back, passing file data through small fixed buffers. Writing
 * sends an optional GNU long-name entry, the header, the data and zero padding up to the block
 * size, in that order, and `finish` must come last. Reading alternates `next`, which gathers
 * extended headers into the entry they precede, with `read_data` for that entry's bytes. Both
 * share `remaining_` and `padding_`, the distance from the source's position to the next header,
 * so `next` can skip whatever the caller left unread.
 */
#include "core/archive/tar.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace ivra::tar {

namespace {

// Byte offsets of the header fields. The numeric lengths stand where they are used: 8 bytes for
// mode, ids and checksum, 12 for size and time.
constexpr std::size_t NAME_AT = 0;
constexpr std::size_t MODE_AT = 100;
constexpr std::size_t UID_AT = 108;
constexpr std::size_t GID_AT = 116;
constexpr std::size_t SIZE_AT = 124;
constexpr std::size_t MTIME_AT = 136;
constexpr std::size_t CHECKSUM_AT = 148;
constexpr std::size_t TYPE_AT = 156;
constexpr std::size_t LINK_AT = 157;
constexpr std::size_t MAGIC_AT = 257;
constexpr std::size_t VERSION_AT = 263;
constexpr std::size_t PREFIX_AT = 345;
constexpr std::size_t PREFIX_FIELD = 155;

std::span<std::byte> field(Block& b, std::size_t at, std::size_t len) {
  return std::span<std::byte>(b).subspan(at, len);
}

// The text must fit its field: nothing is cut here and no NUL is added, so the terminator is a
// zero the block already holds.
void put_text(Block& b, std::size_t at, std::string_view text) {
  std::memcpy(b.data() + at, text.data(), text.size());
}

// The text of a NUL-terminated field (the whole field when it has no NUL).
std::string field_text(const Block& b, std::size_t at, std::size_t len) {
  const auto* p = reinterpret_cast<const char*>(b.data() + at);
  std::size_t n = 0;
  while (n < len && p[n] != '\0') ++n;
  return std::string(p, n);
}

// Must run after the other fields are set, since the sum covers the whole block. The largest sum,
// 504 bytes of 255 plus eight spaces, is 128776, which fits the seven octal digits written here
// from last to first.
void put_checksum(Block& b) {
  std::uint32_t sum = header_sum(b);
  for (int i = 6; i >= 0; --i) {
    b[CHECKSUM_AT + static_cast<std::size_t>(i)] = static_cast<std::byte>('0' + (sum & 7));
    sum >>= 3;
  }
  b[CHECKSUM_AT + 7] = std::byte{0};
}

// The fields every header of the writer shares: name, mode, magic and version.
Block base_header(std::string_view name, std::uint32_t mode, char type) {
  // Zeroed first, so that short texts end in NUL and unset fields, such as link name and prefix,
  // read as empty. The caller still adds size and time, then the checksum.
  Block b{};
  put_text(b, NAME_AT, cut_name(name));
  put_numeric(field(b, MODE_AT, 8), mode & 0777);  // seven digits and a NUL
  b[TYPE_AT] = static_cast<std::byte>(type);
  // The space after "ustar" marks the GNU form, where POSIX has a NUL. `Reader::next` goes by this
  // byte when it decides whether a name prefix applies.
  put_text(b, MAGIC_AT, "ustar ");
  put_text(b, VERSION_AT, " ");  // a space, then NUL
  return b;
}

bool all_zero(std::span<const std::byte> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::byte c) { return c == std::byte{0}; });
}

IoError format_error(std::string text) {
  return IoError::other(std::move(text));
}

// A pax extended header's records: "LEN key=value\n", LEN counting the whole record.
struct PaxRecords {
  std::optional<std::string> path;
  std::optional<std::string> link_path;
  std::optional<std::uint64_t> size;
};

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, as v * 10 + d fits exactly when v is at most (max - d) / 10:
    // 18446744073709551615 is accepted, 18446744073709551616 refused.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// A later record overrides an earlier one with the same key, and keys other than the three below
// are skipped. In "12 path=a/b\n" the 12 counts its own digits, the space and the line break,
// which leaves a nine-byte record.
tl::expected<PaxRecords, IoError> parse_pax(std::string_view data) {
  PaxRecords out;
  while (!data.empty()) {
    std::size_t space = data.find(' ');
    if (space == std::string_view::npos) return tl::unexpected(format_error("damaged pax header"));
    auto length = parse_decimal(data.substr(0, space));
    // The length must reach past the space, or the subtraction below would wrap or leave an empty
    // record with no last byte to test.
    if (!length || *length <= space + 1 || *length > data.size()) {
      return tl::unexpected(format_error("damaged pax header"));
    }
    std::string_view record = data.substr(space + 1, *length - space - 1);
    data.remove_prefix(*length);
    if (record.back() != '\n') return tl::unexpected(format_error("damaged pax header"));
    record.remove_suffix(1);
    // The first "=" ends the key, so a value may itself contain "=".
    std::size_t eq = record.find('=');
    if (eq == std::string_view::npos || eq == 0) {
      return tl::unexpected(format_error("damaged pax header"));
    }
    std::string_view key = record.substr(0, eq);
    std::string_view value = record.substr(eq + 1);
    // An empty value withdraws the key: the header's own field applies again.
    if (key == "path") {
      out.path = value.empty() ? std::nullopt : std::optional<std::string>(value);
    } else if (key == "linkpath") {
      out.link_path = value.empty() ? std::nullopt : std::optional<std::string>(value);
    } else if (key == "size") {
      if (value.empty()) {
        out.size.reset();
      } else {
        out.size = parse_decimal(value);
        if (!out.size) return tl::unexpected(format_error("damaged pax header (size)"));
      }
    }
  }
  return out;
}

}  // namespace

void put_numeric(std::span<std::byte> f, std::uint64_t value) {
  const std::size_t len = f.size();
  // One byte stays for the closing NUL and each octal digit carries three bits: 8 bytes hold seven
  // digits, for values below 2^21, and 12 bytes hold eleven, for values below 2^33 (8 GiB).
  const std::uint64_t octal_limit =
      len >= 12 ? (std::uint64_t{1} << 33) : (std::uint64_t{1} << (3 * (len - 1)));
  std::fill(f.begin(), f.end(), std::byte{0});
  if (value < octal_limit) {
    // Filled from the right with leading zeros: 0644 in an 8-byte field becomes "0000644" and a
    // NUL.
    for (std::size_t i = len - 1; i-- > 0;) {
      f[i] = static_cast<std::byte>('0' + (value & 7));
      value >>= 3;
    }
    return;
  }
  // The GNU base-256 form: big-endian binary, marked by the top bit of the first byte. Eight bytes
  // are written, so the field must be at least that long. In a 12-byte field, 2^33 puts 2 at index
  // 7 and 0x80 at index 0.
  for (std::size_t i = 0; i < 8; ++i) {
    f[len - 1 - i] = static_cast<std::byte>(value & 0xFF);
    value >>= 8;
  }
  f[0] |= std::byte{0x80};
}

// Reads both forms of `put_numeric`, and octal with leading spaces. A field of only NULs or spaces
// gives 0; a malformed, negative or too large one gives nullopt.
std::optional<std::uint64_t> get_numeric(std::span<const std::byte> f) {
  if (f.empty()) return std::nullopt;
  const auto first = static_cast<unsigned char>(f[0]);
  if (first & 0x80) {
    if (first & 0x40) return std::nullopt;  // negative
    std::uint64_t v = first & 0x3F;
    for (std::size_t i = 1; i < f.size(); ++i) {
      // The shift would push out the top eight bits, so they must be zero. Leading zero bytes
      // pass, which lets a 12-byte field hold a 64-bit value.
      if (v >> 56) return std::nullopt;
      v = (v << 8) | static_cast<unsigned char>(f[i]);
    }
    return v;
  }
  std::size_t i = 0;
  while (i < f.size() && f[i] == std::byte{' '}) ++i;
  std::uint64_t v = 0;
  for (; i < f.size(); ++i) {
    auto c = static_cast<unsigned char>(f[i]);
    if (c < '0' || c > '7') break;
    if (v >> 61) return std::nullopt;
    v = (v << 3) | (c - '0');
  }
  // Only NUL and space may follow the digits.
  for (; i < f.size(); ++i) {
    if (f[i] != std::byte{0} && f[i] != std::byte{' '}) return std::nullopt;
  }
  return v;
}

// Counts the checksum field as eight spaces whatever it holds, so the writer gets the same sum
// before filling it as the reader does afterwards.
std::uint32_t header_sum(const Block& header) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < BLOCK; ++i) {
    bool in_checksum = i >= CHECKSUM_AT && i < CHECKSUM_AT + 8;
    sum += in_checksum ? 0x20u : static_cast<unsigned char>(header[i]);
  }
  return sum;
}

std::string_view cut_name(std::string_view name) {
  if (name.size() <= NAME_FIELD) return name;
  // If a two-byte character starts at the field's last byte, name[NAME_FIELD] is its second byte,
  // so the cut moves back by one and the whole character is left out.
  std::size_t cut = NAME_FIELD;
  // Step back while the first byte left out continues a character that began before it.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

Block directory_header(std::string_view name, std::uint32_t mode) {
  Block b = base_header(name, mode, TYPE_DIRECTORY);
  put_numeric(field(b, SIZE_AT, 12), 0);
  put_numeric(field(b, MTIME_AT, 12), 0);
  put_checksum(b);
  return b;
}

Block file_header(std::string_view name, std::uint64_t size, std::uint64_t mtime,
                  std::uint32_t mode) {
  Block b = base_header(name, mode, TYPE_FILE);
  put_numeric(field(b, SIZE_AT, 12), size);
  put_numeric(field(b, MTIME_AT, 12), mtime);
  put_checksum(b);
  return b;
}

// Announces the full name as this entry's data. The size includes the closing NUL: a 150-byte name
// gives 151.
Block long_name_header(std::size_t name_length) {
  Block b = base_header("././@LongLink", 0644, TYPE_GNU_LONG_NAME);
  put_numeric(field(b, UID_AT, 8), 0);
  put_numeric(field(b, GID_AT, 8), 0);
  put_numeric(field(b, SIZE_AT, 12), static_cast<std::uint64_t>(name_length) + 1);
  put_numeric(field(b, MTIME_AT, 12), 0);
  put_checksum(b);
  return b;
}

tl::expected<void, IoError> Writer::write_block(const Block& block) {
  return sink_.write(block);
}

// Takes the count of data bytes just written: with 512-byte blocks, 600 adds 424 zeros, while 0 or
// 1024 adds none.
tl::expected<void, IoError> Writer::pad(std::uint64_t written) {
  static constexpr Block zeros{};
  std::size_t rest = static_cast<std::size_t>(written % BLOCK);
  if (rest == 0) return {};
  return sink_.write(std::span<const std::byte>(zeros).first(BLOCK - rest));
}

// A name of exactly NAME_FIELD bytes needs no extra entry: it fills the field without a NUL, and
// `field_text` reads it back whole.
tl::expected<void, IoError> Writer::write_name_entry(std::string_view name) {
  if (name.size() <= NAME_FIELD) return {};
  auto r = write_block(long_name_header(name.size()));
  if (!r) return r;
  r = sink_.write(std::as_bytes(std::span<const char>(name.data(), name.size())));
  if (!r) return r;
  static constexpr std::byte nul[1] = {std::byte{0}};
  r = sink_.write(nul);
  if (!r) return r;
  return pad(name.size() + 1);
}

tl::expected<void, IoError> Writer::write_directory(std::string_view name, std::uint32_t mode) {
  // The long name has to stand directly before the header it belongs to, which itself carries only
  // the cut name.
  auto r = write_name_entry(name);
  if (!r) return r;
  return write_block(directory_header(name, mode));
}

// The header with `size` is already out when the data is pulled, and the two are not compared
// here. The returned count lets the caller see whether the source gave more or less than
// announced.
tl::expected<std::uint64_t, IoError> Writer::write_file(std::string_view name, std::uint64_t size,
                                                        std::uint64_t mtime, ByteSource& data,
                                                        std::uint32_t mode) {
  auto r = write_name_entry(name);
  if (!r) return tl::unexpected(r.error());
  r = write_block(file_header(name, size, mtime, mode));
  if (!r) return tl::unexpected(r.error());
  std::array<std::byte, PULL_SIZE> piece;
  std::uint64_t copied = 0;
  while (true) {
    auto n = data.read(piece);
    if (!n) return tl::unexpected(n.error());
    if (*n == 0) break;
    r = sink_.write(std::span<const std::byte>(piece).first(*n));
    if (!r) return tl::unexpected(r.error());
    copied += *n;
  }
  r = pad(copied);
  if (!r) return tl::unexpected(r.error());
  return copied;
}

// The first zero block ends the loop in `Reader::next`, the second is the one `check_end`
// requires.
tl::expected<void, IoError> Writer::finish() {
  static constexpr std::array<std::byte, 2 * BLOCK> end{};
  return sink_.write(end);
}

// Gives false only when the source ends exactly between blocks; an end inside one is an error. The
// loop is needed because a source may return fewer bytes than asked.
tl::expected<bool, IoError> Reader::read_block(Block& block) {
  std::size_t got = 0;
  while (got < BLOCK) {
    auto n = source_.read(std::span<std::byte>(block).subspan(got));
    if (!n) return tl::unexpected(n.error());
    if (*n == 0) break;
    got += *n;
  }
  if (got == 0) return false;
  if (got < BLOCK) return tl::unexpected(format_error("unexpected end of the archive"));
  return true;
}

// Moves the source to the next header: first the unread data, then the padding, as they lie in the
// stream. An early end is an error in both loops, so neither can spin without progress.
tl::expected<void, IoError> Reader::skip_rest() {
  std::array<std::byte, 16384> scratch;
  while (remaining_ > 0) {
    auto n = read_data(scratch);
    if (!n) return tl::unexpected(n.error());
  }
  while (padding_ > 0) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(padding_, BLOCK));
    auto n = source_.read(std::span<std::byte>(scratch).first(want));
    if (!n) return tl::unexpected(n.error());
    if (*n == 0) return tl::unexpected(format_error("unexpected end of the archive"));
    if (!all_zero(std::span<const std::byte>(scratch).first(*n))) {
      return tl::unexpected(format_error("damaged archive: padding is not zero"));
    }
    padding_ -= *n;
  }
  return {};
}

// Fills `dest` unless the entry has less left, so for a non-empty `dest` 0 means the entry's data
// is used up. A source that ends sooner is an error, not a short count.
tl::expected<std::size_t, IoError> Reader::read_data(std::span<std::byte> dest) {
  std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(dest.size(), remaining_));
  std::size_t got = 0;
  while (got < want) {
    auto n = source_.read(dest.subspan(got, want - got));
    if (!n) return n;
    if (*n == 0) return tl::unexpected(format_error("unexpected end of the archive"));
    got += *n;
  }
  remaining_ -= got;
  return got;
}

tl::expected<std::string, IoError> Reader::read_payload(std::uint64_t size, std::uint64_t cap,
                                                        std::string_view what) {
  // Checked before the string is allocated, so a damaged size field cannot ask for a huge buffer.
  if (size > cap) {
    return tl::unexpected(
        format_error(std::string(what) + " longer than " + std::to_string(cap) + " bytes"));
  }
  std::string out(static_cast<std::size_t>(size), '\0');
  remaining_ = size;
  // The outer remainder turns a full block into none: with 512-byte blocks, 600 gives 424 and 1024
  // gives 0, not 512.
  padding_ = (BLOCK - size % BLOCK) % BLOCK;
  auto n = read_data(std::as_writable_bytes(std::span<char>(out.data(), out.size())));
  if (!n) return tl::unexpected(n.error());
  // Leaves both counters at zero, so the header loop in `next` can read its next block directly.
  auto skipped = skip_rest();
  if (!skipped) return tl::unexpected(skipped.error());
  return out;
}

// Runs after the first zero block. A second must follow, and then zeros of any length up to the
// source's end.
tl::expected<void, IoError> Reader::check_end() {
  Block block;
  auto got = read_block(block);
  if (!got) return tl::unexpected(got.error());
  if (!*got) return tl::unexpected(format_error("unexpected end of the archive"));
  if (!all_zero(block)) {
    return tl::unexpected(format_error("damaged archive: data after an end block"));
  }
  // Tools pad the archive to a whole record with zeros; anything else is damage.
  std::array<std::byte, 16384> scratch;
  while (true) {
    auto n = source_.read(scratch);
    if (!n) return tl::unexpected(n.error());
    if (*n == 0) return {};
    if (!all_zero(std::span<const std::byte>(scratch).first(*n))) {
      return tl::unexpected(format_error("damaged archive: data after the end of the archive"));
    }
  }
}

tl::expected<std::optional<Entry>, IoError> Reader::next() {
  if (done_) return std::nullopt;
  // The caller may have read the last entry's data partly or not at all.
  auto skipped = skip_rest();
  if (!skipped) return tl::unexpected(skipped.error());

  // Collected from the extended headers until the entry they describe arrives; being local, they
  // cannot carry over to a later one.
  std::optional<std::string> long_name;
  std::optional<std::string> long_link;
  std::optional<PaxRecords> pax;
  while (true) {
    Block h;
    auto got = read_block(h);
    if (!got) return tl::unexpected(got.error());
    // An archive must close with zero blocks, so one cut off exactly between entries is still
    // noticed.
    if (!*got) return tl::unexpected(format_error("unexpected end of the archive"));
    // Has to come before the checksum test: a zero block stores 0 but sums to 256, and would count
    // as damaged.
    if (all_zero(h)) {
      if (long_name || long_link || pax) {
        return tl::unexpected(format_error("an extended header is not followed by an entry"));
      }
      auto end = check_end();
      if (!end) return tl::unexpected(end.error());
      done_ = true;
      return std::nullopt;
    }
    // Old tars summed signed bytes; both sums are accepted.
    auto stored = get_numeric(field(h, CHECKSUM_AT, 8));
    // Starts with the eight spaces that stand for the checksum field, which the loop skips.
    std::int64_t signed_sum = 8 * 0x20;
    for (std::size_t i = 0; i < BLOCK; ++i) {
      if (i >= CHECKSUM_AT && i < CHECKSUM_AT + 8) continue;
      signed_sum += static_cast<signed char>(h[i]);
    }
    if (!stored || (*stored != header_sum(h) && static_cast<std::int64_t>(*stored) != signed_sum)) {
      return tl::unexpected(format_error("damaged tar header (checksum mismatch)"));
    }
    auto size = get_numeric(field(h, SIZE_AT, 12));
    if (!size) return tl::unexpected(format_error("damaged tar header (size field)"));
    const char type = static_cast<char>(h[TYPE_AT]);

    if (type == TYPE_GNU_LONG_NAME || type == TYPE_GNU_LONG_LINK) {
      auto& slot = type == TYPE_GNU_LONG_NAME ? long_name : long_link;
      if (slot) return tl::unexpected(format_error("two GNU long names for one entry"));
      auto data = read_payload(*size, MAX_LONG_NAME, "GNU long name");
      if (!data) return tl::unexpected(data.error());
      // Cuts at the first NUL. Without one, `find` gives npos, the largest value, and the whole
      // text stays.
      data->resize(std::min(data->size(), data->find('\0')));
      slot = std::move(*data);
      continue;
    }
    if (type == TYPE_PAX || type == TYPE_PAX_GLOBAL) {
      if (type == TYPE_PAX && pax) {
        return tl::unexpected(format_error("two pax headers for one entry"));
      }
      auto data = read_payload(*size, MAX_PAX_HEADER, "pax header");
      if (!data) return tl::unexpected(data.error());
      auto records = parse_pax(*data);
      if (!records) return tl::unexpected(records.error());
      // Global headers carry defaults for the whole archive; none of their keys name one
      // entry, so they are checked and set aside.
      if (type == TYPE_PAX) pax = std::move(*records);
      continue;
    }

    Entry e;
    e.type = type;
    // For the path and the link name alike, a pax value wins over a GNU long name, and that over
    // the header's own field.
    if (pax && pax->path) {
      e.path = *pax->path;
    } else if (long_name) {
      e.path = *long_name;
    } else {
      e.path = field_text(h, NAME_AT, NAME_FIELD);
      // The POSIX ustar form keeps the leading part of a long name in the prefix field; the
      // GNU form uses those bytes for other things.
      if (std::memcmp(h.data() + MAGIC_AT, "ustar\0", 6) == 0) {
        std::string prefix = field_text(h, PREFIX_AT, PREFIX_FIELD);
        if (!prefix.empty()) e.path = prefix + "/" + e.path;
      }
    }
    if (pax && pax->link_path) {
      e.link_name = *pax->link_path;
    } else if (long_link) {
      e.link_name = *long_link;
    } else {
      e.link_name = field_text(h, LINK_AT, NAME_FIELD);
    }
    // A pax size replaces the header's, and the data and padding counts below follow from it.
    e.size = pax && pax->size ? *pax->size : *size;
    auto mtime = get_numeric(field(h, MTIME_AT, 12));
    // An unreadable time, or one beyond the signed range, leaves the entry's default instead of
    // failing the archive; so does an unreadable mode.
    if (mtime && *mtime <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      e.mtime = static_cast<std::int64_t>(*mtime);
    }
    if (auto mode = get_numeric(field(h, MODE_AT, 8))) {
      e.mode = static_cast<std::uint32_t>(*mode & 07777);
    }
    // From here `read_data` serves this entry, and the next call skips what remains.
    remaining_ = e.size;
    padding_ = (BLOCK - e.size % BLOCK) % BLOCK;
    return e;
  }
}

}  // namespace ivra::tar
