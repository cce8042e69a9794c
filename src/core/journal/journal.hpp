// The operations journal: one SQLite database, journal.db, with one table `operations`. Every
// sleep and wake is written here before it changes a file and closed when it ends; the recovery
// reads the rows still `running`, the activity screen reads the history.
//
// One connection serves the process. `Journal` keeps it behind a mutex; every user holds the
// lock for one statement, or one query with its row mapping, and never across file work. The
// functions that take a `JournalConnection&` expect the caller to hold the lock (or to own the
// connection before it is shared); the ones that take a `Journal&` lock it themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/message.hpp"
#include "platform/platform.hpp"

namespace ivra {

enum class Action { sleep, wake };

enum class OperationStatus { running, done, failed, recovered, rolled_back };

std::string_view action_text(Action action);
std::string_view status_text(OperationStatus status);
// "running", "done", "recovered" and "rolled_back" give those values; any other text `failed`.
OperationStatus parse_status(std::string_view text);

// One row of `operations`, as the core reads it and as the history returns it.
struct OperationRecord {
  std::int64_t id = 0;
  Action action = Action::sleep;
  std::uint32_t app_id = 0;
  std::string name;
  std::string library;
  std::string install_dir;
  std::string archive_dir;
  std::uint64_t size_bytes = 0;
  std::int64_t started_at = 0;
  std::optional<std::int64_t> finished_at;
  OperationStatus status = OperationStatus::running;
  std::optional<std::string> message;  // the stored JSON text of a Message, not parsed
  bool operator==(const OperationRecord&) const = default;
};

// The JSON object of the history, members in column order.
json::Json write_operation_record(const OperationRecord& record);

inline constexpr std::string_view JOURNAL_FILE_NAME = "journal.db";
inline constexpr int JOURNAL_BUSY_TIMEOUT_MS = 5000;
inline constexpr std::int64_t JOURNAL_RETENTION_DAYS = 90;
inline constexpr std::int64_t JOURNAL_RETENTION_SECONDS = JOURNAL_RETENTION_DAYS * 86'400;

// What `query_operations` selects, and in which order.
enum class OperationQuery {
  history,  // every row, newest first
  running,  // the rows still `running`, oldest first: what the recovery settles
  // the completed sleeps (done or recovered) that no later completed wake or sleep of the same
  // app ended, the latest close first: the games asleep, as the journal knows them
  asleep,
};
inline constexpr std::uint32_t RECOVERY_QUERY_LIMIT = 1000;
inline constexpr std::uint32_t ASLEEP_QUERY_LIMIT = 100'000;

// Unix seconds of a system-clock reading in nanoseconds, truncated; 0 before 1970.
std::int64_t unix_seconds(std::int64_t unix_nanos);

// The SQLite connection to journal.db. Not thread-safe by itself: see `Journal`.
class JournalConnection {
 public:
  // Opens (read-write, created when missing), sets the busy timeout and runs the schema batch:
  // WAL, synchronous FULL, CREATE TABLE IF NOT EXISTS operations. `now_seconds` is the clock of
  // the rows' times. Failure: `history_unavailable` {detail}.
  static Result<JournalConnection> open(const Path& file,
                                        std::function<std::int64_t()> now_seconds);

  JournalConnection(JournalConnection&& other) noexcept;
  JournalConnection& operator=(JournalConnection&& other) noexcept;
  JournalConnection(const JournalConnection&) = delete;
  JournalConnection& operator=(const JournalConnection&) = delete;
  ~JournalConnection();

  // The clock of the rows' times, in Unix seconds.
  std::int64_t now() const;

  // The database handle and the clock; complete only inside the journal (journal_db.hpp).
  struct State;
  State& state() { return *state_; }

 private:
  explicit JournalConnection(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The shared state `Journal`: the connection behind a mutex.
class Journal {
 public:
  explicit Journal(JournalConnection connection) : connection_(std::move(connection)) {}
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // The connection, locked for as long as the guard lives.
  class Guard {
   public:
    JournalConnection& operator*() const { return connection_; }
    JournalConnection* operator->() const { return &connection_; }

   private:
    friend class Journal;
    Guard(std::mutex& mutex, JournalConnection& connection)
        : lock_(mutex), connection_(connection) {}
    std::unique_lock<std::mutex> lock_;
    JournalConnection& connection_;
  };

  Guard lock() { return Guard(mutex_, connection_); }

 private:
  std::mutex mutex_;
  JournalConnection connection_;
};

// The start-up opening: resolves the application-data folder (failure: `internal` {detail}),
// creates it (failure: `history_unavailable` {detail}), opens journal.db with its schema, and
// prunes closed rows older than 90 days, logging "forgot {} operations older than {} days" when
// rows went (a failed prune is ignored). The result is ready to be shared.
Result<std::shared_ptr<Journal>> open_journal(platform::Platform& platform);

// Deletes the rows that are not `running` and started before `cutoff` (Unix seconds), but
// keeps the sleep of every game still asleep (`OperationQuery::asleep`), so that a game asleep
// on a drive that is not connected stays known however long it sleeps. Gives the number of
// rows deleted.
Result<std::uint64_t> prune_operations(JournalConnection& connection, std::int64_t cutoff);
// The prune of the start-up: cutoff now minus 90 days, the log line when rows went, failures
// ignored. Gives the number of rows deleted (0 on failure).
std::uint64_t prune_old_operations(JournalConnection& connection);

// Inserts a `running` row started now; gives its id. Failure: `history_unavailable` {detail}.
Result<std::int64_t> insert_running_operation(JournalConnection& connection, Action action,
                                              std::uint32_t app_id, std::string_view name,
                                              std::string_view library,
                                              std::string_view install_dir,
                                              std::string_view archive_dir,
                                              std::uint64_t size_bytes);

// Closes a row: the status, the message text (or NULL) and `finished_at` = now. An id that
// matches no row changes nothing and is no error. Failure: `history_unavailable` {detail}.
Status update_operation_status(JournalConnection& connection, std::int64_t id,
                               OperationStatus status, std::optional<std::string_view> message);

// The status of one row as it is now; nothing when no row has that id. Failure:
// `history_unavailable` {detail}.
Result<std::optional<OperationStatus>> operation_status(JournalConnection& connection,
                                                        std::int64_t id);

// The rows that `query` selects, at most `limit`, in its order. The first row that cannot be
// read fails the whole query with `history_unavailable` {detail}.
Result<std::vector<OperationRecord>> query_operations(JournalConnection& connection,
                                                      OperationQuery query, std::uint32_t limit);

// Sleep's opening row: locks the journal and inserts a `running` sleep with the display texts
// of the two paths. Gives the row id.
Result<std::int64_t> journal_begin(Journal& journal, std::uint32_t app_id, std::string_view name,
                                   std::string_view install_dir, const Path& library,
                                   const Path& archive_dir, std::uint64_t size_bytes);

// Closes the row of a sleep or wake whose worker has ended: logs "operation {} done" or
// "operation {} failed: {}", then stores `done`, or `failed` with the Message's JSON text.
// Never fails: a failed update leaves the row `running` for the next recovery.
void finish_operation(Journal& journal, std::int64_t id, const Message* failure);
template <class T>
void finish_operation(Journal& journal, std::int64_t id, const tl::expected<T, Message>& result) {
  finish_operation(journal, id, result ? nullptr : &result.error());
}

// The history: the newest `limit` rows, newest first.
Result<std::vector<OperationRecord>> get_history(Journal& journal, std::uint32_t limit);

// The sleeps of the games asleep as the journal knows them (`OperationQuery::asleep`).
Result<std::vector<OperationRecord>> asleep_operations(Journal& journal);

}  // namespace ivra
