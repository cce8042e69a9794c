/*
 * Records each sleep or wake operation as a row of one SQLite table and answers queries over those
 * rows. Opening the journal creates its folder, connects, applies the schema and prunes old rows,
 * in that order. An operation is inserted as `running` and later updated to its outcome, so a row
 * still `running` is one whose end was not recorded. Functions taking a `Journal` lock it and pass
 * the connection on to those taking a `JournalConnection`, which run the prepared statements.
 * SQLite errors come back as `history_unavailable` messages.
 */
#include "core/journal/journal.hpp"

#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "core/journal/journal_db.hpp"
#include "core/log.hpp"

namespace ivra {

namespace {

// The whole batch can be repeated, which both a later start and the retry loop in `open` rely on.
// WAL lets readers continue beside a writer, and FULL syncs the log at each commit. `finished_at`
// and `message` may be null because a running row has neither. A new id is one above the highest
// present, so comparing ids tells which operation came later.
constexpr const char* SCHEMA_SQL =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = FULL;"
    "CREATE TABLE IF NOT EXISTS operations ("
    "  id INTEGER PRIMARY KEY,"
    "  action TEXT NOT NULL,"
    "  app_id INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"
    "  library TEXT NOT NULL,"
    "  install_dir TEXT NOT NULL,"
    "  archive_dir TEXT NOT NULL,"
    "  size_bytes INTEGER NOT NULL,"
    "  started_at INTEGER NOT NULL,"
    "  finished_at INTEGER,"
    "  status TEXT NOT NULL,"
    "  message TEXT"
    ");";

// A completed sleep (done, or finished by the recovery) that no later completed operation of
// the same app ended: the game is asleep still. A later wake or undo that failed or was rolled
// back left it asleep.
#define IVRA_STILL_ASLEEP                                                    \
  "(action <> 'wake' AND status IN ('done', 'recovered') AND NOT EXISTS ("   \
  "SELECT 1 FROM operations AS later WHERE later.app_id = operations.app_id" \
  " AND later.id > operations.id AND later.status IN ('done', 'recovered')))"

// The sleep of a game still asleep is kept however old: it is what lists the game while its
// archive drive is not connected.
constexpr const char* PRUNE_SQL =
    "DELETE FROM operations WHERE status <> 'running' AND started_at < ?1"
    " AND NOT " IVRA_STILL_ASLEEP;

// The placeholders are numbered to match the bind indexes in `insert_running_operation`.
// `finished_at` and `message` are left out and so start as null.
constexpr const char* INSERT_SQL = R"(INSERT INTO operations
      (action, app_id, name, library, install_dir, archive_dir, size_bytes, started_at, status)
      VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'running'))";

constexpr const char* UPDATE_SQL =
    "UPDATE operations SET status = ?1, message = ?2, finished_at = ?3 WHERE id = ?4";

constexpr const char* STATUS_SQL = "SELECT status FROM operations WHERE id = ?1";

// `operation_from_row` reads these columns by position, starting at 0, so a change to this list
// must be made there too.
constexpr const char* SELECT_SQL = R"(SELECT id, action, app_id, name, library, install_dir,
             archive_dir, size_bytes, started_at, finished_at, status, message
      FROM operations)";

// Only these program texts are ever spliced into a statement; every value travels as a bound
// parameter.
std::string_view query_clause(OperationQuery query) {
  switch (query) {
    case OperationQuery::history:
      return "ORDER BY id DESC";
    case OperationQuery::running:
      // Oldest first, unlike the history, which lists the newest first.
      return "WHERE status = 'running' ORDER BY id";
    case OperationQuery::asleep:
      // A row without a finish time is sorted by its start instead, and the id settles ties within
      // the same second.
      return "WHERE " IVRA_STILL_ASLEEP " ORDER BY COALESCE(finished_at, started_at) DESC, id DESC";
  }
  return "ORDER BY id DESC";
}

// SQLite keeps the text of the latest failed call on the connection, so this must run before
// another call replaces it. A null handle means that SQLite could not even allocate the
// connection.
Message db_error(sqlite3* db) {
  return Message(Code::history_unavailable)
      .with_db_error(db ? sqlite3_errmsg(db) : "out of memory");
}

Message db_error_text(std::string text) {
  return Message(Code::history_unavailable).with_db_error(std::move(text));
}

// A prepared statement, finalized on every path.
class Statement {
 public:
  // The length is passed explicitly because a `string_view` need not end in a null byte. A failed
  // prepare leaves `stmt_` null, which the destructor may still finalize, but callers must check
  // `prepared()` before they bind or step.
  Statement(sqlite3* db, std::string_view sql) {
    rc_ = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  }
  // A copy would finalize the same statement a second time.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  bool prepared() const { return rc_ == SQLITE_OK && stmt_ != nullptr; }
  sqlite3_stmt* get() { return stmt_; }

  // SQLITE_TRANSIENT makes SQLite take its own copy, so the text may go away before the statement
  // is stepped. Bind indexes start at 1, while the column indexes of `RowReader` start at 0.
  bool bind(int index, std::string_view text) {
    return sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                             SQLITE_TRANSIENT) == SQLITE_OK;
  }
  bool bind(int index, std::int64_t value) {
    return sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK;
  }
  bool bind_null(int index) { return sqlite3_bind_null(stmt_, index) == SQLITE_OK; }

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return sqlite3_step(stmt_); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_ERROR;
};

std::string_view storage_type_name(int type) {
  switch (type) {
    case SQLITE_NULL:
      return "Null";
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    default:
      return "Blob";
  }
}

// Reads one column of the current row as the wanted type.
class RowReader {
 public:
  explicit RowReader(sqlite3_stmt* stmt) : stmt_(stmt) {}

  // A declared column type does not stop SQLite from storing another type, and
  // `sqlite3_column_int64` would silently convert it, turning text such as "abc" into 0. Checking
  // the stored type first reports such a row instead.
  tl::expected<std::int64_t, std::string> integer(int index) {
    if (sqlite3_column_type(stmt_, index) != SQLITE_INTEGER)
      return tl::unexpected(type_error(index));
    return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, index));
  }
  tl::expected<std::optional<std::int64_t>, std::string> optional_integer(int index) {
    if (sqlite3_column_type(stmt_, index) == SQLITE_NULL) return std::optional<std::int64_t>();
    auto v = integer(index);
    if (!v) return tl::unexpected(v.error());
    return std::optional<std::int64_t>(*v);
  }
  tl::expected<std::string, std::string> text(int index) {
    if (sqlite3_column_type(stmt_, index) != SQLITE_TEXT) return tl::unexpected(type_error(index));
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    // The byte count is asked for after the text pointer, so that it describes the UTF-8 form just
    // fetched. It also keeps text that contains null bytes whole.
    const int n = sqlite3_column_bytes(stmt_, index);
    // A row written by another program may hold bytes that are not UTF-8.
    return lossy_utf8(std::string_view(p ? p : "", p ? static_cast<std::size_t>(n) : 0));
  }
  tl::expected<std::optional<std::string>, std::string> optional_text(int index) {
    if (sqlite3_column_type(stmt_, index) == SQLITE_NULL) return std::optional<std::string>();
    auto v = text(index);
    if (!v) return tl::unexpected(v.error());
    return std::optional<std::string>(std::move(*v));
  }

 private:
  // Text stored in the third column gives "Invalid column type Text at index: 2, name: app_id".
  std::string type_error(int index) {
    const char* name = sqlite3_column_name(stmt_, index);
    return "Invalid column type " +
           std::string(storage_type_name(sqlite3_column_type(stmt_, index))) +
           " at index: " + std::to_string(index) + ", name: " + std::string(name ? name : "");
  }
  sqlite3_stmt* stmt_;
};

// Evaluates the expression once and, on an error, returns it from the enclosing function. The loop
// that runs once makes the macro behave as a single statement.
#define IVRA_TRY_COLUMN(target, expr)           \
  do {                                          \
    auto _v = (expr);                           \
    if (!_v) return tl::unexpected(_v.error()); \
    target = std::move(*_v);                    \
  } while (0)

// The first unreadable column fails the whole row, and `query_operations` then fails the whole
// query rather than leaving the row out.
tl::expected<OperationRecord, std::string> operation_from_row(sqlite3_stmt* stmt) {
  RowReader row(stmt);
  OperationRecord r;
  IVRA_TRY_COLUMN(r.id, row.integer(0));
  std::string action;
  IVRA_TRY_COLUMN(action, row.text(1));
  // Text other than "wake" counts as a sleep, in line with the `action <> 'wake'` test in the SQL.
  r.action = action == "wake" ? Action::wake : Action::sleep;
  std::int64_t app_id = 0;
  IVRA_TRY_COLUMN(app_id, row.integer(2));
  // The column holds 64-bit integers, so a value outside the unsigned 32-bit range is refused
  // here; the cast below would otherwise wrap 4294967296 to 0, the id of another app.
  if (app_id < 0 || app_id > 4'294'967'295LL) {
    return tl::unexpected("Integer " + std::to_string(app_id) + " out of range at index 2");
  }
  r.app_id = static_cast<std::uint32_t>(app_id);
  IVRA_TRY_COLUMN(r.name, row.text(3));
  IVRA_TRY_COLUMN(r.library, row.text(4));
  IVRA_TRY_COLUMN(r.install_dir, row.text(5));
  IVRA_TRY_COLUMN(r.archive_dir, row.text(6));
  std::int64_t size = 0;
  IVRA_TRY_COLUMN(size, row.integer(7));
  // Undoes the cast made on insertion: a size of 2^64 - 1 is stored as -1 and becomes 2^64 - 1
  // again.
  r.size_bytes = static_cast<std::uint64_t>(size);
  IVRA_TRY_COLUMN(r.started_at, row.integer(8));
  IVRA_TRY_COLUMN(r.finished_at, row.optional_integer(9));
  std::string status;
  IVRA_TRY_COLUMN(status, row.text(10));
  r.status = parse_status(status);
  IVRA_TRY_COLUMN(r.message, row.optional_text(11));
  return r;
}

#undef IVRA_TRY_COLUMN
#undef IVRA_STILL_ASLEEP

}  // namespace

std::string_view action_text(Action action) {
  return action == Action::wake ? "wake" : "sleep";
}

// These texts are stored in the database and compared in the SQL above, so changing one would
// orphan the rows already written. `parse_status` must accept the same set.
std::string_view status_text(OperationStatus status) {
  switch (status) {
    case OperationStatus::running:
      return "running";
    case OperationStatus::done:
      return "done";
    case OperationStatus::failed:
      return "failed";
    case OperationStatus::recovered:
      return "recovered";
    case OperationStatus::rolled_back:
      return "rolled_back";
  }
  return "failed";
}

// Unknown text reads as `failed`, so a status this code does not know is never taken for a
// completed or a running operation.
OperationStatus parse_status(std::string_view text) {
  if (text == "running") return OperationStatus::running;
  if (text == "done") return OperationStatus::done;
  if (text == "recovered") return OperationStatus::recovered;
  if (text == "rolled_back") return OperationStatus::rolled_back;
  return OperationStatus::failed;
}

json::Json write_operation_record(const OperationRecord& r) {
  json::Json o = json::Json::object();
  o["id"] = r.id;
  o["action"] = std::string(action_text(r.action));
  o["app_id"] = r.app_id;
  o["name"] = r.name;
  o["library"] = r.library;
  o["install_dir"] = r.install_dir;
  o["archive_dir"] = r.archive_dir;
  o["size_bytes"] = r.size_bytes;
  o["started_at"] = r.started_at;
  // An absent value is written as null instead of being left out, so the key is present in every
  // record.
  o["finished_at"] = r.finished_at ? json::Json(*r.finished_at) : json::Json(nullptr);
  o["status"] = std::string(status_text(r.status));
  o["message"] = r.message ? json::Json(*r.message) : json::Json(nullptr);
  return o;
}

// Fractions are dropped, so 1,999,999,999 nanoseconds give 1; a time before 1970 gives 0.
std::int64_t unix_seconds(std::int64_t unix_nanos) {
  return unix_nanos < 0 ? 0 : unix_nanos / 1'000'000'000;
}

Result<JournalConnection> JournalConnection::open(const Path& file,
                                                  std::function<std::int64_t()> now_seconds) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path_to_utf8(file).c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands out a connection even when opening fails. Its error text has to be
    // copied before the close, and the close is still needed to release it; closing a null handle
    // does nothing.
    Message m = db ? db_error(db) : db_error_text(sqlite3_errstr(rc));
    sqlite3_close(db);
    return fail(std::move(m));
  }
  // The handle passes to the `State` here, and the returns below no longer close it themselves.
  JournalConnection connection(std::make_unique<State>(db, std::move(now_seconds)));
  // Set before the schema runs, so that ordinary locks are already waited for during the first
  // statement.
  if (sqlite3_busy_timeout(db, JOURNAL_BUSY_TIMEOUT_MS) != SQLITE_OK) return fail(db_error(db));
  // While another copy of the program closes the last other connection, it checkpoints and
  // removes the write-ahead log under locks that SQLite reports as busy at once, without the
  // busy handler; a copy starting just then waits that out as it waits for any other lock.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(JOURNAL_BUSY_TIMEOUT_MS);
  // The schema is tried at least once, since the deadline is looked at only after a failure.
  while (true) {
    char* error = nullptr;
    const int done = sqlite3_exec(db, SCHEMA_SQL, nullptr, nullptr, &error);
    if (done == SQLITE_OK) break;
    // Copied before `sqlite3_free` releases the buffer it may come from.
    std::string text = error ? error : sqlite3_errmsg(db);
    sqlite3_free(error);
    // The low byte of an extended code is its primary code: 261, a busy database under recovery,
    // gives 5, which is SQLITE_BUSY. Errors other than busy and locked will not pass with time and
    // are returned at once.
    const int primary = done & 0xFF;
    if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) ||
        std::chrono::steady_clock::now() >= deadline) {
      return fail(db_error_text(std::move(text)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return connection;
}

// Destroying the `unique_ptr` needs the complete `State` type, which is known here, so even the
// defaulted members are defined in this source file.
JournalConnection::JournalConnection(std::unique_ptr<State> state) : state_(std::move(state)) {}
JournalConnection::JournalConnection(JournalConnection&& other) noexcept = default;
JournalConnection& JournalConnection::operator=(JournalConnection&& other) noexcept = default;
JournalConnection::~JournalConnection() = default;

std::int64_t JournalConnection::now() const {
  return state_->now_seconds();
}

// The clock passed to the connection holds a reference to `platform`, which must therefore outlive
// the journal.
Result<std::shared_ptr<Journal>> open_journal(platform::Platform& platform) {
  auto dir = platform.app_data_dir();
  if (!dir) return fail(Message(Code::internal).with_io_error(dir.error()));
  if (auto made = platform.create_directories(*dir); !made) {
    return fail(Message(Code::history_unavailable).with_io_error(made.error()));
  }
  auto connection = JournalConnection::open(*dir / std::string(JOURNAL_FILE_NAME), [&platform] {
    return unix_seconds(platform.now_unix_nanos());
  });
  if (!connection) return fail(connection.error());
  // The count is ignored and a failed prune does not stop the journal from opening; the old rows
  // then stay until a later start.
  prune_old_operations(*connection);
  return std::make_shared<Journal>(std::move(*connection));
}

// The comparison is strict: with a cutoff of 1000, a finished row started at 999 may go and one
// started at 1000 stays.
Result<std::uint64_t> prune_operations(JournalConnection& connection, std::int64_t cutoff) {
  Statement s(sqlite_handle(connection), PRUNE_SQL);
  if (!s.prepared() || !s.bind(1, cutoff)) return fail(db_error(sqlite_handle(connection)));
  if (s.step() != SQLITE_DONE) return fail(db_error(sqlite_handle(connection)));
  // This counts the rows of the latest completed change on the connection, so it is read before
  // another statement can run.
  return static_cast<std::uint64_t>(sqlite3_changes(sqlite_handle(connection)));
}

// A failed prune and one that found nothing both answer 0, and neither is logged here.
std::uint64_t prune_old_operations(JournalConnection& connection) {
  auto pruned = prune_operations(connection, connection.now() - JOURNAL_RETENTION_SECONDS);
  if (!pruned || *pruned == 0) return 0;
  log::info(log::TARGET_LIB, "forgot " + std::to_string(*pruned) + " operations older than " +
                                 std::to_string(JOURNAL_RETENTION_DAYS) + " days");
  return *pruned;
}

// The returned id is the handle by which `update_operation_status` later closes the row.
Result<std::int64_t> insert_running_operation(JournalConnection& connection, Action action,
                                              std::uint32_t app_id, std::string_view name,
                                              std::string_view library,
                                              std::string_view install_dir,
                                              std::string_view archive_dir,
                                              std::uint64_t size_bytes) {
  const std::int64_t now = connection.now();
  sqlite3* db = sqlite_handle(connection);
  Statement s(db, INSERT_SQL);
  if (!s.prepared()) return fail(db_error(db));
  // The size is stored in the signed column as the same 64 bits; reading it back as unsigned
  // gives the value again.
  const bool bound = s.bind(1, action_text(action)) && s.bind(2, std::int64_t{app_id}) &&
                     s.bind(3, name) && s.bind(4, library) && s.bind(5, install_dir) &&
                     s.bind(6, archive_dir) && s.bind(7, static_cast<std::int64_t>(size_bytes)) &&
                     s.bind(8, now);
  if (!bound || s.step() != SQLITE_DONE) return fail(db_error(db));
  // The last row id belongs to the connection, not to the statement. The caller must keep the
  // connection to itself from the insert to this line, or it could get the id of another row.
  return static_cast<std::int64_t>(sqlite3_last_insert_rowid(db));
}

// The finish time is written together with the status, whatever the status is. An id that matches
// no row also counts as success, because an update that changes nothing still ends in SQLITE_DONE.
Status update_operation_status(JournalConnection& connection, std::int64_t id,
                               OperationStatus status, std::optional<std::string_view> message) {
  const std::int64_t now = connection.now();
  sqlite3* db = sqlite_handle(connection);
  Statement s(db, UPDATE_SQL);
  if (!s.prepared()) return fail(db_error(db));
  // Without a message the column is set to null, which also clears an earlier one.
  const bool bound = s.bind(1, status_text(status)) &&
                     (message ? s.bind(2, *message) : s.bind_null(2)) && s.bind(3, now) &&
                     s.bind(4, id);
  if (!bound || s.step() != SQLITE_DONE) return fail(db_error(db));
  return {};
}

// An empty optional means that there is no row with this id, while an error means that the
// question could not be answered. The id is the primary key, so one step is enough.
Result<std::optional<OperationStatus>> operation_status(JournalConnection& connection,
                                                        std::int64_t id) {
  sqlite3* db = sqlite_handle(connection);
  Statement s(db, STATUS_SQL);
  if (!s.prepared() || !s.bind(1, id)) return fail(db_error(db));
  const int rc = s.step();
  if (rc == SQLITE_DONE) return std::optional<OperationStatus>();
  if (rc != SQLITE_ROW) return fail(db_error(db));
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
  return std::optional<OperationStatus>(parse_status(text == nullptr ? "" : text));
}

// The clause comes from the fixed texts of `query_clause`, and only the limit is bound. An error
// partway discards the rows already read, so the caller gets a full answer or none.
Result<std::vector<OperationRecord>> query_operations(JournalConnection& connection,
                                                      OperationQuery query, std::uint32_t limit) {
  sqlite3* db = sqlite_handle(connection);
  const std::string sql =
      std::string(SELECT_SQL) + " " + std::string(query_clause(query)) + " LIMIT ?1";
  Statement s(db, sql);
  if (!s.prepared() || !s.bind(1, std::int64_t{limit})) return fail(db_error(db));
  std::vector<OperationRecord> rows;
  while (true) {
    const int rc = s.step();
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return fail(db_error(db));
    auto row = operation_from_row(s.get());
    if (!row) return fail(db_error_text(std::move(row.error())));
    rows.push_back(std::move(*row));
  }
  return rows;
}

// Records a sleep. The paths are turned into text before the lock is taken, and the lock is held
// through the insert so that the id read back is the right one.
Result<std::int64_t> journal_begin(Journal& journal, std::uint32_t app_id, std::string_view name,
                                   std::string_view install_dir, const Path& library,
                                   const Path& archive_dir, std::uint64_t size_bytes) {
  const std::string library_text = path_text(library);
  const std::string archive_text = path_text(archive_dir);
  auto connection = journal.lock();
  return insert_running_operation(*connection, Action::sleep, app_id, name, library_text,
                                  install_dir, archive_text, size_bytes);
}

// A null `failure` means success. Logging and formatting come before the lock, so other users of
// the journal wait only for the update.
void finish_operation(Journal& journal, std::int64_t id, const Message* failure) {
  std::optional<std::string> message;
  OperationStatus status = OperationStatus::done;
  if (failure == nullptr) {
    log::info(log::TARGET_LIB, "operation " + std::to_string(id) + " done");
  } else {
    log::warn(log::TARGET_LIB,
              "operation " + std::to_string(id) + " failed: " + message_display(*failure));
    status = OperationStatus::failed;
    // The row keeps the message as JSON, so its structure survives, while the log line above gets
    // the readable form.
    message = message_to_json_text(*failure);
  }
  auto connection = journal.lock();
  // A failed close leaves the row `running`; the next recovery settles it.
  (void)update_operation_status(*connection, id, status, message);
}

Result<std::vector<OperationRecord>> get_history(Journal& journal, std::uint32_t limit) {
  auto connection = journal.lock();
  return query_operations(*connection, OperationQuery::history, limit);
}

// The fixed limit bounds the answer; the rows most recently put to sleep come first, so the oldest
// would be cut off.
Result<std::vector<OperationRecord>> asleep_operations(Journal& journal) {
  auto connection = journal.lock();
  return query_operations(*connection, OperationQuery::asleep, ASLEEP_QUERY_LIMIT);
}

}  // namespace ivra
