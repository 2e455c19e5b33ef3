// RAII owners for SQLite handles. A handle belongs to one thread at a time.
#pragma once

#include <sqlite3.h>

#include <memory>

// The header of the SQLite the build carries (cmake/sqlite.cmake), never the
// system's: they would disagree on the library that is linked.
static_assert(SQLITE_VERSION_NUMBER == 3051003, "sqlite3.h is not the carried SQLite 3.51.3");

namespace tarvex::sqlite {

struct CloseConnection {
  void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }
};

using Connection = std::unique_ptr<sqlite3, CloseConnection>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

}  // namespace tarvex::sqlite
