// Rows of any storage types, as another program or an older schema may have left them, must
// map to a record or to `history_unavailable`, and every mapped record must write as JSON.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/journal/journal.hpp"
#include "core/journal/journal_db.hpp"

namespace {

// Hands out the fuzzer's bytes from front to back. Reading past the end is not an error: it yields
// zeros or shorter strings, so any input decodes to some set of rows.
struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  // Returns at most `n` bytes: asking for 8 with 3 left gives those 3, and callers must go by the
  // size of the result.
  std::string bytes(std::size_t n) {
    n = n < size ? n : size;
    std::string out(reinterpret_cast<const char*>(data), n);
    data += n;
    size -= n;
    return out;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ivra;
  auto connection = JournalConnection::open(":memory:", [] { return std::int64_t{0}; });
  if (!connection) std::abort();
  sqlite3* db = sqlite_handle(*connection);
  // A table without types or constraints holds whatever the input asks for.
  if (sqlite3_exec(db,
                   "DROP TABLE operations; CREATE TABLE operations (id, action, app_id, name,"
                   " library, install_dir, archive_dir, size_bytes, started_at, finished_at,"
                   " status, message);",
                   nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::abort();
  }
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO operations VALUES (?,?,?,?,?,?,?,?,?,?,?,?)", -1, &insert,
                     nullptr);
  Input in{data, size};
  int rows = 0;
  while (in.size > 0 && rows < 4) {
    for (int col = 1; col <= 12; ++col) {
      const std::uint8_t kind = in.byte();
      switch (kind % 5) {
        case 0:
          sqlite3_bind_null(insert, col);
          break;
        case 1: {
          std::int64_t v = 0;
          const std::string b = in.bytes(8);
          std::memcpy(&v, b.data(), b.size());
          sqlite3_bind_int64(insert, col, v);
          break;
        }
        case 2: {
          double v = 0;
          const std::string b = in.bytes(8);
          std::memcpy(&v, b.data(), b.size());
          sqlite3_bind_double(insert, col, v);
          break;
        }
        case 3: {
          const std::string t = in.bytes(in.byte() % 32);
          sqlite3_bind_text(insert, col, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
          break;
        }
        default: {
          const std::string b = in.bytes(in.byte() % 16);
          sqlite3_bind_blob(insert, col, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
          break;
        }
      }
    }
    sqlite3_step(insert);
    sqlite3_reset(insert);
    ++rows;
  }
  sqlite3_finalize(insert);

  // The history, and the games asleep before and after the prune that keeps their sleeps.
  for (const OperationQuery query : {OperationQuery::history, OperationQuery::asleep}) {
    auto records = query_operations(*connection, query, 10);
    if (records) {
      for (const auto& r : *records) (void)json::compact(write_operation_record(r));
    } else if (records.error().code() != Code::history_unavailable ||
               records.error().arg("detail") == nullptr) {
      std::abort();
    }
  }
  const auto asleep_before = query_operations(*connection, OperationQuery::asleep, 1000);
  (void)prune_operations(*connection, in.byte() % 2 == 0 ? 0 : INT64_MAX);
  const auto asleep_after = query_operations(*connection, OperationQuery::asleep, 1000);
  // However old, a sleep of a game still asleep outlives the prune.
  if (asleep_before && asleep_after) {
    for (const auto& r : *asleep_before) {
      if (std::find(asleep_after->begin(), asleep_after->end(), r) == asleep_after->end()) {
        std::abort();
      }
    }
  }
  return 0;
}
