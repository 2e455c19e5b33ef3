// The small vocabulary every user of the engine shares: which SQL dialect a
// database speaks, what a caller may run, and what kind of statement was
// accepted. Kept apart so that naming them pulls in nothing else.
#pragma once

#include <cstdint>

namespace tarvex {

enum class SqlDialect : std::uint8_t { Sqlite, Postgres };

enum class Allowed : std::uint8_t { All, CountsOnly };

enum class StatementKind : std::uint8_t {
  Query,
  SqliteQueryPlan,
  PostgresExplain,
  SqliteExplain,
  ShowSetting,
  ShowAll,
};

}  // namespace tarvex
