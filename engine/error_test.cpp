/*
 * Checks the error helpers by what they produce: display text, the escaped detail, the SQLite and
 * PostgreSQL detail forms, how a diagnosis is replaced, and how a kind travels with an error. Each
 * test builds errors with the error:: factory functions and compares display(), detail() or kind()
 * with literal text, so any change to wording or escaping shows up here. Table tests loop under
 * SCOPED_TRACE, so a failing row names its code or case.
 */
#include "engine/error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvex {
namespace {

// error::message and error::hide give no detail, so display() is the message alone. A detail adds
// ": " and the detail, and fmt formatting goes through display() as well.
TEST(ErrorDisplay, MessageAloneOrWithDetail) {
  EXPECT_EQ(error::message("Query was cancelled").display(), "Query was cancelled");
  EXPECT_FALSE(error::message("Query was cancelled").detail().has_value());
  EXPECT_EQ(error::hide("Could not parse the URL").display(), "Could not parse the URL");
  EXPECT_EQ(error::detail("Could not open", "x.db").display(), "Could not open: x.db");
  EXPECT_EQ(fmt::format("{}", error::detail("A", "b")), "A: b");
}

TEST(ErrorDisplay, DetailIsEscapedSoTheTextStaysOnOneLine) {
  const Error e = error::detail("Failed", "line one\nsaid \"no\"\t\xE2\x80\x8B");
  EXPECT_EQ(e.detail()->as_str(), "line one\\nsaid \\\"no\\\"\\t\\u{200b}");
  EXPECT_EQ(e.display(), "Failed: line one\\nsaid \\\"no\\\"\\t\\u{200b}");
  EXPECT_EQ(error::identifier("Could not restore", "acc\x1b").detail()->as_str(), "acc\\u{1b}");
}

// The cause text comes first and each further cause follows after ": ", in order. An empty chain
// leaves the cause alone. The joined detail is escaped as one string, so quotes and line breaks
// inside causes are escaped but the ": " separators are not.
TEST(ErrorStatement, CausesJoinedOutermostFirstAndEscapedAsAWhole) {
  EXPECT_EQ(error::statement("Query failed", {"A", {"B", "C"}}).display(), "Query failed: A: B: C");
  EXPECT_EQ(error::statement("Query failed", {"only", {}}).detail()->as_str(), "only");
  EXPECT_EQ(error::statement("Query failed", {"near \"x\"", {"line\nbreak"}}).detail()->as_str(),
            "near \\\"x\\\": line\\nbreak");
}

// Covers every primary result code and a sample of extended ones. An extended code keeps its
// primary code in its low 8 bits, so 5 | (2 << 8) = 517 still maps to DatabaseBusy. Codes without
// a name of their own map to Unknown.
TEST(ErrorSqlite, EveryPrimaryCodeName) {
  struct Case {
    int code;
    const char* name;
  };
  const std::vector<Case> cases = {
      {1, "Unknown"},                           // SQLITE_ERROR
      {2, "InternalMalfunction"},               // SQLITE_INTERNAL
      {3, "PermissionDenied"},                  // SQLITE_PERM
      {4, "OperationAborted"},                  // SQLITE_ABORT
      {5, "DatabaseBusy"},                      // SQLITE_BUSY
      {6, "DatabaseLocked"},                    // SQLITE_LOCKED
      {7, "OutOfMemory"},                       // SQLITE_NOMEM
      {8, "ReadOnly"},                          // SQLITE_READONLY
      {9, "OperationInterrupted"},              // SQLITE_INTERRUPT
      {10, "SystemIoFailure"},                  // SQLITE_IOERR
      {11, "DatabaseCorrupt"},                  // SQLITE_CORRUPT
      {12, "NotFound"},                         // SQLITE_NOTFOUND
      {13, "DiskFull"},                         // SQLITE_FULL
      {14, "CannotOpen"},                       // SQLITE_CANTOPEN
      {15, "FileLockingProtocolFailed"},        // SQLITE_PROTOCOL
      {16, "Unknown"},                          // SQLITE_EMPTY
      {17, "SchemaChanged"},                    // SQLITE_SCHEMA
      {18, "TooBig"},                           // SQLITE_TOOBIG
      {19, "ConstraintViolation"},              // SQLITE_CONSTRAINT
      {20, "TypeMismatch"},                     // SQLITE_MISMATCH
      {21, "ApiMisuse"},                        // SQLITE_MISUSE
      {22, "NoLargeFileSupport"},               // SQLITE_NOLFS
      {23, "AuthorizationForStatementDenied"},  // SQLITE_AUTH
      {24, "Unknown"},                          // SQLITE_FORMAT
      {25, "ParameterOutOfRange"},              // SQLITE_RANGE
      {26, "NotADatabase"},                     // SQLITE_NOTADB
      {27, "Unknown"},                          // SQLITE_NOTICE
      {28, "Unknown"},                          // SQLITE_WARNING
      {0, "Unknown"},                           // SQLITE_OK
      {100, "Unknown"},                         // SQLITE_ROW
      {101, "Unknown"},                         // SQLITE_DONE
      // Extended codes name their primary code.
      {5 | (2 << 8), "DatabaseBusy"},          // SQLITE_BUSY_SNAPSHOT
      {5 | (3 << 8), "DatabaseBusy"},          // SQLITE_BUSY_TIMEOUT
      {6 | (1 << 8), "DatabaseLocked"},        // SQLITE_LOCKED_SHAREDCACHE
      {19 | (8 << 8), "ConstraintViolation"},  // SQLITE_CONSTRAINT_UNIQUE
      {19 | (6 << 8), "ConstraintViolation"},  // SQLITE_CONSTRAINT_PRIMARYKEY
      {10 | (12 << 8), "SystemIoFailure"},     // SQLITE_IOERR_NOMEM
      {8 | (1 << 8), "ReadOnly"},              // SQLITE_READONLY_RECOVERY
      {14 | (1 << 8), "CannotOpen"},           // SQLITE_CANTOPEN_NOTEMPDIR
      {11 | (1 << 8), "DatabaseCorrupt"},      // SQLITE_CORRUPT_VTAB
      {4 | (2 << 8), "OperationAborted"},      // SQLITE_ABORT_ROLLBACK
      {1 | (1 << 8), "Unknown"},               // SQLITE_ERROR_MISSING_COLLSEQ
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(error::sqlite_code_name(c.code), c.name);
    // Each row also checks that error::sqlite puts the name after "SQLite code " in the detail.
    const Error e = error::sqlite("Could not read", SqliteFailure{c.code});
    EXPECT_EQ(e.display(), std::string("Could not read: SQLite code ") + c.name);
  }
}

TEST(ErrorSqlite, BusyFailureAndProgramSideFailure) {
  EXPECT_EQ(error::sqlite("Could not read the saved column widths", SqliteFailure{5}).display(),
            "Could not read the saved column widths: SQLite code DatabaseBusy");
  // An absent extended code marks a failure on the program's side, which gives no detail at all.
  const Error own = error::sqlite("Could not read the saved column widths", SqliteFailure{});
  EXPECT_EQ(own.display(), "Could not read the saved column widths");
  EXPECT_FALSE(own.detail().has_value());
}

// Only the SQLSTATE reaches the text; the server's message, hint and position never show. A
// missing or empty code leaves the message alone, and an odd code is still escaped, so its line
// feed shows as \n.
TEST(ErrorPostgres, SqlstateOrMessageAlone) {
  struct Case {
    const char* name;
    PostgresFailure failure;
    const char* display;
  };
  const std::vector<Case> cases = {
      {"cancelled statement",
       {"57014", "canceling statement", std::nullopt, std::nullopt},
       "Query failed: SQLSTATE 57014"},
      {"syntax error with fields",
       {"42601", "syntax error", "a hint", 8u},
       "Query failed: SQLSTATE 42601"},
      {"connection failure",
       {std::nullopt, "could not connect", std::nullopt, std::nullopt},
       "Query failed"},
      {"empty code", {"", "", std::nullopt, std::nullopt}, "Query failed"},
      {"odd code escaped",
       {"4\n601", "", std::nullopt, std::nullopt},
       "Query failed: SQLSTATE 4\\n601"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error::postgres("Query failed", c.failure).display(), c.display);
  }
}

TEST(ErrorDiagnosis, WithDiagnosisReplacesOrRemovesWithoutChangingTheText) {
  const Diagnosis first{problem::Other{}, std::nullopt, escape::visible("first"), std::nullopt};
  const Diagnosis second{problem::UnknownTable{escape::text("t")}, SqlPosition{1, 2, 1, 1},
                         escape::visible("second"), std::nullopt};
  Error e = error::statement("Query failed", {"no such table: t", {}}).with_diagnosis(first);
  const std::string text = e.display();
  ASSERT_TRUE(e.diagnosis().has_value());
  EXPECT_EQ(*e.diagnosis(), first);
  // with_diagnosis only takes an rvalue, so the error is moved in and the result is assigned back.
  // The display text captured before must not change.
  e = std::move(e).with_diagnosis(second);
  EXPECT_EQ(*e.diagnosis(), second);
  EXPECT_EQ(e.display(), text);
  // Passing no diagnosis removes the old one instead of keeping it.
  e = std::move(e).with_diagnosis(std::nullopt);
  EXPECT_FALSE(e.diagnosis().has_value());
  EXPECT_EQ(e.display(), text);
}

// A kind is what callers tell failures apart by; it goes with the error
// through a new diagnosis, and two errors that say the same are equal
// whatever their kinds.
TEST(ErrorKind, KeptThroughADiagnosisAndNoPartOfEquality) {
  EXPECT_EQ(error::message("A").kind(), Error::Kind::Other);
  const Error refusal = error::environment_refusal("A");
  EXPECT_EQ(refusal.kind(), Error::Kind::EnvironmentRefusal);
  EXPECT_EQ(refusal.display(), "A");
  // The copy is needed because with_diagnosis only takes an rvalue. The kind must survive the new
  // diagnosis.
  EXPECT_EQ(Error(refusal).with_diagnosis(std::nullopt).kind(), Error::Kind::EnvironmentRefusal);
  EXPECT_EQ(error::detail("A", "b").with_kind(Error::Kind::KeyringValueNotText).kind(),
            Error::Kind::KeyringValueNotText);
  // Equality ignores the kind: a refusal equals a plain error with the same message, while a
  // different message makes them unequal.
  EXPECT_EQ(refusal, error::message("A"));
  EXPECT_NE(refusal, error::environment_refusal("B"));
}

}  // namespace
}  // namespace tarvex
