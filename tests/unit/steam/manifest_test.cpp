/*
 * Checks how the text of an app manifest becomes an AppManifest, which errors stop it, and how the
 * files, folders and states that follow from a manifest are worked out. The helpers build texts
 * around one set of required keys, and dota() builds the result expected of them, so a case shows
 * only what it changes. The parser is tested on text alone first; the tests after it add real
 * files, whose parse errors come back wrapped in a Message.
 */
#include "core/steam/manifest.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <variant>

#include "core/path_text.hpp"
#include "core/steam/vdf.hpp"
#include "support/native_paths.hpp"
#include "support/platform_skips.hpp"
#include "support/system_disk.hpp"
#include "support/temp_dir.hpp"

namespace ivra {

// GoogleTest finds this function through the namespace of its argument and uses it to print a
// manifest when a comparison fails. It must therefore stand in ivra itself: inside the unnamed
// namespace it would not be found.
void PrintTo(const AppManifest& m, std::ostream* os) {
  *os << "{" << m.appid << ", \"" << m.name << "\", \"" << m.installdir << "\", " << m.state_flags
      << ", " << (m.last_played ? std::to_string(*m.last_played) : "none") << "}";
}

namespace {

namespace fs = std::filesystem;

// An AppState block holding the given lines.
std::string app(std::string_view body) {
  return "\"AppState\"\n{\n" + std::string(body) + "\n}\n";
}

// The three keys that a manifest cannot do without, with the values that dota() expects.
constexpr std::string_view BASE_FIELDS =
    R"("appid" "570" "name" "Dota 2" "installdir" "dota 2 beta")";

// The extra keys come after the required ones in the same block, so repeating a required key here
// would change nothing: the first one counts.
std::string with(std::string_view extra) {
  return app(std::string(BASE_FIELDS) + " " + std::string(extra));
}

// The defaults are what the parser gives when StateFlags and LastPlayed are absent.
AppManifest dota(std::uint32_t flags = 0, std::optional<std::int64_t> played = std::nullopt) {
  return AppManifest{570, "Dota 2", "dota 2 beta", flags, played};
}

TEST(AppManifest, ParseCases) {
  using Expected = std::variant<AppManifest, std::string>;
  // expected holds either the manifest or the exact error text, and the loop below picks its
  // checks by which of the two it is.
  struct Case {
    std::string text;
    Expected expected;
  };
  // The app id must fit 32 bits: "+570" and "0570" are both 570 and 4294967295 is the largest,
  // while 4294967296, blanks, a minus sign and hex are refused. A key that holds a block where
  // text is wanted counts as missing. If the first AppState is a text, a later block is not looked
  // at, hence "missing appid". A last play of zero or less is absent, and so is one past the
  // 64-bit maximum.
  const Case cases[] = {
      {with(R"("StateFlags" "4" "LastPlayed" "1700000000")"), dota(4, 1700000000)},
      {with(""), dota()},
      // Keys are matched ignoring ASCII case; only the first match counts.
      {"appstate { APPID 570 Name \"Dota 2\" INSTALLDIR \"dota 2 beta\" stateflags 6 }", dota(6)},
      {app(BASE_FIELDS) + app(R"("appid" "1" "name" "x" "installdir" "y")"), dota()},
      {with(R"("StateFlags" "4" "StateFlags" "6")"), dota(4)},
      {R"(AppState "text" AppState { appid 1 name n installdir d })", "missing appid"},
      // The app id.
      {app(R"("appid" "+570" "name" "Dota 2" "installdir" "dota 2 beta")"), dota()},
      {app(R"("appid" "0570" "name" "Dota 2" "installdir" "dota 2 beta")"), dota()},
      {app(R"("appid" "4294967295" "name" "" "installdir" "")"),
       AppManifest{4294967295u, "", "", 0, std::nullopt}},
      {app(R"("appid" "-570" "name" "x" "installdir" "y")"), "invalid appid"},
      {app(R"("appid" " 570" "name" "x" "installdir" "y")"), "invalid appid"},
      {app(R"("appid" "570 " "name" "x" "installdir" "y")"), "invalid appid"},
      {app(R"("appid" "4294967296" "name" "x" "installdir" "y")"), "invalid appid"},
      {app(R"("appid" "99999999999999999999" "name" "x" "installdir" "y")"), "invalid appid"},
      {app(R"("appid" "" "name" "x" "installdir" "y")"), "invalid appid"},
      {app(R"("appid" "+" "name" "x" "installdir" "y")"), "invalid appid"},
      {app(R"("appid" "0x10" "name" "x" "installdir" "y")"), "invalid appid"},
      {app(R"("appid" { } "name" "x" "installdir" "y")"), "missing appid"},
      // Missing keys, in the order they are checked.
      {"\"Other\" { }", "missing AppState"},
      {"", "missing AppState"},
      {app(R"("name" "x")"), "missing appid"},
      {app(R"("appid" "bad")"), "invalid appid"},
      {app(R"("appid" "1" "installdir" "y")"), "missing name"},
      {app(R"("appid" "1" "name" { } "installdir" "y")"), "missing name"},
      {app(R"("appid" "1" "name" "x")"), "missing installdir"},
      {app(R"("appid" "1" "name" "x" "installdir" { })"), "missing installdir"},
      // Flags and last play that do not read as numbers are 0 and absent.
      {with(R"("StateFlags" "-4")"), dota()},
      {with(R"("StateFlags" "4294967296")"), dota()},
      {with(R"("StateFlags" { })"), dota()},
      {with(R"("StateFlags" "+1026")"), dota(1026)},
      {with(R"("LastPlayed" "0")"), dota()},
      {with(R"("LastPlayed" "-5")"), dota()},
      {with(R"("LastPlayed" "yesterday")"), dota()},
      {with(R"("LastPlayed" "+42")"), dota(0, 42)},
      {with(R"("LastPlayed" "9223372036854775807")"), dota(0, INT64_MAX)},
      {with(R"("LastPlayed" "9223372036854775808")"), dota()},
      // The text of the install folder is kept as written.
      {app(R"("appid" "1" "name" "x" "installdir" "..\\..\\Windows")"),
       AppManifest{1, "x", "..\\..\\Windows", 0, std::nullopt}},
      // Syntax errors are the reader's.
      {"\"AppState\" {", "unexpected end of file, missing '}'"},
      {"\"AppState\" { \"appid\" \"5", "unterminated string"},
  };
  for (const auto& c : cases) {
    auto r = parse_app_manifest(c.text);
    if (const auto* m = std::get_if<AppManifest>(&c.expected)) {
      // An ASSERT, since the next check reads the value of r, which exists only on success.
      ASSERT_TRUE(r) << c.text << " -> " << r.error();
      EXPECT_EQ(*r, *m) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error(), std::get<std::string>(c.expected)) << c.text;
    }
  }
}

TEST(AppManifest, ReadFromFile) {
  IVRA_SKIP_WITHOUT_SYMLINKS();
  test::TempDir tmp;
  const Path file = tmp / "appmanifest_570.acf";
  test::write_file(file, with(R"("StateFlags" "4")"));
  EXPECT_EQ(read_app_manifest(test::disk(), file), dota(4));

  // A file that reads as text but does not parse is reported as damaged, with its path and the
  // parser's own words.
  test::write_file(file, app(R"("appid" "x")"));
  EXPECT_EQ(
      read_app_manifest(test::disk(), file).error(),
      Message(Code::file_damaged).with_detail("path", file).with_arg("detail", "invalid appid"));

  // One message covers a file that is absent, is not UTF-8, or is a folder or FIFO; the checks
  // below share it.
  const Message not_found(Code::manifest_not_found);
  EXPECT_EQ(read_app_manifest(test::disk(), tmp / "missing.acf").error(), not_found);
  // The length is passed because the text contains null bytes, and the constructor without it
  // would stop at the first.
  test::write_file(file, std::string("\xFF\xFE\"\0A\0", 6));  // UTF-16
  EXPECT_EQ(read_app_manifest(test::disk(), file).error(), not_found);
  test::write_file(file, with("\"name2\" \"caf\xE9\""));  // Latin-1
  EXPECT_EQ(read_app_manifest(test::disk(), file).error(), not_found);
  test::write_file(file, with(R"("StateFlags" "4")"));
  // Stretches a good manifest to one byte over the limit, 16777216 + 1 = 16777217. Such a file is
  // reported as a failed read, not as a missing one.
  fs::resize_file(file, STEAM_TEXT_LIMIT + 1);
  EXPECT_EQ(read_app_manifest(test::disk(), file).error(),
            Message(Code::read_failed)
                .with_detail("path", file)
                .with_arg("detail",
                          "the file is 16777217 bytes, more than the 16777216 bytes "
                          "read of it"));
  fs::remove(file);
  fs::create_directory(file);
  EXPECT_EQ(read_app_manifest(test::disk(), file).error(), not_found);
  // A FIFO is refused at once instead of waiting for a writer; a link to a manifest is read.
  IVRA_MAKE_FIFO_OR_SKIP(tmp / "fifo.acf");
  EXPECT_EQ(read_app_manifest(test::disk(), tmp / "fifo.acf").error(), not_found);
  test::write_file(tmp / "real.acf", with(R"("StateFlags" "4")"));
  fs::create_symlink(tmp / "real.acf", tmp / "link.acf");
  EXPECT_EQ(read_app_manifest(test::disk(), tmp / "link.acf"), dota(4));
}

TEST(AppManifest, PlacesOnDisk) {
  EXPECT_EQ(app_manifest_file_name(570), "appmanifest_570.acf");
  EXPECT_EQ(app_manifest_file_name(0), "appmanifest_0.acf");
  EXPECT_EQ(app_manifest_path("/lib", 4294967295u),
            Path("/lib/steamapps/appmanifest_4294967295.acf"));
  EXPECT_EQ(test::slashed_text(install_folder("/lib", "Half-Life 2")),
            "/lib/steamapps/common/Half-Life 2");
  // Joined as text: an absolute name never replaces the library.
  EXPECT_EQ(test::slashed_text(install_folder("/lib", "/etc")), "/lib/steamapps/common//etc");
  // An empty name yields the folder that holds all games, which is why is_plain_install_dir
  // refuses it below.
  EXPECT_EQ(test::slashed_text(install_folder("/lib", "")), "/lib/steamapps/common/");

  struct Case {
    std::string installdir;
    bool plain;
  };
  // A backslash and a drive prefix are plain characters of a name on POSIX systems only.
  constexpr bool POSIX = NATIVE_SYNTAX == PathSyntax::posix;
  // A plain name is one folder directly below common. Empty names, dots and separators would lead
  // to some other place, and a null byte would end the name early in a system call. The length 3
  // keeps that null byte in the string.
  const Case cases[] = {{"Half-Life 2", true}, {"", false},       {".", false},
                        {"..", false},         {"a/b", false},    {"/etc", false},
                        {"a\\b", POSIX},       {"C:game", POSIX}, {std::string("a\0b", 3), false}};
  for (const auto& c : cases)
    EXPECT_EQ(is_plain_install_dir(c.installdir), c.plain) << c.installdir;
}

TEST(AppManifest, GameStates) {
  IVRA_SKIP_WITHOUT_SYMLINKS();
  struct Case {
    std::uint32_t flags;
    bool folder;
    GameState state;
  };
  // Without its folder a game is missing, whatever the flags say. With it, the bit of value 4
  // decides first: 0xFFFFFFFB has every bit but that one and is still incomplete. With that bit
  // set, 4 alone is ready, while 6 = 4 + 2 and 1028 = 1024 + 4 need an update.
  const Case cases[] = {
      {4, true, GameState::ready},           {6, true, GameState::needs_update},
      {1028, true, GameState::needs_update}, {1026, true, GameState::incomplete},
      {0, true, GameState::incomplete},      {0xFFFFFFFBu, true, GameState::incomplete},
      {4, false, GameState::missing},        {0, false, GameState::missing},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(game_state(c.flags, c.folder), c.state) << c.flags << " " << c.folder;
  }

  test::TempDir tmp;
  fs::create_directories(tmp / "real");
  fs::create_directory_symlink(tmp / "real", tmp / "link");
  test::write_file(tmp / "file", "");
  // This overload looks for the folder on the disk itself: a link to a folder will do, a file of
  // that name will not.
  EXPECT_EQ(game_state(dota(4), tmp / "real"), GameState::ready);
  EXPECT_EQ(game_state(dota(4), tmp / "link"), GameState::ready);
  EXPECT_EQ(game_state(dota(4), tmp / "file"), GameState::missing);
  EXPECT_EQ(game_state(dota(4), tmp / "none"), GameState::missing);
  EXPECT_EQ(game_state_name(GameState::needs_update), "needs_update");
}

}  // namespace
}  // namespace ivra
