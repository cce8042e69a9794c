// The base's portable answers: UTF-8 text to paths and back, case mapping without a locale, and
// the texts of the system's error numbers.
#include <gtest/gtest.h>

#include <cerrno>
#include <cwctype>
#include <locale>
#include <set>
#include <stdexcept>
#include <string>

#include "base/message.hpp"
#include "base/path_utf8.hpp"
#include "base/utf8.hpp"
#include "platform/file.hpp"
#include "support/temp_dir.hpp"

namespace ivra {
namespace {

const char* const NAMES[] = {
    "plain.txt",
    "\xC3\xA9t\xC3\xA9.txt",  // été.txt
    "\xC3\x89"
    "cole \xC5\x93uvre",                     // École œuvre
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",  // 日本語
    "\xF0\x9F\x8E\xAE \xF0\x9F\x98\x80",     // 🎮 😀, beyond the BMP
};

TEST(PathUtf8, TextGoesToTheSystemAndComesBackUnchanged) {
  test::TempDir t;
  std::set<std::string> made;
  for (const char* name : NAMES) {
    SCOPED_TRACE(name);
    const Path path = path_from_utf8(name);
    EXPECT_EQ(path_to_utf8(path), name);
    EXPECT_TRUE(path_is_text(path));
    test::write_file(t.path() / path, name);
    made.insert(name);
  }
  // The system lists the files under the same names, and they read back.
  std::set<std::string> listed;
  ASSERT_TRUE(platform::list_directory(
      t.path(), [&](const platform::ListedEntry& e) { listed.emplace(e.name); }));
  EXPECT_EQ(listed, made);
  for (const char* name : NAMES) EXPECT_EQ(test::read_file(t.path() / path_from_utf8(name)), name);
}

TEST(PathUtf8, TheSystemsOwnFormIsUsed) {
#ifdef _WIN32
  // UTF-16 from UTF-8, not the ANSI code page's reading of the bytes.
  EXPECT_EQ(path_from_utf8("\xC3\xA9").native(), std::wstring(1, wchar_t{0xE9}));
  EXPECT_EQ(path_from_utf8("\xF0\x9F\x8E\xAE").native(),
            (std::wstring{wchar_t{0xD83C}, wchar_t{0xDFAE}}));
  // What is no text becomes U+FFFD each way, and is said not to be text.
  EXPECT_EQ(path_from_utf8("a\xFF"
                           "b")
                .native(),
            (std::wstring{L'a', wchar_t{0xFFFD}, L'b'}));
  const Path lone(std::wstring{L'a', wchar_t{0xD800}, L'b'});
  EXPECT_EQ(path_to_utf8(lone),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_FALSE(path_is_text(lone));
  EXPECT_FALSE(path_is_text(Path(std::wstring{L'a', wchar_t{0xDC00}})));
#else
  // The bytes as they are, valid UTF-8 or not.
  EXPECT_EQ(path_from_utf8("a\xFF"
                           "b")
                .native(),
            "a\xFF"
            "b");
  EXPECT_EQ(path_to_utf8(Path("a\xFF"
                              "b")),
            "a\xFF"
            "b");
  EXPECT_FALSE(
      path_is_text(Path("a\xFF"
                        "b")));
#endif
}

TEST(CaseMapping, EveryScriptOfThePathRulesMapsWithoutALocale) {
  struct Case {
    const char* upper;
    const char* lower;
  };
  const Case cases[] = {
      {"ABC XYZ", "abc xyz"},
      {"\xC3\x89"
       "COLE \xC3\x80 \xC3\x98",
       "\xC3\xA9"
       "cole \xC3\xA0 \xC3\xB8"},  // ÉCOLE À Ø
      {"\xC5\x92"
       "\xC4\x8C\xC5\xB9",
       "\xC5\x93"
       "\xC4\x8D\xC5\xBA"},                                                      // ŒČŹ
      {"\xC7\x8D\xC8\x98", "\xC7\x8E\xC8\x99"},                                  // ǍȘ
      {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x86", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xAC"},  // ΣΟΦΆ
      {"\xD0\x96\xD0\x81\xD0\xAF", "\xD0\xB6\xD1\x91\xD1\x8F"},                  // ЖЁЯ
      {"\xE6\x97\xA5 1", "\xE6\x97\xA5 1"},                                      // no case
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode_lower(c.upper), c.lower) << c.upper;
    EXPECT_EQ(unicode_upper(c.lower), c.upper) << c.lower;
  }
  // The mappings that are not one to one, or not each other's inverse.
  EXPECT_EQ(unicode_lower("\xC4\xB0"), "i\xCC\x87");  // İ
  EXPECT_EQ(unicode_upper("\xC3\x9F"), "SS");         // ß
  EXPECT_EQ(unicode_upper("\xCF\x82"), "\xCE\xA3");   // final ς
  EXPECT_EQ(unicode_lower("\xC5\xB8"), "\xC3\xBF");   // Ÿ to ÿ, across blocks
  EXPECT_EQ(unicode_upper("\xC3\xBF"), "\xC5\xB8");
}

#ifndef _WIN32
// The tables were taken from the C library's C.UTF-8 locale: they still say what it says, for
// every code point it maps.
TEST(CaseMapping, TheTablesAgreeWithTheCLibrarysUtf8Locale) {
  std::locale utf8;
  try {
    utf8 = std::locale("C.UTF-8");
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "no C.UTF-8 locale on this system";
  }
  const auto& ctype = std::use_facet<std::ctype<wchar_t>>(utf8);
  int differences = 0;
  for (char32_t cp = 0x80; cp < 0x20000 && differences < 10; ++cp) {
    if ((cp >= 0xD800 && cp < 0xE000) || cp == 0x130 || cp == 0xDF) continue;
    std::string text;
    append_utf8(text, cp);
    std::string lower;
    append_utf8(lower, static_cast<char32_t>(ctype.tolower(static_cast<wchar_t>(cp))));
    std::string upper;
    append_utf8(upper, static_cast<char32_t>(ctype.toupper(static_cast<wchar_t>(cp))));
    if (unicode_lower(text) != lower || unicode_upper(text) != upper) {
      ++differences;
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp);
    }
  }
}
#endif

TEST(IoErrorTexts, ErrnoValuesReadAsTheCLibrarySaysOnEverySystem) {
  struct Case {
    int err;
    const char* text;
  };
  const Case cases[] = {
      {ENOENT, "No such file or directory (os error 2)"},
      {EACCES, "Permission denied (os error 13)"},
      {EEXIST, "File exists (os error 17)"},
      {EIO, "Input/output error (os error 5)"},
  };
  for (const auto& c : cases) {
    const IoError e = IoError::from_errno(c.err);
    EXPECT_EQ(io_error_text(e), c.text);
    EXPECT_EQ(e.code, std::error_code(c.err, std::generic_category()));
  }
  EXPECT_TRUE(IoError::from_errno(ENOENT).code == std::errc::no_such_file_or_directory);
}

#ifdef _WIN32
TEST(IoErrorTexts, Win32CodesReadAsTheSystemSaysAndCompareAsErrnoConditions) {
  const IoError missing = IoError::from_win32(2);  // ERROR_FILE_NOT_FOUND
  EXPECT_EQ(io_error_text(missing), std::system_category().message(2) + " (os error 2)");
  EXPECT_NE(io_error_text(missing), io_error_text(IoError::from_errno(ENOENT)));
  // The core asks for conditions ("no such file"), which the Win32 codes answer too.
  EXPECT_TRUE(missing.code == std::errc::no_such_file_or_directory);
  EXPECT_TRUE(IoError::from_win32(80).code == std::errc::file_exists);  // ERROR_FILE_EXISTS
  // A missing file, opened through the platform, says so in the system's own numbers.
  test::TempDir t;
  auto opened = platform::File::open(t.path() / "missing", platform::File::Mode::read);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().code, missing.code);
}
#endif

}  // namespace
}  // namespace ivra
