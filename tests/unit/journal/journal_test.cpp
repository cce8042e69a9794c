/*
 * Exercises the operation journal, a SQLite database under a temporary home, from opening through
 * inserting, closing and querying rows to the command that returns them as JSON. A row begins as
 * running and is later closed with a final status and a finish time; opening the journal also
 * prunes old closed rows. The fixture's fake clock supplies the stored times and the present
 * against which age is measured, so tests move it before an insert, a close or an opening. Row
 * functions work on the guard that lock() returns, while get_history and finish_operation take the
 * journal itself.
 */
#include "core/journal/journal.hpp"

#include <gtest/gtest.h>

#include "core/commands.hpp"
#include "core/journal/journal_db.hpp"
#include "platform/fake/fake_platform.hpp"
#include "support/fake_shell.hpp"
#include "support/log_capture.hpp"
#include "support/native_paths.hpp"
#include "support/temp_dir.hpp"

namespace ivra {
namespace {

constexpr std::int64_t NOW = 1'772'356'502;  // the fake platform's clock, in seconds
constexpr std::int64_t DAY = 86'400;

struct JournalTest : ::testing::Test {
  // Declared before the platform, which is built from this folder's path; members are initialised
  // in the order of their declaration.
  test::TempDir home;
  platform::FakePlatform platform{home.path()};
  test::LogCapture log;

  // The fake clock counts nanoseconds, while the journal stores whole seconds.
  void set_clock(std::int64_t seconds) { platform.unix_nanos = seconds * 1'000'000'000; }

  Path db_file() { return home / ".config/app.ivra.desktop/journal.db"; }

  // A failure is reported here with its message and turned into a null pointer, so callers assert
  // on the pointer before they use it.
  std::shared_ptr<Journal> open() {
    auto j = open_journal(platform);
    EXPECT_TRUE(j) << (j ? "" : message_display(j.error()));
    return j ? *j : nullptr;
  }

  // Runs SQL as another program would, on its own connection.
  void exec(const std::string& sql) {
    // The table has to exist already, so a test opens the journal at least once before it calls
    // this.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_to_utf8(db_file()).c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // The text is copied before SQLite's buffer is freed, and the connection is closed before the
    // result is asserted, so a failing statement leaks neither. Freeing a null pointer does
    // nothing.
    std::string text = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << text;
  }

  std::int64_t insert(Journal& j, Action action, std::uint32_t app_id, std::string_view name) {
    // The guard is held until the function returns, so tests call this outside their own locked
    // blocks.
    auto c = j.lock();
    auto id =
        insert_running_operation(*c, action, app_id, name, "/games/lib", name, "/mnt/a/Ivra", 1000);
    EXPECT_TRUE(id);
    return id ? *id : -1;
  }
};

TEST_F(JournalTest, RoundTripOfARowFromInsertToClose) {
  auto j = open();
  ASSERT_TRUE(j);
  set_clock(NOW + 5);
  std::int64_t sleep_id = 0;
  {
    auto c = j->lock();
    // The app id and size are the largest values of their types. SQLite integers are signed
    // 64-bit, so the size is stored with the same bits as -1 and has to be turned back when read.
    auto id = insert_running_operation(*c, Action::sleep, 4'294'967'295u, "Half-Life \"2\" é",
                                       "/games/lib", "Half-Life 2", "/mnt/a/Ivra",
                                       18'446'744'073'709'551'615u);
    ASSERT_TRUE(id);
    sleep_id = *id;
  }
  const std::int64_t wake_id = insert(*j, Action::wake, 570, "Dota 2");
  // Ids grow with each insert. The two rows start in the same second, so the start time alone
  // could not put them in order.
  EXPECT_GT(wake_id, sleep_id);

  OperationRecord sleep_row{sleep_id,
                            Action::sleep,
                            4'294'967'295u,
                            "Half-Life \"2\" é",
                            "/games/lib",
                            "Half-Life 2",
                            "/mnt/a/Ivra",
                            18'446'744'073'709'551'615u,
                            NOW + 5,
                            std::nullopt,
                            OperationStatus::running,
                            std::nullopt};
  OperationRecord wake_row{wake_id,
                           Action::wake,
                           570,
                           "Dota 2",
                           "/games/lib",
                           "Dota 2",
                           "/mnt/a/Ivra",
                           1000,
                           NOW + 5,
                           std::nullopt,
                           OperationStatus::running,
                           std::nullopt};
  {
    auto c = j->lock();
    auto running = query_operations(*c, OperationQuery::running, RECOVERY_QUERY_LIMIT);
    ASSERT_TRUE(running);
    EXPECT_EQ(*running, (std::vector<OperationRecord>{sleep_row, wake_row}));  // oldest first
  }

  // Moved on so that the finish time, taken from the clock when a row is closed, differs from the
  // start time: NOW + 60 against NOW + 5.
  set_clock(NOW + 60);
  const std::string failure = R"({"code":"already_asleep","args":{}})";
  {
    auto c = j->lock();
    ASSERT_TRUE(update_operation_status(*c, sleep_id, OperationStatus::rolled_back, failure));
    ASSERT_TRUE(update_operation_status(*c, wake_id, OperationStatus::recovered, std::nullopt));
    // An id that names no row is no error and changes nothing.
    EXPECT_TRUE(update_operation_status(*c, 999, OperationStatus::done, std::nullopt));
    // Closing takes a row out of the running query, the one with the recovery limit, whatever its
    // final status.
    auto running = query_operations(*c, OperationQuery::running, RECOVERY_QUERY_LIMIT);
    ASSERT_TRUE(running);
    EXPECT_TRUE(running->empty());
  }
  sleep_row.status = OperationStatus::rolled_back;
  sleep_row.message = failure;
  sleep_row.finished_at = NOW + 60;
  wake_row.status = OperationStatus::recovered;
  wake_row.finished_at = NOW + 60;
  auto history = get_history(*j, 30);
  ASSERT_TRUE(history);
  EXPECT_EQ(*history, (std::vector<OperationRecord>{wake_row, sleep_row}));  // newest first
  // The message is itself JSON text but is written as a string, so its quotes come out escaped.
  // The size must appear as the full unsigned number and not as -1.
  EXPECT_EQ(json::compact(write_operation_record(sleep_row)),
            R"({"id":1,"action":"sleep","app_id":4294967295,"name":"Half-Life \"2\" é",)"
            R"("library":"/games/lib","install_dir":"Half-Life 2","archive_dir":"/mnt/a/Ivra",)"
            R"("size_bytes":18446744073709551615,"started_at":1772356507,)"
            R"("finished_at":1772356562,"status":"rolled_back",)"
            R"("message":"{\"code\":\"already_asleep\",\"args\":{}}"})");
}

TEST_F(JournalTest, ConnectionSettingsAndReopening) {
  auto j = open();
  ASSERT_TRUE(j);
  insert(*j, Action::sleep, 10, "A");
  {
    auto c = j->lock();
    // The settings are read through the journal's own connection, because synchronous and
    // busy_timeout belong to a connection and another one would report its own values.
    auto pragma = [&](const char* sql) {
      sqlite3_stmt* s = nullptr;
      EXPECT_EQ(sqlite3_prepare_v2(sqlite_handle(*c), sql, -1, &s, nullptr), SQLITE_OK);
      EXPECT_EQ(sqlite3_step(s), SQLITE_ROW);
      // The text belongs to the statement, so it is copied before the statement is finalized.
      std::string v = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      sqlite3_finalize(s);
      return v;
    };
    EXPECT_EQ(pragma("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(pragma("PRAGMA synchronous"), "2");  // FULL
    EXPECT_EQ(pragma("PRAGMA busy_timeout"), "5000");
  }
  // Releases the test's hold on the journal, so that the next opening starts anew on the existing
  // file.
  j.reset();
  // A second opening keeps the rows and the ids go on increasing.
  auto again = open();
  ASSERT_TRUE(again);
  EXPECT_EQ(insert(*again, Action::wake, 10, "A"), 2);
  auto rows = get_history(*again, 30);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 2u);
}

TEST_F(JournalTest, HistoryLimit) {
  auto j = open();
  ASSERT_TRUE(j);
  for (int k = 1; k <= 40; ++k) insert(*j, Action::sleep, static_cast<std::uint32_t>(k), "G");
  auto thirty = get_history(*j, 30);
  ASSERT_TRUE(thirty);
  ASSERT_EQ(thirty->size(), 30u);
  // Of the ids 1 to 40, the newest thirty are 40 down to 11; the limit cuts off the oldest.
  EXPECT_EQ(thirty->front().id, 40);
  EXPECT_EQ(thirty->back().id, 11);
  // A limit of zero is a valid request that yields an empty list, not an error.
  auto none = get_history(*j, 0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(JournalTest, PruneForgetsOnlyClosedRowsOlderThanNinetyDays) {
  auto j = open();
  ASSERT_TRUE(j);
  struct Row {
    std::int64_t age_seconds;
    OperationStatus status;  // running rows stay running
    bool kept;
  };
  // All rows are sleeps of app 1, whose latest finished sleep is the one 89 days old. The 91-day
  // one therefore gets none of the protection given to a game still asleep. With a separate app id
  // for each row it would be kept, and the count below would be wrong.
  const Row rows[] = {
      {200 * DAY, OperationStatus::running, true},  {91 * DAY, OperationStatus::done, false},
      {100 * DAY, OperationStatus::failed, false},  {95 * DAY, OperationStatus::rolled_back, false},
      {90 * DAY, OperationStatus::done, true},  // exactly at the limit
      {89 * DAY, OperationStatus::recovered, true},
  };
  std::vector<std::int64_t> expected_kept;
  for (const auto& r : rows) {
    // The clock is set back before the insert, and the row is closed at the same moment, so its
    // start and finish are equally old.
    set_clock(NOW - r.age_seconds);
    const std::int64_t id = insert(*j, Action::sleep, 1, "G");
    if (r.status != OperationStatus::running) {
      auto c = j->lock();
      ASSERT_TRUE(update_operation_status(*c, id, r.status, std::nullopt));
    }
    if (r.kept) expected_kept.push_back(id);
  }
  // Pruning takes place when the journal is opened, so it has to be closed and opened again at the
  // present time.
  j.reset();
  EXPECT_TRUE(log.lines().empty());

  set_clock(NOW);
  auto reopened = open();
  ASSERT_TRUE(reopened);
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"[ivra_lib][INFO] forgot 3 operations older than 90 days"});
  auto left = get_history(*reopened, 100);
  ASSERT_TRUE(left);
  std::vector<std::int64_t> ids;
  // History comes newest first; inserting at the front turns it into the ascending order in which
  // expected_kept was filled.
  for (const auto& r : *left) ids.insert(ids.begin(), r.id);
  EXPECT_EQ(ids, expected_kept);

  // Nothing left to prune: no line.
  reopened.reset();
  ASSERT_TRUE(open());
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(JournalTest, PruneKeepsTheSleepOfAGameStillAsleepHoweverOld) {
  auto j = open();
  ASSERT_TRUE(j);
  struct Row {
    // Whether a game is asleep is decided for each app by its last operation that took effect.
    // Done and recovered count; failed and rolled back do not. App 3 slept and its wake failed, so
    // the sleep stays and the failed wake goes. App 5 slept and its wake was recovered, so both
    // go. Apps 7 and 8 never completed a sleep, so nothing protects their rows.
    std::uint32_t app_id;
    Action action;
    std::int64_t age_days;
    OperationStatus status;
    bool kept;
  };
  // Every row is older than 90 days; per app in the order they happened.
  const Row rows[] = {
      {1, Action::sleep, 200, OperationStatus::done, true},  // asleep four months and more
      {2, Action::sleep, 150, OperationStatus::done, false},
      {2, Action::wake, 140, OperationStatus::done, false},  // woken: both go
      {3, Action::sleep, 120, OperationStatus::done, true},
      {3, Action::wake, 110, OperationStatus::failed, false},     // the wake failed: still asleep
      {4, Action::sleep, 100, OperationStatus::recovered, true},  // finished by the recovery
      {5, Action::sleep, 100, OperationStatus::done, false},
      {5, Action::wake, 95, OperationStatus::recovered, false},  // a wake the recovery finished
      {6, Action::sleep, 130, OperationStatus::done, true},
      {6, Action::wake, 125, OperationStatus::rolled_back, false},  // undone: still asleep
      {7, Action::sleep, 100, OperationStatus::failed, false},
      {8, Action::sleep, 99, OperationStatus::rolled_back, false},
  };
  std::vector<std::int64_t> expected_kept;
  for (const auto& r : rows) {
    set_clock(NOW - r.age_days * DAY);
    const std::int64_t id = insert(*j, r.action, r.app_id, "G");
    // This guard ends with the loop pass, so the insert of the next pass can take the lock again.
    auto c = j->lock();
    ASSERT_TRUE(update_operation_status(*c, id, r.status, std::nullopt));
    if (r.kept) expected_kept.push_back(id);
  }
  j.reset();
  set_clock(NOW);
  auto reopened = open();
  ASSERT_TRUE(reopened);
  // Of twelve rows, four are kept: the sleeps of apps 1, 3, 4 and 6.
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"[ivra_lib][INFO] forgot 8 operations older than 90 days"});
  auto left = get_history(*reopened, 100);
  ASSERT_TRUE(left);
  std::vector<std::int64_t> ids;
  // History follows the ids and not the start times: app 6 slept 130 days ago, before app 4, but
  // was inserted later and so counts as newer.
  for (const auto& r : *left) ids.insert(ids.begin(), r.id);
  EXPECT_EQ(ids, expected_kept);
  // What stays is exactly what lists the games asleep.
  auto asleep = asleep_operations(*reopened);
  ASSERT_TRUE(asleep);
  std::vector<std::uint32_t> apps;
  for (const auto& r : *asleep) apps.push_back(r.app_id);
  // The sleeps were closed 100, 120, 130 and 200 days ago, which gives 4, 3, 6, 1. This order
  // comes from the closing time, unlike that of the history above.
  EXPECT_EQ(apps, (std::vector<std::uint32_t>{4, 3, 6, 1}));  // latest close first
}

TEST_F(JournalTest, HandWrittenTextsAreReadLeniently) {
  // Opening once creates the table; the returned pointer is dropped at once, before the rows are
  // written from outside.
  ASSERT_TRUE(open());
  // The start time equals the fake clock, so the rows have no age and the next opening does not
  // prune them.
  exec(
      "INSERT INTO operations (action, app_id, name, library, install_dir, archive_dir,"
      " size_bytes, started_at, status) VALUES"
      " ('WAKE', 1, 'a', 'l', 'i', 'd', 5, 1772356502, 'exploded'),"
      " ('wake', 2, 'b', 'l', 'i', 'd', -1, 1772356502, 'failed'),"
      " ('sleep', 3, 'c', 'l', 'i', 'd', 5, 1772356502, 'rolled_back');");
  auto j = open();
  ASSERT_TRUE(j);
  auto rows = get_history(*j, 10);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[2].action, Action::sleep);  // "WAKE" is not exactly "wake"
  // An unknown status such as "exploded" reads as failed, and the row stays in the list instead of
  // breaking the query.
  EXPECT_EQ((*rows)[2].status, OperationStatus::failed);
  EXPECT_EQ((*rows)[1].action, Action::wake);
  EXPECT_EQ((*rows)[1].status, OperationStatus::failed);
  EXPECT_EQ((*rows)[1].size_bytes, 18'446'744'073'709'551'615u);  // the same 64 bits
  EXPECT_EQ((*rows)[0].status, OperationStatus::rolled_back);
}

TEST_F(JournalTest, RowsThatCannotBeMappedFailTheWholeQuery) {
  // SQL literals for the four columns that a hand-written row may spoil.
  struct Case {
    // These are pieces of SQL, not values: quotes make a text and x'' a blob, so each case chooses
    // the type that is stored. The column numbers in the expected details count from zero, with id
    // as 0 and app_id as 2.
    const char* app_id;
    const char* size_bytes;
    const char* finished_at;
    const char* message;
    const char* detail;
  };
  const Case cases[] = {
      {"4294967296", "1", "NULL", "NULL", "Integer 4294967296 out of range at index 2"},
      {"-1", "1", "NULL", "NULL", "Integer -1 out of range at index 2"},
      {"'seven'", "1", "NULL", "NULL", "Invalid column type Text at index: 2, name: app_id"},
      {"7", "1.5", "NULL", "NULL", "Invalid column type Real at index: 7, name: size_bytes"},
      {"7", "1", "'late'", "NULL", "Invalid column type Text at index: 9, name: finished_at"},
      {"7", "1", "NULL", "x'00ff'", "Invalid column type Blob at index: 11, name: message"},
  };
  for (const auto& c : cases) {
    // Each case gets a home of its own, because one spoiled row makes every later history query on
    // that database fail.
    test::TempDir other;
    platform::FakePlatform p(other.path());
    auto j = open_journal(p);
    ASSERT_TRUE(j);
    insert(**j, Action::sleep, 1, "good");
    {
      // The guard lives in this block so that it is released before get_history uses the same
      // journal.
      auto conn = (*j)->lock();
      const std::string sql =
          std::string(
              "INSERT INTO operations (action, app_id, name, library, install_dir,"
              " archive_dir, size_bytes, started_at, status, finished_at, message)"
              " VALUES ('sleep', ") +
          c.app_id + ", 'n', 'l', 'i', 'd', " + c.size_bytes + ", 7, 'done', " + c.finished_at +
          ", " + c.message + ")";
      // A start time of 7 lies far beyond the 90 days, but the pruning at opening has already run,
      // so the row is still there to be read.
      ASSERT_EQ(sqlite3_exec(sqlite_handle(*conn), sql.c_str(), nullptr, nullptr, nullptr),
                SQLITE_OK)
          << sql;
    }
    // The good row is not returned alone: the query fails as a whole.
    auto rows = get_history(**j, 30);
    ASSERT_FALSE(rows) << c.detail;
    EXPECT_EQ(rows.error(), Message(Code::history_unavailable).with_arg("detail", c.detail));
  }
}

TEST_F(JournalTest, FinishOperationClosesAndLogs) {
  auto j = open();
  ASSERT_TRUE(j);
  // The archive path contains a unit that is not valid Unicode. The row stores text, so that unit
  // ends up as the replacement character checked below.
  auto begun = journal_begin(*j, 220, "Half-Life 2", "Half-Life 2", Path("/games/lib"),
                             test::with_invalid_unit("/mnt/", "/Ivra"), 42);
  ASSERT_TRUE(begun);
  const std::int64_t failed_id = insert(*j, Action::wake, 570, "Dota 2");
  set_clock(NOW + 9);
  finish_operation(*j, *begun, Status{});
  // The outcome decides how the row is closed: success gives done without a message, and an error
  // gives failed with the error as JSON. The value inside a result plays no part, so a Status and
  // a Result<int> are both accepted.
  finish_operation(*j, failed_id, Result<int>(fail(Code::already_asleep)));
  finish_operation(*j, 12345, Status{});  // a row that no longer exists: nothing happens

  auto rows = get_history(*j, 30);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  const OperationRecord& slept = (*rows)[1];
  EXPECT_EQ(slept.action, Action::sleep);
  EXPECT_EQ(slept.library, "/games/lib");
  EXPECT_EQ(slept.archive_dir, "/mnt/\xEF\xBF\xBD/Ivra");  // the path's display text
  EXPECT_EQ(slept.status, OperationStatus::done);
  EXPECT_EQ(slept.finished_at, NOW + 9);
  EXPECT_EQ(slept.message, std::nullopt);
  const OperationRecord& woke = (*rows)[0];
  EXPECT_EQ(woke.status, OperationStatus::failed);
  EXPECT_EQ(woke.message, R"({"code":"already_asleep","args":{}})");
  // The log shows the error in its short display form, while the row keeps the JSON. The line for
  // 12345 appears although no such row exists, since it follows the outcome passed in and not a
  // changed row.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "[ivra_lib][INFO] operation 1 done",
                             "[ivra_lib][WARN] operation 2 failed: already_asleep",
                             "[ivra_lib][INFO] operation 12345 done",
                         }));
}

TEST_F(JournalTest, OpeningFailures) {
  // Not a database.
  test::write_file(db_file(), std::string(4096, 'x'));
  auto not_db = open_journal(platform);
  ASSERT_FALSE(not_db);
  EXPECT_EQ(not_db.error(),
            Message(Code::history_unavailable).with_arg("detail", "file is not a database"));

  // The application-data folder cannot be created: a file stands in its place.
  test::TempDir other;
  platform::FakePlatform blocked(other.path());
  // With a plain file named .config, no folder can be created beneath it, so opening fails before
  // there is a database to read.
  test::write_file(other / ".config", "file");
  auto no_dir = open_journal(blocked);
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error().code(), Code::history_unavailable);
  // Only the marker of a system error is checked, because the number and wording depend on the
  // platform.
  EXPECT_NE(no_dir.error().arg("detail")->find("(os error "), std::string::npos);

  // The folder cannot be resolved.
  blocked.folders_resolve = false;
  auto unresolved = open_journal(blocked);
  ASSERT_FALSE(unresolved);
  // An unresolved folder keeps its own internal error and is not turned into history_unavailable
  // as the two failures above are.
  EXPECT_EQ(unresolved.error(), Message(Code::internal).with_arg("detail", "unknown path"));
}

TEST_F(JournalTest, GetHistoryCommand) {
  test::FakeShell shell;
  AppState state(platform, shell);
  Dispatcher d;
  register_journal_commands(d);
  auto j = open();
  ASSERT_TRUE(j);
  // The command reads its journal from the state, so it is set before the first call.
  state.journal = j;
  EXPECT_EQ(test::call(d, state, "get_history", R"({"limit":30})").json_text, "[]");
  insert(*j, Action::wake, 570, "Dota 2");
  auto a = test::call(d, state, "get_history", R"({"limit":30})");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.json_text,
            R"([{"id":1,"action":"wake","app_id":570,"name":"Dota 2","library":"/games/lib",)"
            R"("install_dir":"Dota 2","archive_dir":"/mnt/a/Ivra","size_bytes":1000,)"
            R"("started_at":1772356502,"finished_at":null,"status":"running","message":null}])");
  // The row is spoiled from a second connection while the journal stays open, so the next call has
  // to read the changed value from the database.
  exec("UPDATE operations SET app_id = 4294967296");
  auto broken = test::call(d, state, "get_history", R"({"limit":30})");
  // The failed query reaches the caller as an error with its code and arguments, not as an empty
  // or shortened list.
  EXPECT_FALSE(broken.ok);
  EXPECT_EQ(
      broken.json_text,
      R"({"code":"history_unavailable","args":{"detail":"Integer 4294967296 out of range at index 2"}})");
}

}  // namespace
}  // namespace ivra
