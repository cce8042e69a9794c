/*
 * Checks the file readers and writers on the real disk, and the temporary file used for safe
 * replacement on a platform whose disk steps can be made to fail. Readers differ in what they
 * accept: links, folders, FIFOs, invalid UTF-8 and files above a limit each have an expected
 * outcome. Failures carry either a system error code or a text of their own, and the tests check
 * which one is given. The temporary is written and flushed beside its target, leaving the final
 * rename to the caller.
 */
#include "core/files.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/path_utf8.hpp"
#include "platform/fake/fake_platform.hpp"
#include "support/platform_skips.hpp"
#include "support/system_disk.hpp"
#include "support/temp_dir.hpp"

namespace ivra {
namespace {

using test::disk;
using test::TempDir;
using test::write_file;

using Reader = std::function<tl::expected<std::string, IoError>(const Path&)>;

// More than one read's worth, with a NUL and a byte that is no UTF-8.
std::string big_binary() {
  std::string bytes(200'000, 'x');
  // A NUL near the start shows up any handling as a C string, which would stop at 10 bytes.
  bytes[10] = '\0';
  // 0xFF never occurs in UTF-8, so only a reader that does not check the encoding can return this
  // content.
  bytes[150'000] = '\xff';
  return bytes;
}

TEST(Files, EachReaderTakesWhatItMayAndRefusesTheRest) {
  IVRA_SKIP_WITHOUT_SYMLINKS();
  TempDir t;
  write_file(t / "text", "caf\xC3\xA9\n");
  write_file(t / "binary", big_binary());
  // 0xE9 announces a three-byte UTF-8 sequence, but the file ends right after it, so the text is
  // invalid.
  write_file(t / "latin1", "caf\xE9");
  std::filesystem::create_directory(t / "folder");
  std::filesystem::create_symlink(t / "text", t / "link");
  // Opening a FIFO for reading normally blocks until a writer appears; a reader without a guard
  // against that would hang here.
  IVRA_MAKE_FIFO_OR_SKIP(t / "fifo");

  const Reader text = [](const Path& p) { return read_text_file(disk(), p); };
  const Reader binary = [](const Path& p) { return read_binary_file(disk(), p); };
  const Reader regular = [](const Path& p) { return read_regular_file(disk(), p); };
  // A case expects success when both code and error_text are unset; otherwise exactly one of them
  // is set and names the kind of failure.
  struct Case {
    const char* what;
    Reader read;
    const char* name;
    std::string bytes;       // the content, when the read succeeds
    std::errc code;          // the system's error, when it fails with one
    const char* error_text;  // the error's own text, when it fails without one
  };
  const std::errc ok{};
  // The same link and folder go to two readers. The binary reader follows the link and fails on
  // the folder only when reading it, while the regular-file reader refuses both, with different
  // codes.
  const Case cases[] = {
      {"UTF-8 text", text, "text", "caf\xC3\xA9\n", ok, nullptr},
      {"text that is no UTF-8", text, "latin1", "", ok, "stream did not contain valid UTF-8"},
      {"bytes across reads", binary, "binary", big_binary(), ok, nullptr},
      {"a link is followed", binary, "link", "caf\xC3\xA9\n", ok, nullptr},
      {"a folder fails on its read", binary, "folder", "", std::errc::is_a_directory, nullptr},
      {"a FIFO is refused, not waited for", binary, "fifo", "", ok, "not a regular file"},
      {"missing", text, "missing", "", std::errc::no_such_file_or_directory, nullptr},
      {"regular file", regular, "binary", big_binary(), ok, nullptr},
      {"regular: a link is refused", regular, "link", "", std::errc::too_many_symbolic_link_levels,
       nullptr},
      {"regular: a folder is refused", regular, "folder", "", std::errc::invalid_argument, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = c.read(t / c.name);
    if (c.code == ok && c.error_text == nullptr) {
      ASSERT_TRUE(got) << got.error().code.message() << got.error().text;
      EXPECT_EQ(*got, c.bytes);
    } else {
      ASSERT_FALSE(got);
      if (c.code == ok) {
        EXPECT_FALSE(got.error().code) << got.error().code.message();
      } else {
        // Comparing with std::errc goes through the portable error condition, so the system's own
        // number need not be equal.
        EXPECT_TRUE(got.error().code == c.code) << got.error().code.message();
      }
      EXPECT_EQ(got.error().text, c.error_text ? c.error_text : "");
    }
  }
}

TEST(Files, ALimitedReadRefusesAFileAboveItsLimitBySize) {
  TempDir t;
  // The limit is inclusive: 100 bytes pass, 101 are refused.
  write_file(t / "at", std::string(100, 'a'));
  write_file(t / "above", std::string(101, 'a'));
  write_file(t / "latin1", "caf\xE9");
  // A sparse file far above any limit: refused by its size, not read.
  write_file(t / "huge", "");
  std::filesystem::resize_file(t / "huge", 200'000'000);
  struct Case {
    const char* name;
    std::uint64_t oversized;  // 0: not refused for its size
  };
  const Case cases[] = {{"at", 0}, {"above", 101}, {"huge", 200'000'000}, {"latin1", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = read_limited_text_file(disk(), t / c.name, 100);
    // Zero covers two outcomes, a successful read and a failure for another reason. The latin1
    // file has only 4 bytes and fails on its encoding, which is checked after the loop.
    if (c.oversized == 0) {
      if (got) {
        EXPECT_EQ(*got, std::string(100, 'a'));
      }
      continue;
    }
    ASSERT_FALSE(got);
    const auto* big = std::get_if<OversizedFile>(&got.error());
    ASSERT_NE(big, nullptr);
    // The error reports the file's full size, not the point at which reading would have stopped.
    EXPECT_EQ(big->size, c.oversized);
    EXPECT_EQ(oversized_file_text(*big), "the file is " + std::to_string(c.oversized) +
                                             " bytes, more than the 100 bytes "
                                             "read of it");
  }
  // A missing file and text that is no UTF-8 fail as the whole-file reader does.
  auto missing = read_limited_text_file(disk(), t / "missing", 100);
  ASSERT_FALSE(missing);
  ASSERT_TRUE(std::holds_alternative<IoError>(missing.error()));
  EXPECT_TRUE(std::get<IoError>(missing.error()).code == std::errc::no_such_file_or_directory);
  auto latin1 = read_limited_text_file(disk(), t / "latin1", 100);
  ASSERT_FALSE(latin1);
  EXPECT_EQ(std::get<IoError>(latin1.error()).text, "stream did not contain valid UTF-8");
}

TEST(Files, WritingReplacesTheWholeContent) {
  TempDir t;
  write_file(t / "f", "a longer old content");
  // The length is given because the text holds a NUL and would otherwise end after "new". It is
  // shorter than the old content, so a writer that did not truncate would leave a tail behind.
  ASSERT_TRUE(write_binary_file(disk(), t / "f", std::string("new\0!", 5)));
  EXPECT_EQ(test::read_file(t / "f"), std::string("new\0!", 5));

  // The writer does not create missing parent folders.
  auto refused = write_binary_file(disk(), t / "no-folder/f", "x");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().code == std::errc::no_such_file_or_directory);
}

std::vector<std::string> names_in(const Path& folder) {
  std::vector<std::string> names;
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.push_back(path_to_utf8(e.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Files, ASyncedTemporaryIsNamedForItsWriteAndRemovedWhenItCannotBeFilled) {
  using platform::DiskStep;
  struct Case {
    const char* name;
    std::optional<DiskStep> fails;
  };
  for (const Case& c : {Case{"written", std::nullopt}, Case{"a failed write", DiskStep::write},
                        Case{"a failed flush", DiskStep::flush_file}}) {
    SCOPED_TRACE(c.name);
    TempDir t;
    write_file(t / "settings.json", "old");
    platform::FakePlatform fake(t / "home");
    std::vector<DiskStep> asked;
    // Asked at each disk step; returning true makes that step fail. An empty optional equals no
    // step, so in the first case nothing fails.
    fake.disk_fails = [&](DiskStep step, const Path&) {
      asked.push_back(step);
      return step == c.fails;
    };
    auto tmp = write_synced_temporary(fake, t / "settings.json", "new");
    // Its name is the file's and a random part of its own: ".<16 hexadecimal digits>.tmp".
    const Path named = tmp ? *tmp : tmp.error().path;
    const std::string name = path_to_utf8(named.filename());
    // The temporary lies in the same folder as its target, since a rename cannot replace a file
    // across file systems.
    EXPECT_EQ(named.parent_path(), t.path());
    // 14 characters of "settings.json.", 16 random digits and 4 of ".tmp" make 34.
    ASSERT_EQ(name.size(), std::string("settings.json.").size() + 16 + 4) << name;
    EXPECT_TRUE(name.starts_with("settings.json.") && name.ends_with(".tmp")) << name;
    // The target keeps its old content in every case, because only the caller's rename replaces
    // it.
    EXPECT_EQ(test::read_file(t / "settings.json"), "old");
    if (!c.fails) {
      ASSERT_TRUE(tmp);
      EXPECT_EQ(test::read_file(*tmp), "new");
      // Forced to the disk before the caller renames it.
      EXPECT_EQ(asked,
                (std::vector{DiskStep::open_for_writing, DiskStep::write, DiskStep::flush_file}));
      continue;
    }
    ASSERT_FALSE(tmp);
    EXPECT_TRUE(tmp.error().error.code == std::errc::io_error);
    // Nothing half written is left beside the file.
    EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{"settings.json"}));
  }
}

}  // namespace
}  // namespace ivra
