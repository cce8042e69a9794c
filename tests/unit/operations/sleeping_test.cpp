// The list of sleeping games, their covers, and the restore's path and time rules.
#include "core/operations/sleeping.hpp"
#include "core/operations/unpack.hpp"

#include "core/archive/records.hpp"
#include "operations/ops_fixture.hpp"
#include "support/native_paths.hpp"

namespace ivra {
namespace {

using test::read_file;
using test::write_file;
namespace fs = std::filesystem;

// Drives the list_sleeping and list_sleeping_offline requests through run() and checks their JSON
// answers, then tests the app id, archive path and restored time helpers directly. The online
// listing is fed by summary files that asleep() writes below archive(); the offline one by journal
// rows that journalled() inserts, so its tests can delete the archive folder first. Both listings
// share the fixture's shell: the folders or files they open to it are read back under its mutex,
// and setting grant_error makes a listing answer "internal".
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
  // Keeps the order of the answer, so callers can check sorting by index. A null cover becomes the
  // text "null", which no real path here equals.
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
  // The two suffixed folders hold valid summaries with the newest time, 900. If a suffix were
  // accepted, they would lead the list and break the count of three.
  asleep("440.partial", 441, 900);
  asleep("730.removing", 730, 900);
  write_file(archive() / "notes.txt", "n");
  fs::create_directories(archive() / "570");
  asleep("20", 20, 300);
  asleep("10", 10, 300);  // same time as 20: listing order decides
  // This folder has a valid id and a summary file, but the text holds only a format, so it is left
  // out like 570, which has no file at all. What remains is 440, 20 and 10.
  write_file(archive() / "99/ivra.json", "{\"format\":1}");
  const auto games = listed();
  ASSERT_EQ(games.size(), 3u);
  EXPECT_EQ(games[2].first, 440u);
  // Both were slept at 300, ahead of 440 at 100. A set is compared because their order between
  // themselves follows the directory listing, which is not fixed.
  std::set<std::uint32_t> tied = {games[0].first, games[1].first};
  EXPECT_EQ(tied, (std::set<std::uint32_t>{10, 20}));
  {
    std::lock_guard lock(shell.mutex);
    // One grant covers the whole archive folder, however many games are listed.
    ASSERT_EQ(shell.allowed_dirs.size(), 1u);
    EXPECT_EQ(shell.allowed_dirs[0], archive());
  }
  for (const auto& [id, cover] : games) EXPECT_EQ(cover, "null");
}

TEST_F(SleepingTest, CoversComeFromTheFolderOrAreCopiedFromSteamOnce) {
  // The sleep times 1, 2 and 3 fix the order of the answer, newest first: index 0 is 570, 1 is 730
  // and 2 is 440.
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
  // The copy is written under a temporary name and then renamed. When the rename fails, the
  // temporary file must go too, and the answer falls back to Steam's own picture.
  EXPECT_FALSE(fs::exists(archive() / "570/cover.jpg.tmp"));
  EXPECT_EQ(games[1].second, path_text(steam_730));  // no folder 730 to copy into
  EXPECT_EQ(games[2].second, path_text(test::preferred(archive() / "440/cover.jpg")));
  EXPECT_EQ(read_file(archive() / "440/cover.jpg"), "jpeg440");
  // Steam forgets the game: the copy stays the game's picture.
  fs::remove(steam_440);
  // With Steam's file gone, the path can only come from the copy that the first listing left in
  // the archive.
  games = listed();
  EXPECT_EQ(games[2].second, path_text(test::preferred(archive() / "440/cover.jpg")));
}

TEST_F(SleepingTest, NoFolderIsAnEmptyListAndAFailedGrantIsInternal) {
  fs::remove_all(archive());
  EXPECT_EQ(run("list_sleeping").json_text, "[]");
  // A missing folder answers an empty list, so the folder has to be back before a refused grant
  // can show as an error.
  fs::create_directories(archive());
  shell.grant_error = "scope refused";
  const auto a = run("list_sleeping");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json_text, "{\"code\":\"internal\",\"args\":{\"detail\":\"scope refused\"}}");
}

// The offline listing: what the journal says sleeps, without the archive folder.
struct OfflineTest : test::OpsFixture {
  // A row closed at `at` seconds.
  std::int64_t journalled(Action action, std::uint32_t app_id, OperationStatus status,
                          std::int64_t at) {
    // The row takes its time from the fake clock, which counts nanoseconds, so the clock is set
    // before the insert. An `at` of 5000 comes back as a slept_at of 5000.
    platform.unix_nanos = at * 1'000'000'000;
    const std::int64_t id = insert_running(action, app_id, "Game " + std::to_string(app_id), "g");
    // A row starts as running; leaving it so stands for an operation that was cut off. The
    // journal's lock is held only inside this block, so it is free again before a request runs.
    if (status != OperationStatus::running) {
      auto db = state.journal->lock();
      EXPECT_TRUE(update_operation_status(*db, id, status, std::nullopt));
    }
    return id;
  }
  nlohmann::json offline() {
    const auto a = run("list_sleeping_offline");
    EXPECT_TRUE(a.ok) << a.json_text;
    // A failed request is reported above, then answered as an empty array so that callers can
    // still loop over it.
    return a.ok ? nlohmann::json::parse(a.json_text) : nlohmann::json::array();
  }
  std::vector<std::uint32_t> offline_ids() {
    std::vector<std::uint32_t> out;
    for (const auto& g : offline()) out.push_back(g["app_id"].get<std::uint32_t>());
    return out;
  }
};

// A sleep counts when it is done or recovered, and only a later wake that is itself done or
// recovered ends it. Game 80 slept at 1011 and its wake at 1012 was rolled back, so it stays
// listed; game 70's wake was recovered, so it drops out.
TEST_F(OfflineTest, CompletedSleepsThatNoLaterCompletedWakeEndedNewestFirst) {
  using S = OperationStatus;
  struct Step {
    std::uint32_t app_id;
    Action action;
    S status;
  };
  // In the order they happened, one second apart.
  const Step history[] = {
      {10, Action::sleep, S::done},  // asleep
      {20, Action::sleep, S::done},
      {20, Action::wake, S::done},  // woken
      {30, Action::sleep, S::done},
      {30, Action::wake, S::failed},        // the wake failed
      {40, Action::sleep, S::failed},       // never slept
      {50, Action::sleep, S::recovered},    // finished at start
      {60, Action::sleep, S::rolled_back},  // undone at start
      {70, Action::sleep, S::done},
      {70, Action::wake, S::recovered},  // wake finished at start
      {80, Action::sleep, S::done},
      {80, Action::wake, S::rolled_back},  // wake undone
      {90, Action::sleep, S::done},
      {90, Action::wake, S::running},    // a wake cut off
      {100, Action::sleep, S::running},  // a sleep cut off
      // Slept, undone from the activity (a wake), slept again: listed once.
      {110, Action::sleep, S::done},
      {110, Action::wake, S::done},
      {110, Action::sleep, S::done},
  };
  // Incremented before each use, so the rows run from 1001 to 1018 with no ties and the
  // newest-first order is exact.
  std::int64_t at = 1000;
  for (const auto& step : history) journalled(step.action, step.app_id, step.status, ++at);
  EXPECT_EQ(offline_ids(), (std::vector<std::uint32_t>{110, 90, 80, 50, 30, 10}));
}

TEST_F(OfflineTest, EachGameCarriesItsRowTheDriveAsLastSeenAndSteamsCover) {
  // Seen online once: the fake platform's one volume is labelled "root".
  ASSERT_TRUE(run("get_archive_drive").ok);
  journalled(Action::sleep, 440, OperationStatus::done, 5000);
  const Path steam_440 = steam_root() / "appcache/librarycache/440/library_600x900.jpg";
  write_file(steam_440, "jpeg440");
  // The drive goes away: the listing does not need it.
  fs::remove_all(archive());
  const auto games = offline();
  ASSERT_EQ(games.size(), 1u);
  // Both sides are dumped by the same library, which sorts object keys, so the order written here
  // does not matter.
  EXPECT_EQ(games[0].dump(), nlohmann::json({
                                                {"app_id", 440},
                                                {"name", "Game 440"},
                                                {"install_dir", "g"},
                                                {"library", path_text(library())},
                                                {"size_bytes", 1234},
                                                {"archive_bytes", 0},
                                                {"slept_at", 5000},
                                                {"archive_dir", path_text(archive())},
                                                {"drive_label", "root"},
                                                {"cover", path_text(test::preferred(steam_440))},
                                            })
                                 .dump());
  {
    std::lock_guard lock(shell.mutex);
    // Offline, the shell is given the single cover file, not a folder.
    EXPECT_EQ(shell.allowed_files, std::vector<Path>{steam_440});
  }
  // Without a cover: null. Another folder, offline, leaves the name seen for this one.
  fs::remove(steam_440);
  Settings settings;
  settings.archive_dir = path_text(home / "elsewhere");
  ASSERT_TRUE(save_settings(platform, *settings_path(platform), settings));
  ASSERT_TRUE(run("get_archive_drive").ok);  // offline: nothing seen, nothing stored
  // Closed at 6000, after 440's 5000, so 730 comes first. No Steam picture was ever written for
  // it.
  journalled(Action::sleep, 730, OperationStatus::done, 6000);
  const auto more = offline();
  ASSERT_EQ(more.size(), 2u);
  EXPECT_EQ(more[0]["app_id"], 730);
  EXPECT_EQ(more[0]["drive_label"], "root");  // its row names the archive folder seen before
  EXPECT_TRUE(more[0]["cover"].is_null());
  EXPECT_TRUE(more[1]["cover"].is_null());
}

TEST_F(OfflineTest, AFailedGrantIsInternalAndNoJournalIsHistoryUnavailable) {
  journalled(Action::sleep, 440, OperationStatus::done, 5000);
  // The cover gives the listing a file to grant, which is where the refusal strikes.
  write_file(steam_root() / "appcache/librarycache/440/library_600x900.jpg", "jpeg440");
  shell.grant_error = "scope refused";
  auto a = run("list_sleeping_offline");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json_text, "{\"code\":\"internal\",\"args\":{\"detail\":\"scope refused\"}}");
  // Dropped last, because journalled() needs the journal. Without it the listing answers an error,
  // not an empty list that would read as "nothing sleeps".
  state.journal.reset();
  a = run("list_sleeping_offline");
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.json_text.find("\"code\":\"history_unavailable\""), std::string::npos) << a.json_text;
}

TEST(AppIdNames, DigitsWithAnOptionalPlusWithinThirtyTwoBits) {
  EXPECT_EQ(parse_app_id_name("440"), 440u);
  EXPECT_EQ(parse_app_id_name("+440"), 440u);
  EXPECT_EQ(parse_app_id_name("0440"), 440u);
  // The largest value of 32 bits; one more, 4294967296 below, must be refused and not wrap round
  // to 0.
  EXPECT_EQ(parse_app_id_name("4294967295"), 4294967295u);
  for (const char* bad : {"", "+", "4294967296", "440.partial", "-1", "++1", " 1", "1a"}) {
    EXPECT_FALSE(parse_app_id_name(bad)) << bad;
  }
}

TEST(ArchivePaths, EveryComponentMustBeAPlainNameOnBothSystems) {
  // Dots matter only when they are the whole component: "c..d" and ".hidden" pass, while "." and
  // ".." are refused.
  for (const char* ok : {"a", "a/b", "bin/win64/game.exe", ".hidden", "a b/c..d"}) {
    EXPECT_TRUE(is_safe_archive_path(ok)) << ok;
  }
  // An empty component is refused too, as in "a//b" and "a/". Colons and backslashes are refused
  // on every system, though Linux allows them in names, because Windows reads them as drives and
  // separators.
  for (const char* bad : {"", ".", "..", "../a", "a/../b", "./a", "/a", "a//b", "a/", "C:/a", "C:x",
                          "a\\b", "\\\\server\\share\\a", "a/C:"}) {
    EXPECT_FALSE(is_safe_archive_path(bad)) << bad;
  }
}

TEST(RestoredTimes, HeaderSecondsThatTheClockCannotHoldAreLeftUnset) {
  EXPECT_EQ(restored_time_nanos(0), 0);
  EXPECT_EQ(restored_time_nanos(1'600'000'000), 1'600'000'000'000'000'000);
  // A signed 64-bit count of nanoseconds ends at 9'223'372'036'854'775'807, so this is the last
  // whole second that fits. The next one would overflow and must give no value.
  EXPECT_EQ(restored_time_nanos(9'223'372'036), 9'223'372'036'000'000'000);
  EXPECT_FALSE(restored_time_nanos(9'223'372'037));
  EXPECT_FALSE(restored_time_nanos(910'692'730'086));
}

}  // namespace
}  // namespace ivra
