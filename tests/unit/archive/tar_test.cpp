/*
 * Checks the tar writer against expected blocks byte by byte, then the reader against archives
 * built by hand and by the writer. The builders header, padded, pax_record and pax make pieces
 * that are joined into a stream and closed with END. read_all runs that stream through the reader,
 * taking all data of an entry before asking for the next, and turns a failure at either step into
 * its text. Sources and sinks live in memory, so block positions and error points are exact.
 */
#include "core/archive/tar.hpp"
#include "base/message.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "support/archive_support.hpp"

namespace ivra {
namespace {

using test::bytes_of;
using test::ExpectedHeader;

std::string text_of(const tar::Block& block) {
  return std::string(reinterpret_cast<const char*>(block.data()), block.size());
}

TEST(TarWriter, HeadersMatchTheTableByteForByte) {
  EXPECT_EQ(text_of(tar::directory_header("bin/win64")), test::dir_header("bin/win64"));
  // 1600000000 is 13727410000 in octal.
  EXPECT_EQ(text_of(tar::file_header("bin/game.exe", 5, 1'600'000'000)),
            test::file_header("bin/game.exe", "00000000005", "13727410000"));
  EXPECT_EQ(text_of(tar::file_header("bin/game.x86_64", 5, 1'600'000'000, 0755)),
            test::gnu_header("bin/game.x86_64", "0000755", "00000000005", "13727410000", '0'));
  // The entry's data is the name plus a closing NUL: 101 + 1 = 102 bytes, which is 146 in octal.
  EXPECT_EQ(text_of(tar::long_name_header(101)),
            test::long_name_entry(std::string(101, 'n'), "00000000146").substr(0, 512));
}

// A field of n bytes holds n - 1 octal digits and a NUL. Twelve bytes reach 8^11 - 1 = 8589934591,
// and eight bytes reach 8^7 - 1 = 2097151. One more switches to the binary form: a first byte of
// 0x80, then the value with its highest byte first, so 2097152 = 0x200000 ends in 20 00 00.
TEST(TarWriter, NumericRule) {
  struct Case {
    std::size_t field;
    std::uint64_t value;
    std::string expected;
  };
  const Case cases[] = {
      {12, 0, std::string("00000000000\0", 12)},
      {12, 8'589'934'591, std::string("77777777777\0", 12)},
      {12, 8'589'934'592, std::string("\x80\0\0\0\0\0\0\x02\0\0\0\0", 12)},
      {12, 0x0102030405060708, std::string("\x80\0\0\0\x01\x02\x03\x04\x05\x06\x07\x08", 12)},
      {8, 2'097'151, std::string("7777777\0", 8)},
      {8, 2'097'152, std::string("\x80\0\0\0\0\x20\0\0", 8)},
  };
  for (const auto& c : cases) {
    // The filler is neither zero nor an octal digit, so a byte that put_numeric fails to set shows
    // up in the comparison.
    std::vector<std::byte> f(c.field, std::byte{0x55});
    tar::put_numeric(f, c.value);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data()), f.size()), c.expected)
        << c.value;
    EXPECT_EQ(tar::get_numeric(f), c.value);
  }
  // A name of exactly 100 bytes fills the field with no NUL.
  const std::string hundred(100, 'n');
  // Byte 101 is already the first digit of the mode field, so a terminator written after the name
  // would damage the mode.
  EXPECT_EQ(text_of(tar::directory_header(hundred)).substr(0, 101), hundred + "0");
}

// The name field takes 100 bytes, and a UTF-8 character that would cross that limit is dropped
// whole. In the first two-byte case the characters cover bytes 97-98 and 99-100, counted from
// zero; the second would lose its last byte at the cut, so 99 bytes are kept.
TEST(TarWriter, LongNamesAreCutAtAWholeCharacter) {
  const std::string a97(97, 'a');
  struct Case {
    std::string name;
    std::size_t kept;
  };
  const Case cases[] = {
      {std::string(100, 'a'), 100},         {std::string(101, 'a'), 100},
      {a97 + "\xC3\xA9\xC3\xA9", 99},        // 2-byte character across the cut
      {a97 + "x\xE2\x82\xAC", 98},           // 3-byte character
      {a97 + "\xF0\x9F\x98\x80", 97},        // 4-byte character
      {a97 + "\xE2\x82\xAC" + "tail", 100},  // ends exactly at the field's end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tar::cut_name(c.name), std::string_view(c.name).substr(0, c.kept)) << c.name;
  }
}

class StringSink : public ByteSink {
 public:
  tl::expected<void, IoError> write(std::span<const std::byte> bytes) override {
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  }
  std::string out;
};

TEST(TarWriter, StreamLayout) {
  StringSink sink;
  tar::Writer w(sink);
  // One byte more than the name field holds, so this is the shortest name that needs a long-name
  // entry.
  const std::string long_name = std::string(101, 'L');
  ASSERT_TRUE(w.write_directory("d"));
  MemorySource hello(bytes_of("hello"));
  EXPECT_EQ(w.write_file("d/f", 5, 7, hello).value(), 5u);
  const std::string block(512, 'b');
  MemorySource whole(bytes_of(block));
  EXPECT_EQ(w.write_file(long_name, 512, 0, whole).value(), 512u);
  MemorySource empty(bytes_of(""));
  EXPECT_EQ(w.write_file("e", 0, 0, empty).value(), 0u);
  ASSERT_TRUE(w.finish());

  const std::string& s = sink.out;
  // dir, file + 1 data block, long-name entry + name block, file + 1 data block, empty file,
  // two end blocks.
  ASSERT_EQ(s.size(), 512u * 10);
  EXPECT_EQ(s.substr(0, 512), text_of(tar::directory_header("d")));
  EXPECT_EQ(s.substr(512, 512), text_of(tar::file_header("d/f", 5, 7)));
  EXPECT_EQ(s.substr(1024, 512), "hello" + std::string(507, '\0'));
  EXPECT_EQ(s.substr(1536, 512), text_of(tar::long_name_header(101)));
  // 101 name bytes and 411 zeros fill the block; the first of those zeros is the NUL counted in
  // the entry's size.
  EXPECT_EQ(s.substr(2048, 512), long_name + std::string(411, '\0'));
  EXPECT_EQ(s.substr(2560, 512), text_of(tar::file_header(long_name, 512, 0)));
  // The real header still carries the first 100 bytes of the name, though the full name went ahead
  // of it.
  EXPECT_EQ(s.substr(2560, 100), std::string(100, 'L'));
  EXPECT_EQ(s.substr(3072, 512), block);
  EXPECT_EQ(s.substr(3584, 512), text_of(tar::file_header("e", 0, 0)));
  EXPECT_EQ(s.substr(4096), std::string(1024, '\0'));

  // With no entries at all, finish still has to write both end blocks.
  StringSink nothing;
  tar::Writer empty_archive(nothing);
  ASSERT_TRUE(empty_archive.finish());
  EXPECT_EQ(nothing.out, std::string(1024, '\0'));
}

// Pulls of the writer are what bounds a cancel: the source fails from its `fail_at`-th pull on.
TEST(TarWriter, PullsEightKibPiecesAndStopsAtTheFirstFailedPull) {
  class CountingSource : public ByteSource {
   public:
    explicit CountingSource(std::size_t fail_at) : fail_at_(fail_at) {}
    tl::expected<std::size_t, IoError> read(std::span<std::byte> dest) override {
      // Recorded before the failure check, so the failing pull is counted too: four sizes are
      // seen, but only three pieces reach the sink.
      sizes.push_back(dest.size());
      if (sizes.size() >= fail_at_) return tl::unexpected(IoError::other("cancelled"));
      std::fill(dest.begin(), dest.end(), std::byte{'p'});
      return dest.size();
    }
    std::vector<std::size_t> sizes;

   private:
    std::size_t fail_at_;
  };
  StringSink sink;
  tar::Writer w(sink);
  CountingSource source(4);
  auto r = w.write_file("f", 1 << 20, 0, source);
  ASSERT_FALSE(r);
  EXPECT_EQ(io_error_text(r.error()), "cancelled");
  EXPECT_EQ(source.sizes, (std::vector<std::size_t>(4, 8192)));
  // The header and the three pieces handed out; nothing after the failure.
  EXPECT_EQ(sink.out.size(), 512u + 3 * 8192);
}

// Reads every entry with its data.
struct ReadEntry {
  std::string path;
  char type;
  std::uint64_t size;
  std::string link;
  std::string data;
  std::optional<std::int64_t> mtime;
  std::uint32_t mode;
};

// Collects entries until next() succeeds with nothing in it, which is the end of the archive. Any
// error discards the entries read so far, so a case expecting an error can't see them.
tl::expected<std::vector<ReadEntry>, std::string> read_all(std::string_view archive) {
  MemorySource source(bytes_of(archive));
  tar::Reader reader(source);
  std::vector<ReadEntry> out;
  while (true) {
    auto next = reader.next();
    if (!next) return tl::unexpected(io_error_text(next.error()));
    if (!*next) return out;
    // The header fields are copied before the data is read, so the result doesn't depend on what
    // the reader does with its entry afterwards.
    ReadEntry e{(*next)->path,  (*next)->type, (*next)->size, (*next)->link_name, {},
                (*next)->mtime, (*next)->mode};
    std::array<std::byte, 300> chunk;  // smaller than a block on purpose
    while (true) {
      auto n = reader.read_data(chunk);
      if (!n) return tl::unexpected(io_error_text(n.error()));
      if (*n == 0) break;
      e.data.append(reinterpret_cast<const char*>(chunk.data()), *n);
    }
    out.push_back(std::move(e));
  }
}

// Raw archive pieces for the reader's cases.
std::string header(std::string_view name, char type, std::uint64_t size,
                   std::string_view magic = "ustar  ") {
  // Starts from a valid file header and overwrites the type flag at offset 156 and the magic at
  // 257. That makes the stored checksum stale, so finish() has to renew it; otherwise the reader
  // would stop at the checksum and never reach what a case is about.
  tar::Block b = tar::file_header(name, size, 0);
  b[156] = static_cast<std::byte>(type);
  std::memcpy(b.data() + 257, magic.data(), magic.size());
  std::string s = text_of(b);
  ExpectedHeader h;
  h.bytes = s;
  return h.finish();
}
std::string padded(std::string_view bytes) {
  std::string s(bytes);
  // Rounds up to whole blocks: 3 bytes become 512, 512 stay 512, and empty input stays empty.
  s.resize((s.size() + 511) / 512 * 512, '\0');
  return s;
}
std::string pax_record(std::string_view key, std::string_view value) {
  // A record's length counts its own digits. `body` is the rest: the space, key, equals sign,
  // value and line end. For "comment" and "ignored" it is 17; the search starts at 18 and stops at
  // 19, because two digits plus 17 make 19. Starting low and stepping up also handles lengths
  // where one more digit is needed.
  std::size_t body = 1 + key.size() + 1 + value.size() + 1;
  std::size_t len = body + 1;
  while (std::to_string(len).size() + body != len) ++len;
  return std::to_string(len) + " " + std::string(key) + "=" + std::string(value) + "\n";
}
// The size in the header is that of the records alone, without the zeros that fill the block.
std::string pax(std::string_view records) {
  return header("PaxHeaders/x", 'x', records.size()) + padded(records);
}
// Two zero blocks, the end mark that the reader insists on.
const std::string END = std::string(1024, '\0');

TEST(TarReader, ReadsWhatTheWriterWrites) {
  StringSink sink;
  tar::Writer w(sink);
  // Both this name and the file's are over 100 bytes, so the writer puts a long-name entry before
  // each. The reader must fold those into the entries that follow, which is why five entries come
  // back.
  const std::string long_dir = std::string(120, 'D');
  const std::string long_file = long_dir + "/" + std::string(200, 'f');
  ASSERT_TRUE(w.write_directory(long_dir));
  std::string payload = test::noise(70'000, 1);
  MemorySource src(bytes_of(payload));
  ASSERT_TRUE(w.write_file(long_file, payload.size(), 1'600'000'000, src));
  MemorySource script(bytes_of(std::string_view("#!/bin/sh\n")));
  ASSERT_TRUE(w.write_file("run.sh", 10, 0, script, 0755));
  // The permission bits as they are; setuid, setgid and sticky never written.
  ASSERT_TRUE(w.write_directory("private", 01700));
  MemorySource secret(bytes_of(std::string_view("key")));
  ASSERT_TRUE(w.write_file("private/key", 3, 0, secret, 04600));
  ASSERT_TRUE(w.finish());

  auto entries = read_all(sink.out);
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 5u);
  // The first two entries were written without a mode: directories get 0755 and files 0644.
  EXPECT_EQ((*entries)[0].mode, 0755u);
  EXPECT_EQ((*entries)[1].mode, 0644u);
  EXPECT_EQ((*entries)[2].mode, 0755u);
  EXPECT_EQ((*entries)[3].mode, 0700u);
  EXPECT_EQ((*entries)[4].mode, 0600u);
  EXPECT_EQ((*entries)[2].data, "#!/bin/sh\n");
  EXPECT_EQ((*entries)[0].path, long_dir);
  EXPECT_EQ((*entries)[0].type, '5');
  EXPECT_EQ((*entries)[0].mtime, 0);
  EXPECT_EQ((*entries)[1].path, long_file);
  EXPECT_EQ((*entries)[1].type, '0');
  EXPECT_EQ((*entries)[1].data, payload);
  EXPECT_EQ((*entries)[1].mtime, 1'600'000'000);
}

TEST(TarReader, ExtendedHeadersApplyToTheNextEntry) {
  const std::string name200 = std::string(200, 'p');
  // The header itself says "short" with size 0, and each record must win over it. If the size
  // record were ignored, the block with "abc" would be taken for the next header.
  const std::string pax_archive =
      pax(pax_record("path", name200) + pax_record("linkpath", "target") + pax_record("size", "3") +
          pax_record("comment", "ignored")) +
      header("short", '0', 0) + padded("abc") + END;
  // The POSIX ustar form keeps the leading part of a name in the prefix field.
  ExpectedHeader prefixed;
  // The length 8 is given because the magic contains a NUL. The literal is split after `\0`
  // because the digits that follow would otherwise become part of the octal escape.
  prefixed.bytes = header("name", '0', 0,
                          std::string_view("ustar\0"
                                           "00",
                                           8));
  prefixed.at(345, "prefix");
  const std::string prefix_archive = prefixed.finish() + END;
  // The GNU form keeps other fields (access time) in those bytes.
  ExpectedHeader gnu;
  // Same offset as the prefix above, but with the GNU magic: a reader that looked at the offset
  // alone would put the digits in front of the name.
  gnu.bytes = header("name", '0', 0);
  gnu.at(345, "14000000000");
  const std::string gnu_archive = gnu.finish() + END;
  struct Case {
    const char* what;
    std::string archive;
    std::string path, link;
    char type;
    std::uint64_t size;
  };
  // Sizes of long-name data include the closing NUL, so the 200-byte link target has size 201, and
  // neither path nor link may keep that NUL. When 'L' and 'K' entries come in a row, both apply to
  // the one entry after them.
  const Case cases[] = {
      {"gnu long link",
       header("././@LongLink", 'K', 201) + padded(name200 + '\0') + header("l", '2', 0) + END, "l",
       name200, '2', 0},
      {"long name and long link",
       header("././@LongLink", 'L', 4) + padded(std::string("abc\0", 4)) +
           header("././@LongLink", 'K', 4) + padded(std::string("xyz\0", 4)) +
           header("ab", '1', 0) + END,
       "abc", "xyz", '1', 0},
      {"pax path, linkpath and size", pax_archive, name200, "target", '0', 3},
      {"ustar prefix", prefix_archive, "prefix/name", "", '0', 0},
      {"gnu magic has no prefix", gnu_archive, "name", "", '0', 0},
      {"global pax header is set aside",
       header("pax_global_header", 'g', 0) + header("f", '0', 0) + END, "f", "", '0', 0},
      {"raw type flag", header("dev", '3', 0) + END, "dev", "", '3', 0},
      {"old regular type", header("old", '\0', 0) + END, "old", "", '\0', 0},
  };
  for (const auto& c : cases) {
    auto entries = read_all(c.archive);
    ASSERT_TRUE(entries) << c.what << ": " << entries.error();
    // Extended headers must not appear as entries of their own.
    ASSERT_EQ(entries->size(), 1u) << c.what;
    const ReadEntry& e = (*entries)[0];
    EXPECT_EQ(e.path, c.path) << c.what;
    EXPECT_EQ(e.link, c.link) << c.what;
    EXPECT_EQ(e.type, c.type) << c.what;
    EXPECT_EQ(e.size, c.size) << c.what;
  }
}

TEST(TarReader, BaseTwoFiftySixSize) {
  // A base-256 size: the reader must skip 8 GiB it cannot be given; it stops at the early end.
  tar::Block big = tar::file_header("big", 8'589'934'592, 0);
  MemorySource source(std::as_bytes(std::span<const tar::Block::value_type>(big)));
  tar::Reader reader(source);
  auto e = reader.next();
  ASSERT_TRUE(e && *e);
  EXPECT_EQ((*e)->size, 8'589'934'592u);
  auto more = reader.next();
  ASSERT_FALSE(more);
  EXPECT_EQ(io_error_text(more.error()), "unexpected end of the archive");
}

TEST(TarReader, RefusesMalformedInput) {
  std::string bad_checksum = header("f", '0', 0);
  // Changed after the checksum was made, so the byte sum is off by one.
  bad_checksum[0] = 'g';
  std::string bad_size = header("f", '0', 0);
  // Offset 124 is the size field, and 9 is not an octal digit. The checksum is renewed below, so
  // the size is the only fault left.
  bad_size.replace(124, 3, "9x9");
  {
    ExpectedHeader e;
    e.bytes = bad_size;
    bad_size = e.finish();
  }
  // Only the header claims 2^40 bytes; no such data follows. Getting the limit's message, not the
  // early-end one, shows that the size is refused before the data is read.
  const std::string huge_name = header("././@LongLink", 'L', std::uint64_t{1} << 40);
  struct Case {
    const char* what;
    std::string archive;
    std::string error;
  };
  // Each pax case has one fault. "6 =ab" with its line end is truly 6 bytes long and lacks only
  // the key, "6 a=bc" is 6 bytes with no line end, and "11 size=x1" has the right length but a
  // value that is not a number. In the padding case, one data byte, 510 zeros and "y" fill exactly
  // one block, so the next block still starts where it should.
  const Case cases[] = {
      {"empty stream", "", "unexpected end of the archive"},
      {"no end blocks", header("f", '0', 1) + padded("x"), "unexpected end of the archive"},
      {"one end block", header("f", '0', 0) + std::string(512, '\0'),
       "unexpected end of the archive"},
      {"half a header", header("f", '0', 0).substr(0, 300), "unexpected end of the archive"},
      {"data cut short", header("f", '0', 2000) + padded("x"), "unexpected end of the archive"},
      {"bad checksum", bad_checksum + END, "damaged tar header (checksum mismatch)"},
      {"bad size field", bad_size + END, "damaged tar header (size field)"},
      {"long name then the end",
       header("././@LongLink", 'L', 2) + padded(std::string("a\0", 2)) + END,
       "an extended header is not followed by an entry"},
      {"two long names",
       header("././@LongLink", 'L', 2) + padded(std::string("a\0", 2)) +
           header("././@LongLink", 'L', 2) + padded(std::string("b\0", 2)) + header("f", '0', 0) +
           END,
       "two GNU long names for one entry"},
      {"two pax headers",
       pax(pax_record("a", "b")) + pax(pax_record("a", "b")) + header("f", '0', 0) + END,
       "two pax headers for one entry"},
      {"pax record of a wrong length", pax("99 a=bcd\n") + header("f", '0', 0) + END,
       "damaged pax header"},
      {"pax record without a key", pax("6 =ab\n") + header("f", '0', 0) + END,
       "damaged pax header"},
      {"pax record without a line end", pax("6 a=bc") + header("f", '0', 0) + END,
       "damaged pax header"},
      {"pax size not a number", pax("11 size=x1\n") + header("f", '0', 0) + END,
       "damaged pax header (size)"},
      {"huge long name", huge_name + END, "GNU long name longer than 1048576 bytes"},
      {"non-zero padding", header("f", '0', 1) + "x" + std::string(510, '\0') + "y" + END,
       "damaged archive: padding is not zero"},
      {"data after the end", header("f", '0', 0) + END + "junk",
       "damaged archive: data after the end of the archive"},
      {"entry after one end block",
       header("f", '0', 0) + std::string(512, '\0') + header("g", '0', 0) + END,
       "damaged archive: data after an end block"},
  };
  for (const auto& c : cases) {
    auto entries = read_all(c.archive);
    ASSERT_FALSE(entries) << c.what;
    EXPECT_EQ(entries.error(), c.error) << c.what;
  }
  // Zero padding to a whole record after the end, as tools write it, is accepted.
  auto to_record = read_all(header("f", '0', 0) + END + std::string(8192, '\0'));
  ASSERT_TRUE(to_record) << to_record.error();
  EXPECT_EQ(to_record->size(), 1u);
}

}  // namespace
}  // namespace ivra
