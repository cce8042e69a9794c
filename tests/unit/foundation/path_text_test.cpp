/*
 * Checks path functions that work on text alone, so the rules of Windows and POSIX can both be
 * tested on one system. The syntax is an argument in most calls, and the tables put the same or
 * similar input through both. The drive root function knows just the Windows rules. No case needs
 * a file to exist.
 */
#include "core/path_text.hpp"

#include <gtest/gtest.h>

namespace ivra {
namespace {

constexpr auto W = PathSyntax::windows;
constexpr auto P = PathSyntax::posix;

TEST(PathText, NormalizeForCompare) {
  EXPECT_EQ(normalize_for_compare(std::string_view("D:/Games/ÉCOLE"), W), "d:\\games\\école");
  // Lower-casing can lengthen the text: this capital takes two bytes, but becomes a plain i and a
  // combining dot, three bytes in all.
  EXPECT_EQ(normalize_for_compare(std::string_view("C:\\İ"), W), "c:\\i\xCC\x87");
  EXPECT_EQ(normalize_for_compare(std::string_view("/Games/ÉCOLE"), P), "/Games/ÉCOLE");
}

TEST(PathText, StartsWithKnowsNothingOfComponents) {
  struct Case {
    const char* path;
    const char* prefix;
    PathSyntax syntax;
    bool expected;
  };
  // The prefix is compared as text, so "D:\Games2" starts with "d:\games". A caller that means a
  // folder must end the prefix with a separator, as the two cases with a trailing one show. Case
  // and slash direction are ignored for Windows and count for POSIX.
  const Case cases[] = {
      {"D:\\Games2", "d:\\games", W, true},
      {"C:\\", "C:", W, true},
      {"d:/SteamLibrary", "D:\\", W, true},
      {"D:\\Games2\\SteamLibrary", "D:\\Games\\", W, false},
      {"/mnt/games2", "/mnt/games", P, true},
      {"/mnt/Games", "/mnt/games", P, false},
      {"/mnt/games2/lib", "/mnt/games/", P, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_starts_with(c.path, c.prefix, c.syntax), c.expected)
        << c.path << " " << c.prefix;
  }
}

TEST(PathText, PlainNames) {
  struct Case {
    std::string name;
    bool windows, posix;
  };
  // The name with the NUL is built with its length, or it would arrive as a plain "a". A backslash
  // and a colon are ordinary characters in a POSIX name.
  const Case cases[] = {
      {"Half-Life 2", true, true}, {"", false, false},      {".", false, false},
      {"..", false, false},        {"a/b", false, false},   {"a\\b", false, true},
      {"C:", false, true},         {"C:game", false, true}, {std::string("a\0b", 3), false, false},
      {"...", true, true},         {"game.", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_plain_name(c.name, W), c.windows) << c.name;
    EXPECT_EQ(is_plain_name(c.name, P), c.posix) << c.name;
  }
}

TEST(PathText, RelativePathText) {
  struct Case {
    const char* base;
    const char* path;
    PathSyntax syntax;
    const char* expected;
  };
  // The result is the components left after the base, joined by "/". A root is a component of its
  // own, so "C:\a" splits into "C:", "\" and "a" and gives "C:/\/a". A path outside the base is
  // written whole. The base must match by whole components and exact case, even for Windows: "foo"
  // is no base of "Foo". An inner "." is dropped, a leading one stays.
  const Case cases[] = {
      {"", "a\\b", W, "a/b"},
      {"", "a/b", W, "a/b"},
      {"", "a//b/", W, "a/b"},
      {"", "a/./b", W, "a/b"},
      {"", "./a", W, "./a"},
      {"", "../a", W, "../a"},
      {"", "\\a", W, "\\/a"},
      {"", "C:\\a", W, "C:/\\/a"},
      {"D:\\Games\\Foo", "D:\\Games\\Foo\\bin\\game.exe", W, "bin/game.exe"},
      {"D:\\Games\\Foo", "D:\\Games\\Foo", W, ""},
      {"D:\\Games\\foo", "D:\\Games\\Foo\\x", W, "D:/\\/Games/Foo/x"},
      {"", "a\\b", P, "a\\b"},
      {"", "a//b/", P, "a/b"},
      {"", "./a", P, "./a"},
      {"", "a/./b", P, "a/b"},
      {"", "../a", P, "../a"},
      {"", "/a", P, "//a"},
      {"/games/Foo", "/games/Foo/bin/game", P, "bin/game"},
      {"/games/Foo", "/games/Foo", P, ""},
      {"/games/Foo", "/games/FooBar/x", P, "//games/FooBar/x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(relative_path_text(c.base, c.path, c.syntax), c.expected)
        << c.base << " | " << c.path;
  }
}

TEST(PathText, WindowsDriveRootText) {
  struct Case {
    const char* path;
    const char* expected;
  };
  // The result is the first component, or the whole prefix of a drive, share or device, with one
  // backslash after it. A path that starts at the root has "\" as that component and so yields
  // two. A relative path gives its first folder and no drive; an empty one stays empty.
  const Case cases[] = {
      {"D:\\Games", "D:\\"},
      {"D:Games", "D:\\"},
      {"d:/x", "d:\\"},
      {"\\\\?\\D:\\Games", "\\\\?\\D:\\"},
      {"\\\\server\\share\\Games", "\\\\server\\share\\"},
      {"\\\\?\\UNC\\server\\share\\x", "\\\\?\\UNC\\server\\share\\"},
      {"\\\\.\\COM1", "\\\\.\\COM1\\"},
      {"\\Games", "\\\\"},
      {".\\Games", ".\\"},
      {"..\\Games", "..\\"},
      {"Games\\x", "Games\\"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(windows_drive_root_text(c.path), c.expected) << c.path;
}

TEST(PathText, JoinAddsOneSeparator) {
  EXPECT_EQ(join_path_text("C:\\Steam", "steam.exe", W), "C:\\Steam\\steam.exe");
  // A forward slash at the end counts as a separator for Windows too, so no backslash is added.
  EXPECT_EQ(join_path_text("c:/steam/", "steam.exe", W), "c:/steam/steam.exe");
  EXPECT_EQ(join_path_text("/home/a/.steam", "steam.sh", P), "/home/a/.steam/steam.sh");
  EXPECT_EQ(join_path_text("/", "Ivra", P), "/Ivra");
}

}  // namespace
}  // namespace ivra
