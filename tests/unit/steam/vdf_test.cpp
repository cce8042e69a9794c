/*
 * Checks the VDF parser and the reader of Steam's library list that is built on it. The parser
 * tests turn a text into a tree and compare a flat rendering of that tree, or of the error, with a
 * literal. The library tests write a libraryfolders.vdf below a temporary Steam folder, then read
 * it back from disk, either directly or through a fake platform that names that folder as its
 * candidate. The file is the state their steps share, so each step has to write or remove it
 * before it reads.
 */
#include "core/steam/vdf.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/utf8.hpp"
#include "core/path_text.hpp"
#include "platform/fake/fake_platform.hpp"
#include "support/native_paths.hpp"
#include "support/platform_skips.hpp"
#include "support/system_disk.hpp"
#include "support/temp_dir.hpp"

namespace ivra {
namespace {

namespace fs = std::filesystem;

// A readable form of a parsed tree: [key]=[text] and [key]{...}, entries joined by ";".
std::string dump(const VdfBlock& block) {
  // An entry adds at least "[]", so out is empty only before the first one and the separator never
  // leads. Keys and texts go in unescaped: the key [$WIN32] shows as [[$WIN32]].
  std::string out;
  for (const auto& e : block) {
    if (!out.empty()) out += ";";
    out += "[" + e.key + "]";
    // A value is either a text or a block, so a null text() is what makes the dereference of
    // block() below valid.
    if (const auto* t = e.value.text()) {
      out += "=[" + *t + "]";
    } else {
      out += "{" + dump(*e.value.block()) + "}";
    }
  }
  return out;
}

// A tree renders as nothing or starts with "[", so the "error: " prefix can't be confused with a
// parsed result.
std::string parse_text(std::string_view text) {
  auto r = parse_vdf(text);
  return r ? dump(*r) : "error: " + r.error();
}

// Balanced on purpose: nested(2) is "k{k{}}", so depth is the only thing a parser can object to.
std::string nested(int levels) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += "k{";
  for (int i = 0; i < levels; ++i) s += "}";
  return s;
}

// What dump gives for the tree of nested(levels): for 2 it is "[k]{[k]{}}".
std::string nested_dump(int levels) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += "[k]{";
  for (int i = 0; i < levels; ++i) s += "}";
  return s;
}

TEST(Vdf, ParseCases) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // Some literals are split because a hex escape takes every hex digit that follows: "\xA0b" would
  // be read as one escape. In the raw strings a backslash reaches the parser as it stands, so \n
  // and \t become control characters there, while \r and \q yield plain r and q. A leading U+FEFF
  // is a bare word: it becomes the key, "AppState" its value, and the "{" after them has no key.
  const Case cases[] = {
      // Empty input, white space and comments.
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"// a comment\n  / one slash is enough\n/", ""},
      {"\"k\" \"v\" // trailing\n/ comment\n\"k2\" \"v2\"", "[k]=[v];[k2]=[v2]"},
      // Quoted strings and bare words.
      {"\"a\" \"b\"", "[a]=[b]"},
      {"a b", "[a]=[b]"},
      {"abc/def x/y", "[abc/def]=[x/y]"},
      {"key\"value\"", "[key]=[value]"},
      {"\"a\"\"b\"\"c\"{}", "[a]=[b];[c]{}"},
      {"key{a b}", "[key]{[a]=[b]}"},
      {"\"a b{}/c\" \"x\ny\"", "[a b{}/c]=[x\ny]"},
      {"[$WIN32] x #include y", "[[$WIN32]]=[x];[#include]=[y]"},
      // Escapes in quoted strings; none in bare words.
      {R"("p" "C:\\Program Files (x86)\\Steam")", R"([p]=[C:\Program Files (x86)\Steam])"},
      {R"("e" "\n\t\r\"\q\é")", "[e]=[\n\tr\"q\xC3\xA9]"},
      {R"(a\n b\)", R"([a\n]=[b\])"},
      // Unicode white space separates; U+FEFF is not white space.
      {"a\xC2\xA0"
       "b\xE3\x80\x80"
       "c\xE2\x80\xA8"
       "d\xC2\x85",
       "[a]=[b];[c]=[d]"},
      {"\xEF\xBB\xBF\"AppState\" {}", "error: unexpected '{'"},
      {"\xEF\xBB\xBFkey value", "[\xEF\xBB\xBFkey]=[value]"},
      // Nesting and repeated keys.
      {"a{b{c d}} a e", "[a]{[b]{[c]=[d]}};[a]=[e]"},
      {nested(VDF_MAX_DEPTH), nested_dump(VDF_MAX_DEPTH)},
      // Bytes that are not UTF-8 are characters of their own.
      {"\xFF\xFE x \"\xC3\" y", "[\xFF\xFE]=[x];[\xC3]=[y]"},
      // Errors.
      {"\"key\"", "error: missing value for key \"key\""},
      {"outer { \"key\" }", "error: missing value for key \"key\""},
      {"}", "error: unexpected '}'"},
      {"a b }", "error: unexpected '}'"},
      {"{", "error: unexpected '{'"},
      {"a b {", "error: unexpected '{'"},
      {"a {", "error: unexpected end of file, missing '}'"},
      {"a { b { c d }", "error: unexpected end of file, missing '}'"},
      {"\"abc", "error: unterminated string"},
      {"\"abc\\", "error: unterminated string"},
      {"a \"b\\\"", "error: unterminated string"},
      {nested(VDF_MAX_DEPTH + 1), "error: " + vdf_depth_error()},
      {nested(200000), "error: " + vdf_depth_error()},
  };
  for (const auto& c : cases) {
    // The deepest case is 600000 characters long, so a failure prints only its start.
    EXPECT_EQ(parse_text(c.text), c.expected) << c.text.substr(0, 80);
  }
}

TEST(Vdf, TokenizerKeepsAnsweringEnd) {
  VdfReader reader("a { } // c");
  std::vector<VdfToken::Kind> kinds;
  // The reader keeps the position between calls. The fourth call passes the comment and reaches
  // the end; the fifth shows that asking again is harmless.
  for (int i = 0; i < 5; ++i) kinds.push_back(next_vdf_token(reader)->kind);
  using K = VdfToken::Kind;
  EXPECT_EQ(kinds, (std::vector<K>{K::text, K::open, K::close, K::end, K::end}));
}

TEST(Vdf, LookupTakesTheFirstMatchIgnoringAsciiCaseOnly) {
  auto parsed = parse_vdf(
      "APPSTATE { appid 1 } AppState { appid 2 }"
      " name { x y } name text"
      " \xC3\x84pp upper \xC3\xA4pp lower");
  ASSERT_TRUE(parsed);
  const VdfEntry* app = find_vdf_entry(*parsed, "AppState");
  ASSERT_NE(app, nullptr);
  // The answer "1" shows that APPSTATE won by coming first, although the second entry matches the
  // spelling exactly.
  EXPECT_EQ(find_vdf_key(app->value, "APPID"), "1");
  // A key has to match as a whole; the beginning of one is not enough.
  EXPECT_EQ(find_vdf_key(app->value, "appi"), std::nullopt);
  // The first "name" holds a block: the text after it is not consulted.
  EXPECT_EQ(find_vdf_key(*parsed, "name"), std::nullopt);
  // "Äpp" comes first but differs from "äPP" in a non-ASCII letter.
  EXPECT_EQ(find_vdf_key(*parsed, "\xC3\xA4PP"), "lower");
  EXPECT_EQ(find_vdf_key(*parsed, "\xC3\x84PP"), "upper");
  // A value that is a text has no entries, so the lookup finds nothing rather than failing.
  EXPECT_EQ(find_vdf_key(VdfValue{std::string("text")}, "appid"), std::nullopt);
}

// GoogleTest builds a new fixture for each test, so each starts with its own folder and no list in
// it.
class LibraryFolders : public ::testing::Test {
 protected:
  Path steam() const { return tmp.path() / "Steam"; }
  Path file() const { return test::preferred(steam() / "steamapps/libraryfolders.vdf"); }
  void write(std::string_view text) const { test::write_file(file(), text); }
  test::TempDir tmp;
};

TEST_F(LibraryFolders, ListsPathsInFileOrder) {
  struct Case {
    std::string text;
    std::vector<Path> expected;
  };
  // A library's path is looked up like any key, so the first "path" decides: in the case with
  // "/late" it is a block, and library "0" is dropped instead of taking the later text. Duplicate
  // paths stay, and only the first libraryfolders entry counts.
  const Case cases[] = {
      {R"("libraryfolders" { "1" { "path" "/b" } "0" { "path" "/a" } })", {"/b", "/a"}},
      {R"(LibraryFolders { x { PATH "C:\\Games\\Steam" label "" } })", {"C:\\Games\\Steam"}},
      {R"(libraryfolders { "contentstatsid" "123" "0" { "label" "x" } "1" { "path" "/b" } })",
       {"/b"}},
      {R"(libraryfolders { "0" { "path" { } "path" "/late" } "1" { "path" "/b" "path" "/c" } })",
       {"/b"}},
      {R"(libraryfolders { "0" { "path" "/a" } "1" { "path" "/a" } })", {"/a", "/a"}},
      {R"(libraryfolders { })", {}},
      {R"(libraryfolders "text")", {}},
      {R"(other { } libraryfolders { 0 { path "/x" } } libraryfolders { 0 { path "/y" } })",
       {"/x"}},
      // Numbered texts are libraries (the old list); other texts are not.
      {R"(libraryfolders { "TimeNextStatsReport" "1" "1" "/b" "x1" "/c" "" "/d" })", {"/b"}},
  };
  for (const auto& c : cases) {
    write(c.text);
    auto r = read_library_folders(test::disk(), steam());
    ASSERT_TRUE(r) << c.text;
    // None of these lists names the Steam folder, which then comes first.
    std::vector<Path> expected{steam()};
    // For the first case this gives the Steam folder, "/b", "/a": the order of the file, not of
    // the numbers.
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(*r, expected) << c.text;
  }
}

// Steam's own folder is recognised in the list however the list spells it: with a trailing
// separator, and on Windows in another letter case and with "/".
TEST_F(LibraryFolders, TheSteamFolderInAnotherSpellingIsNotAddedAgain) {
  fs::create_directories(steam() / "steamapps");
  std::string spelled = path_text(steam()) + "/";
  if constexpr (NATIVE_SYNTAX == PathSyntax::windows) {
    spelled = unicode_upper(spelled);
    // Inside a quoted string a backslash starts an escape, so a Windows path put in as it is would
    // lose its separators.
    std::replace(spelled.begin(), spelled.end(), '\\', '/');
  }
  write(R"(libraryfolders { "0" { "path" ")" + spelled + R"(" } "1" { "path" "/b" } })");
  auto r = read_library_folders(test::disk(), steam());
  ASSERT_TRUE(r);
  // Had the spelling not been recognised, steam() would have been put in front and the size would
  // be 3. It is asserted before front() is used.
  ASSERT_EQ(r->size(), 2u) << spelled;
  // The entry keeps the list's spelling; it is not replaced by steam().
  EXPECT_EQ(path_text(r->front()), spelled);
}

// libraryfolders.vdf as Steam has written it over the years.
TEST_F(LibraryFolders, EveryFormatSteamHasWritten) {
  IVRA_SKIP_WITHOUT_SYMLINKS();
  fs::create_directories(steam() / "steamapps");
  fs::create_directories(tmp / ".steam");
  // A second name for the same folder, used by the "through a link" case below.
  fs::create_directory_symlink(steam(), tmp / ".steam/steam");
  // Before 2021: numbered texts, and never the Steam folder itself.
  const std::string before_2021 = R"VDF("LibraryFolders"
{
	"TimeNextStatsReport"		"1612345678"
	"ContentStatsID"		"-4398046511104000000"
	"1"		"/mnt/games/SteamLibrary"
	"2"		"D:\\SteamLibrary"
}
)VDF";
  // 2021: blocks, still without the Steam folder.
  const std::string in_2021 = R"VDF("libraryfolders"
{
	"contentstatsid"		"-4398046511104000000"
	"1"
	{
		"path"		"/mnt/games/SteamLibrary"
		"label"		""
		"mounted"		"1"
		"contentid"		"2837492834729384729"
	}
}
)VDF";
  // Since then: the Steam folder is block "0".
  const auto current = [](const std::string& steam_path) {
    // The entries in "apps" are numbered texts too, but they sit inside a library's block, so they
    // must not be taken for libraries of the old format.
    return R"VDF("libraryfolders"
{
	"0"
	{
		"path"		")VDF" +
           steam_path + R"VDF("
		"label"		""
		"contentid"		"7364528364528364528"
		"totalsize"		"0"
		"update_clean_bytes_tally"		"93747362"
		"time_last_update_verified"		"1700000000"
		"apps"
		{
			"228980"		"29212173"
			"570"		"35436523412"
		}
	}
	"1"
	{
		"path"		"/mnt/games/SteamLibrary"
		"label"		"Games"
		"apps"
		{
		}
	}
}
)VDF";
  };
  const std::string s = steam().string();
  const Path lib = "/mnt/games/SteamLibrary";
  struct Case {
    const char* what;
    std::string text;
    std::vector<Path> expected;
  };
  // The two older formats expect steam() to be added in front; the others expect the entry "0" as
  // the list spells it. The list reader skips the byte-order mark, which parse_vdf by itself would
  // take as part of a word.
  const Case cases[] = {
      {"before 2021", before_2021, {steam(), lib, "D:\\SteamLibrary"}},
      {"2021", in_2021, {steam(), lib}},
      {"current", current(s), {steam(), lib}},
      {"with a byte-order mark", "\xEF\xBB\xBF" + current(s), {steam(), lib}},
      {"2021 with a byte-order mark", "\xEF\xBB\xBF" + in_2021, {steam(), lib}},
      // The Steam folder named through its link, or with a trailing "/", is not added again.
      {"through a link", current((tmp / ".steam/steam").string()), {tmp / ".steam/steam", lib}},
      {"with a trailing slash", current(s + "/"), {s + "/", lib}},
  };
  for (const auto& c : cases) {
    write(c.text);
    auto r = read_library_folders(test::disk(), steam());
    ASSERT_TRUE(r) << c.what << ": " << message_display(r.error());
    EXPECT_EQ(*r, c.expected) << c.what;
  }
}

TEST_F(LibraryFolders, UnreadableFileMeansTheSteamFolderAlone) {
  // Nothing has been written yet, so this is the case of an absent file.
  EXPECT_EQ(read_library_folders(test::disk(), steam()), std::vector<Path>{steam()});
  write("libraryfolders { 0 { path \"/caf\xE9\" } }");  // Latin-1, not UTF-8
  EXPECT_EQ(read_library_folders(test::disk(), steam()), std::vector<Path>{steam()});
  // The length is given because the text holds NULs; without it the string would end after three
  // bytes.
  write(std::string("\xFF\xFEl\0i\0b\0", 8));  // UTF-16
  EXPECT_EQ(read_library_folders(test::disk(), steam()), std::vector<Path>{steam()});
  // A folder can't be created where a regular file still stands.
  fs::remove(file());
  fs::create_directories(file());
  EXPECT_EQ(read_library_folders(test::disk(), steam()), std::vector<Path>{steam()});
  fs::remove(file());
  // Opening a FIFO for reading normally blocks until a writer appears. This step comes last, so a
  // skip here loses none of the checks above.
  IVRA_MAKE_FIFO_OR_SKIP(file());  // never waited for
  EXPECT_EQ(read_library_folders(test::disk(), steam()), std::vector<Path>{steam()});
}

TEST_F(LibraryFolders, DamagedFileIsAnError) {
  // Comparing whole messages pins the code, the path and the detail together.
  const auto damaged = [&](std::string detail) {
    return Message(Code::file_damaged).with_detail("path", file()).with_arg("detail", detail);
  };
  write("libraryfolders { 0 { path \"/a\" }");
  EXPECT_EQ(read_library_folders(test::disk(), steam()).error(),
            damaged("unexpected end of file, missing '}'"));
  // Well-formed VDF under another key is an error, unlike an absent file, which gives the Steam
  // folder alone.
  write("\"libraryfolder\" { }");
  EXPECT_EQ(read_library_folders(test::disk(), steam()).error(), damaged("missing libraryfolders"));
  // Empty text parses to an empty tree, so the complaint is about the key, not the syntax.
  write("");
  EXPECT_EQ(read_library_folders(test::disk(), steam()).error(), damaged("missing libraryfolders"));
  // Only one mark at the very start is skipped.
  write("\xEF\xBB\xBF\xEF\xBB\xBF\"libraryfolders\" { }");
  // The second mark becomes a bare key and "libraryfolders" its value, which leaves "{" without a
  // key.
  EXPECT_EQ(read_library_folders(test::disk(), steam()).error(), damaged("unexpected '{'"));
}

TEST_F(LibraryFolders, AFileAboveTheLimitIsRefusedByItsSize) {
  // Valid text that ends past the limit: refused, not read as far as its libraries.
  write("libraryfolders { 0 { path \"/a\" } }");
  // Growing the file pads it with NULs, so the valid list stays at its start and only the size can
  // cause the refusal. The message below spells out both numbers, so changing the limit means
  // changing that text too.
  fs::resize_file(file(), STEAM_TEXT_LIMIT + 1);
  const Message refused = Message(Code::read_failed)
                              .with_detail("path", file())
                              .with_arg("detail",
                                        "the file is 16777217 bytes, more than the "
                                        "16777216 bytes read of it");
  EXPECT_EQ(read_library_folders(test::disk(), steam()).error(), refused);
  platform::FakePlatform p(tmp.path());
  p.steam_candidates = {steam()};
  // The size error comes through library_for_path unchanged instead of turning into an unknown
  // library.
  EXPECT_EQ(library_for_path(p, "/a").error(), refused);
  // At the limit it is read (the NULs that pad it are no VDF, but they are read).
  fs::resize_file(file(), STEAM_TEXT_LIMIT);
  // Another code than the refusal shows that the size check lets exactly the limit through.
  EXPECT_EQ(read_library_folders(test::disk(), steam()).error().code(), Code::file_damaged);
}

TEST_F(LibraryFolders, LibraryForPathAnswersTheListsText) {
  platform::FakePlatform p(tmp.path());
  p.steam_candidates = {steam()};
  const auto unknown = [](std::string_view text) {
    return Message(Code::library_unknown).with_arg("library", text);
  };
  // No list exists yet, so there is nothing the path could match.
  EXPECT_EQ(library_for_path(p, "/mnt/Games").error(), unknown("/mnt/Games"));

  write(
      R"(libraryfolders { 0 { path "/mnt/Games" } 1 { path "/mnt/games" } 2 { path "/mnt/Other" } })");
  struct Case {
    const char* given;
    std::optional<Path> expected;
  };
  // An exact match wins over an earlier one that differs in case: "/mnt/games" gives the second
  // entry, while "/MNT/GAMES" has no exact match and gives the first. Separators and spaces are
  // not normalised.
  const Case cases[] = {
      {"/mnt/Games", Path("/mnt/Games")},  {"/mnt/games", Path("/mnt/games")},
      {"/MNT/GAMES", Path("/mnt/Games")},  {"/mnt/other", Path("/mnt/Other")},
      {"/mnt/Other/", std::nullopt},       {" /mnt/Other", std::nullopt},
      {"/mnt/\xC3\x96ther", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = library_for_path(p, c.given);
    if (c.expected) {
      // The result is the path as the list has it, so "/mnt/other" comes back as "/mnt/Other".
      EXPECT_EQ(r, *c.expected) << c.given;
    } else {
      EXPECT_EQ(r.error(), unknown(c.given)) << c.given;
    }
  }
  // A list that doesn't parse gives the unknown-library answer here, while read_library_folders
  // reports such a file as damaged.
  write("libraryfolders {");
  EXPECT_EQ(library_for_path(p, "/mnt/Games").error(), unknown("/mnt/Games"));
}

}  // namespace
}  // namespace ivra
