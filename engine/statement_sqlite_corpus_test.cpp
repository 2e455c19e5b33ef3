// Differential test: on a corpus of SQLite statements, our parser accepts
// exactly the statements SQLite's own sqlite3_prepare_v2 accepts (against a
// small schema that every statement of the corpus refers to, so that only
// syntax decides), and the read-only check passes every accepted one. The
// parser follows the release the programs carry; records of forms newer than
// the linked library say since when (see linked_verdict).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/statement.h"
#include "engine/statement_corpus_test_support.h"
#include "sql/parser.h"
#include "util/sqlite.h"

namespace tarvex {
namespace {

sqlite::Connection open_schema() {
  sqlite3* raw = nullptr;
  sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  sqlite::Connection db(raw);
  std::ifstream in(test::testdata("sqlite_schema.sql"));
  const std::string schema((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  char* message = nullptr;
  if (schema.empty() ||
      sqlite3_exec(db.get(), schema.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    ADD_FAILURE() << "schema: " << (message ? message : "?");
    sqlite3_free(message);
  }
  // REGEXP needs a function of that name, and a join keyword as a function
  // name needs one too; the shape is all that matters.
  for (const char* name : {"regexp", "left"}) {
    sqlite3_create_function(
        db.get(), name, 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
        [](sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_int(ctx, 0); }, nullptr,
        nullptr);
  }
  return db;
}

// SQLite accepts the text as one statement (with nothing but blanks,
// comments and semicolons after it).
bool sqlite_accepts(sqlite3* db, const std::string& sql, std::string& why) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, &tail);
  sqlite::Statement stmt(raw);
  if (rc != SQLITE_OK) {
    why = sqlite3_errmsg(db);
    return false;
  }
  if (!stmt) {
    why = "no statement";
    return false;
  }
  sqlite3_stmt* rest = nullptr;
  const int rc2 = sqlite3_prepare_v2(db, tail, -1, &rest, nullptr);
  sqlite::Statement second(rest);
  if (rc2 != SQLITE_OK || second) {
    why = "more than one statement";
    return false;
  }
  return true;
}

// A record's verdict is that of the release the parser follows. One whose
// text opens with "-- since 3.X.Y" has that verdict from release 3.X.Y on;
// the linked library, when older, gives the other.
bool linked_verdict(const test::CorpusRecord& r) {
  constexpr std::string_view kSince = "-- since 3.";
  if (!r.sql.starts_with(kSince)) return r.accept;
  int minor = 0;
  int patch = 0;
  std::sscanf(r.sql.c_str() + kSince.size(), "%d.%d", &minor, &patch);
  return sqlite3_libversion_number() >= 3000000 + minor * 1000 + patch ? r.accept : !r.accept;
}

TEST(StatementSqliteCorpus, OurParserAcceptsExactlyWhatSqliteAccepts) {
  const auto records = test::read_corpus(test::testdata("sqlite_statements.sql"));
  ASSERT_GE(records.size(), 300u);
  auto db = open_schema();
  int accepted = 0;
  for (const auto& r : records) {
    SCOPED_TRACE(::testing::Message() << "sqlite_statements.sql:" << r.line << "\n" << r.sql);
    std::string why;
    const bool theirs = sqlite_accepts(db.get(), r.sql, why);
    EXPECT_EQ(theirs, linked_verdict(r))
        << "line " << r.line << ": the corpus says " << (r.accept ? "accept" : "refuse")
        << " (from its release on), SQLite " << sqlite3_libversion() << ": " << why;
    auto ours = sql::parse(r.sql, sql::Dialect::Sqlite);
    const bool ours_accepts = ours && ours->statements().size() == 1;
    EXPECT_EQ(ours_accepts, r.accept)
        << "line " << r.line << ": ours " << (ours ? "accepts" : ours.error().text()) << ", SQLite "
        << (theirs ? "accepts" : why);
    if (r.accept) {
      ++accepted;
      auto checked = statement::parse_read_only(r.sql, SqlDialect::Sqlite, false);
      EXPECT_TRUE(checked.has_value()) << (checked ? "" : checked.error().display());
    }
  }
  EXPECT_GE(accepted, 300);
}

}  // namespace
}  // namespace tarvex
