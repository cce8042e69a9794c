// The reader against archives that GNU tar and Python's tarfile write.
#include "base/message.hpp"
#include "core/archive/tar.hpp"

#include <map>

#include <gtest/gtest.h>

#include "core/archive/zstd_stream.hpp"
#include "support/archive_support.hpp"

namespace ivra {
namespace {

using test::run_command;
using test::shell_quote;
using test::TempDir;
using test::write_file;

// What is compared for each entry. Time and mode are left out, since the tools take them from
// files made during the run.
struct Seen {
  char type;
  std::uint64_t size;
  std::string link;
  std::string data;
  bool operator==(const Seen&) const = default;
};

// Keyed by path, so the order in which a tool stores entries doesn't matter. If a path occurs
// twice, the later entry replaces the earlier one.
tl::expected<std::map<std::string, Seen>, std::string> read_archive(ByteSource& source) {
  tar::Reader reader(source);
  std::map<std::string, Seen> out;
  while (true) {
    auto next = reader.next();
    if (!next) return tl::unexpected(io_error_text(next.error()));
    if (!*next) return out;
    Seen s{(*next)->type, (*next)->size, (*next)->link_name, {}};
    std::array<std::byte, 4096> chunk;
    while (true) {
      auto n = reader.read_data(chunk);
      if (!n) return tl::unexpected(io_error_text(n.error()));
      if (*n == 0) break;
      s.data.append(reinterpret_cast<const char*>(chunk.data()), *n);
    }
    // Directories may be stored with a slash at the end; "d/" and "d" must give the same key to
    // match one expected table.
    std::string path = (*next)->path;
    while (!path.empty() && path.back() == '/') path.pop_back();
    out[path] = std::move(s);
  }
}

// The result owns copies of all text and data, so it outlives the file and the buffer, which end
// with this call.
tl::expected<std::map<std::string, Seen>, std::string> read_tar_file(const Path& file) {
  auto f = platform::File::open(file, platform::File::Mode::read);
  if (!f) return tl::unexpected(io_error_text(f.error()));
  BufferedFileReader buffered(**f, 1 << 16);
  return read_archive(buffered);
}

class ToolArchives : public ::testing::Test {
 protected:
  void SetUp() override {
    src = t / "src";
    long_dir = std::string(120, 'd');
    // 120 + 1 + 80 + 3 + 4 = 208 bytes, well over the 100 of the name field, with a three-byte
    // character near the end.
    long_file = long_dir + "/" + std::string(80, 'f') + "\xE2\x82\xAC.dat";
    long_target = std::string(150, 't');
    write_file(src / long_file, "long");
    write_file(src / "plain.txt", std::string(1000, 'p'));
    write_file(src / "\xC3\xA9t\xC3\xA9" / "empty", "");
    // The target doesn't exist and needn't: tar stores the link's text, and 150 bytes are too many
    // for the link field, so a long form is needed there too.
    std::filesystem::create_symlink(long_target, src / "link");
    // The two directories are listed although they were made only as parents of files, because the
    // tools add a named directory together with what is in it.
    expected = {
        {long_dir, {'5', 0, "", ""}},
        {long_file, {'0', 4, "", "long"}},
        {"plain.txt", {'0', 1000, "", std::string(1000, 'p')}},
        {"\xC3\xA9t\xC3\xA9", {'5', 0, "", ""}},
        {"\xC3\xA9t\xC3\xA9/empty", {'0', 0, "", ""}},
        {"link", {'2', 0, long_target, ""}},
    };
  }

  TempDir t;
  Path src;
  std::string long_dir, long_file, long_target;
  std::map<std::string, Seen> expected;
};

TEST_F(ToolArchives, GnuTarFormats) {
  for (const char* format : {"gnu", "posix", "oldgnu"}) {
    // Written beside `src`, not in it, so the tool can't pick up its own output.
    const Path out = t / (std::string(format) + ".tar");
    auto r = run_command("tar --format=" + std::string(format) + " -cf " + shell_quote(out) +
                         " -C " + shell_quote(src) + " " + shell_quote(long_dir) +
                         " plain.txt \xC3\xA9t\xC3\xA9 link 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    auto seen = read_tar_file(out);
    ASSERT_TRUE(seen) << format << ": " << seen.error();
    EXPECT_EQ(*seen, expected) << format;
  }
}

TEST_F(ToolArchives, GnuTarUstarSplitsNamesIntoThePrefix) {
  // ustar has no long names; a name up to 255 bytes is split at a "/" into prefix and name.
  const std::string dir = std::string(120, 'u');
  write_file(src / dir / "file.bin", "ustar");
  const Path out = t / "ustar.tar";
  auto r = run_command("tar --format=ustar -cf " + shell_quote(out) + " -C " + shell_quote(src) +
                       " " + shell_quote(dir + "/file.bin") + " 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
  auto seen = read_tar_file(out);
  ASSERT_TRUE(seen) << seen.error();
  EXPECT_EQ(*seen, (std::map<std::string, Seen>{{dir + "/file.bin", {'0', 5, "", "ustar"}}}));
}

TEST_F(ToolArchives, PythonTarfileFormats) {
  for (const char* format : {"GNU_FORMAT", "PAX_FORMAT"}) {
    const Path out = t / (std::string(format) + ".tar");
    // The script gets the output path, the name of the format constant and then the names to add.
    // Running inside `src` keeps the stored names relative, and add() descends into directories by
    // itself.
    auto r = run_command(
        "cd " + shell_quote(src) +
        " && python3 -c \"import sys, tarfile\n"
        "with tarfile.open(sys.argv[1], 'w', format=getattr(tarfile, sys.argv[2])) as t:\n"
        "    for n in sys.argv[3:]:\n"
        "        t.add(n)\" " +
        shell_quote(out) + " " + format + " " + shell_quote(long_dir) +
        " plain.txt \xC3\xA9t\xC3\xA9 link 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    auto seen = read_tar_file(out);
    ASSERT_TRUE(seen) << format << ": " << seen.error();
    EXPECT_EQ(*seen, expected) << format;
  }
}

TEST_F(ToolArchives, ZstdCompressedByTheTool) {
  const Path out = t / "gnu.tar.zst";
  // By default a shell reports the status of the last command in a pipe, here zstd. A failure of
  // tar alone would show up only when the archive is read or compared below.
  auto r = run_command("tar -cf - -C " + shell_quote(src) + " plain.txt | zstd -q -19 -o " +
                       shell_quote(out) + " 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
  auto f = platform::File::open(out, platform::File::Mode::read);
  ASSERT_TRUE(f);
  // Bytes are pulled through a chain: the tar reader asks the decoder, which asks this buffer,
  // which reads the file. Each link uses the one before it, so they are created in this order and
  // all stay alive until the archive is read.
  BufferedFileReader buffered(**f, 1 << 16);
  auto decoder = ZstdDecoder::create(buffered, 1 << 16);
  ASSERT_TRUE(decoder);
  auto seen = read_archive(**decoder);
  ASSERT_TRUE(seen) << seen.error();
  EXPECT_EQ(*seen, (std::map<std::string, Seen>{{"plain.txt", expected["plain.txt"]}}));
}

}  // namespace
}  // namespace ivra
