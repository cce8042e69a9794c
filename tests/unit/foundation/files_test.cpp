#include "core/files.hpp"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/platform_skips.hpp"
#include "support/temp_dir.hpp"

namespace ivra {
namespace {

using test::TempDir;
using test::write_file;

using Reader = std::function<tl::expected<std::string, IoError>(const Path&)>;

// More than one read's worth, with a NUL and a byte that is no UTF-8.
std::string big_binary() {
  std::string bytes(200'000, 'x');
  bytes[10] = '\0';
  bytes[150'000] = '\xff';
  return bytes;
}

TEST(Files, EachReaderTakesWhatItMayAndRefusesTheRest) {
  IVRA_SKIP_WITHOUT_SYMLINKS();
  TempDir t;
  write_file(t / "text", "caf\xC3\xA9\n");
  write_file(t / "binary", big_binary());
  write_file(t / "latin1", "caf\xE9");
  std::filesystem::create_directory(t / "folder");
  std::filesystem::create_symlink(t / "text", t / "link");
  IVRA_MAKE_FIFO_OR_SKIP(t / "fifo");

  const Reader text = read_text_file;
  const Reader binary = read_binary_file;
  const Reader regular = read_regular_file;
  struct Case {
    const char* what;
    Reader read;
    const char* name;
    std::string bytes;       // the content, when the read succeeds
    std::errc code;          // the system's error, when it fails with one
    const char* error_text;  // the error's own text, when it fails without one
  };
  const std::errc ok{};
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
        EXPECT_TRUE(got.error().code == c.code) << got.error().code.message();
      }
      EXPECT_EQ(got.error().text, c.error_text ? c.error_text : "");
    }
  }
}

TEST(Files, WritingReplacesTheWholeContent) {
  TempDir t;
  write_file(t / "f", "a longer old content");
  ASSERT_TRUE(write_binary_file(t / "f", std::string("new\0!", 5)));
  EXPECT_EQ(test::read_file(t / "f"), std::string("new\0!", 5));

  auto refused = write_binary_file(t / "no-folder/f", "x");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().code == std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace ivra
