// The SQLite connection behind a `JournalConnection`. Only the journal itself and its own
// tests and fuzzer include this, to examine or spoil the database as another program would;
// every other module goes through journal.hpp.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <utility>

#include "core/journal/journal.hpp"

namespace ivra {

struct JournalConnection::State {
  State(sqlite3* handle, std::function<std::int64_t()> now)
      : db(handle), now_seconds(std::move(now)) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() { sqlite3_close(db); }

  sqlite3* db;
  std::function<std::int64_t()> now_seconds;
};

inline sqlite3* sqlite_handle(JournalConnection& connection) {
  return connection.state().db;
}

}  // namespace ivra
