// The list of sleeping games, their covers, and the restore's path and time rules.
#include "core/operations/sleeping.hpp"
#include "core/operations/restore.hpp"

#include "core/archive/records.hpp"
#include "operations/ops_fixture.hpp"
#include "support/native_paths.hpp"

namespace ivra {
namespace {

using test::read_file;
using test::write_file;
namespace fs = std::filesystem;

struct SleepingTest : test::OpsFixture {
  void asleep(const std::string& folder, std::uint32_t app_id, std::int64_t slept_at) {
    Summary s;
    s.app_id = app_id;
    s.name = "Game " + std::to_string(app_id);
    s.install_dir = "g";
    s.library = "/lib";
    s.slept_at = slept_at;
    write_file(archive() / folder / "ivra.json", summary_file_text(s));
  }
  std::vector<std::pair<std::uint32_t, std::string>> listed() {
    const auto a = run("list_sleeping");
    EXPECT_TRUE(a.ok) << a.json_text;
    std::vector<std::pair<std::uint32_t, std::string>> out;
    for (const auto& g : nlohmann::json::parse(a.json_text)) {
      out.emplace_back(g["app_id"].get<std::uint32_t>(),
                       g["cover"].is_null() ? "null" : g["cover"].get<std::string>());
    }
    return out;
  }
};

TEST_F(SleepingTest, OnlyAppIdFoldersWithASummaryAreListedNewestFirst) {
  asleep("440", 440, 100);
  asleep("440.partial", 441, 900);
  asleep("730.removing", 730, 900);
  write_file(archive() / "notes.txt", "n");
  fs::create_directories(archive() / "570");
  asleep("20", 20, 300);
  asleep("10", 10, 300);  // same time as 20: listing order decides
  write_file(archive() / "99/ivra.json", "{\"format\":1}");
  const auto games = listed();
  ASSERT_EQ(games.size(), 3u);
  EXPECT_EQ(games[2].first, 440u);
  std::set<std::uint32_t> tied = {games[0].first, games[1].first};
  EXPECT_EQ(tied, (std::set<std::uint32_t>{10, 20}));
  {
    std::lock_guard lock(shell.mutex);
    ASSERT_EQ(shell.allowed_dirs.size(), 1u);
    EXPECT_EQ(shell.allowed_dirs[0], archive());
  }
  for (const auto& [id, cover] : games) EXPECT_EQ(cover, "null");
}

TEST_F(SleepingTest, CoversComeFromTheFolderOrAreCopiedFromSteamOnce) {
  asleep("440", 440, 1);
  asleep("0730", 730, 2);  // leading zero: listed, its cover looked up in folder 730
  asleep("570", 570, 3);
  const Path steam_440 =
      test::preferred(steam_root() / "appcache/librarycache/440/library_600x900.jpg");
  const Path steam_730 =
      test::preferred(steam_root() / "appcache/librarycache/730/library_600x900.jpg");
  write_file(steam_440, "jpeg440");
  write_file(steam_730, "jpeg730");
  fs::create_directories(archive() / "570/cover.jpg");  // a folder: the copy's rename fails
  write_file(steam_root() / "appcache/librarycache/570/library_600x900.jpg", "jpeg570");

  auto games = listed();
  ASSERT_EQ(games.size(), 3u);
  EXPECT_EQ(
      games[0].second,
      path_text(test::preferred(steam_root() / "appcache/librarycache/570/library_600x900.jpg")));
  EXPECT_FALSE(fs::exists(archive() / "570/cover.jpg.tmp"));
  EXPECT_EQ(games[1].second, path_text(steam_730));  // no folder 730 to copy into
  EXPECT_EQ(games[2].second, path_text(test::preferred(archive() / "440/cover.jpg")));
  EXPECT_EQ(read_file(archive() / "440/cover.jpg"), "jpeg440");
  // Steam forgets the game: the copy stays the game's picture.
  fs::remove(steam_440);
  games = listed();
  EXPECT_EQ(games[2].second, path_text(test::preferred(archive() / "440/cover.jpg")));
}

TEST_F(SleepingTest, NoFolderIsAnEmptyListAndAFailedGrantIsInternal) {
  fs::remove_all(archive());
  EXPECT_EQ(run("list_sleeping").json_text, "[]");
  fs::create_directories(archive());
  shell.grant_error = "scope refused";
  const auto a = run("list_sleeping");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json_text, "{\"code\":\"internal\",\"args\":{\"detail\":\"scope refused\"}}");
}

TEST(AppIdNames, DigitsWithAnOptionalPlusWithinThirtyTwoBits) {
  EXPECT_EQ(parse_app_id_name("440"), 440u);
  EXPECT_EQ(parse_app_id_name("+440"), 440u);
  EXPECT_EQ(parse_app_id_name("0440"), 440u);
  EXPECT_EQ(parse_app_id_name("4294967295"), 4294967295u);
  for (const char* bad : {"", "+", "4294967296", "440.partial", "-1", "++1", " 1", "1a"}) {
    EXPECT_FALSE(parse_app_id_name(bad)) << bad;
  }
}

TEST(ArchivePaths, EveryComponentMustBeAPlainNameOnBothSystems) {
  for (const char* ok : {"a", "a/b", "bin/win64/game.exe", ".hidden", "a b/c..d"}) {
    EXPECT_TRUE(is_safe_archive_path(ok)) << ok;
  }
  for (const char* bad : {"", ".", "..", "../a", "a/../b", "./a", "/a", "a//b", "a/", "C:/a", "C:x",
                          "a\\b", "\\\\server\\share\\a", "a/C:"}) {
    EXPECT_FALSE(is_safe_archive_path(bad)) << bad;
  }
}

TEST(RestoredTimes, HeaderSecondsThatTheClockCannotHoldAreLeftUnset) {
  EXPECT_EQ(restored_time_nanos(0), 0);
  EXPECT_EQ(restored_time_nanos(1'600'000'000), 1'600'000'000'000'000'000);
  EXPECT_EQ(restored_time_nanos(9'223'372'036), 9'223'372'036'000'000'000);
  EXPECT_FALSE(restored_time_nanos(9'223'372'037));
  EXPECT_FALSE(restored_time_nanos(910'692'730'086));
}

}  // namespace
}  // namespace ivra
