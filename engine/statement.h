// The read-only statement check: a SQL text is accepted only as exactly one
// read-only statement of its dialect (and, for callers that may only count
// rows, only as a row count), and the accepted statement's kind is named.
// The check's parse is kept with its result (Checked), so that the run that
// checked a text also takes its kind, shape and edits from that one parse.
// Stateless functions; a Checked is an immutable value that any thread may
// read.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>

#include "engine/cancel.h"
#include "engine/dialect.h"
#include "engine/error.h"

namespace tarvex::sql {
class Tree;
struct Statement;
struct ParseError;
class Interrupt;
}  // namespace tarvex::sql

namespace tarvex::statement {

// When a check must give up: the run's cancel handle and its deadline. The
// check asks every few thousand tokens; a check that gives up fails as a
// stopped statement does ("Query was cancelled", "Query exceeded its time
// limit").
struct Stop {
  QueryCancel cancel;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();

  // Never stops: nobody cancels, no deadline.
  static Stop never() { return Stop{}; }
  // The cancel handle, and a deadline `timeout` from now.
  static Stop within(const QueryCancel& cancel, std::chrono::steady_clock::duration timeout) {
    return Stop{cancel, std::chrono::steady_clock::now() + timeout};
  }
  bool due() const { return cancel.is_cancelled() || std::chrono::steady_clock::now() >= deadline; }
};

// A text the check accepted, with its syntax tree. Copies share the tree.
class Checked {
 public:
  StatementKind kind() const { return kind_; }
  SqlDialect dialect() const { return dialect_; }
  // The checked text (a copy kept with the tree).
  std::string_view sql() const;
  // Whether the check was made for a caller that may only count rows.
  bool counts_only() const { return counts_only_; }

  // For the engine's other users of the tree (edits, table queries).
  const sql::Tree& tree() const { return *tree_; }
  const sql::Statement& statement() const { return *statement_; }

 private:
  friend std::expected<Checked, Error> check(std::string_view, SqlDialect, bool, const Stop&);
  std::shared_ptr<const sql::Tree> tree_;
  const sql::Statement* statement_ = nullptr;
  StatementKind kind_ = StatementKind::Query;
  SqlDialect dialect_ = SqlDialect::Sqlite;
  bool counts_only_ = false;
};

// A text the parser refused; its explanation goes in the detail.
inline constexpr std::string_view kNotParsed = "Could not parse the SQL statement";

// Checks `sql`: the accepted statement with its tree, or the refusal. Nothing
// is opened or sent; callers run this before touching a database, with the
// stop of the run it belongs to.
std::expected<Checked, Error> check(std::string_view sql, SqlDialect dialect, bool counts_only,
                                    const Stop& stop);

// The syntax tree of `sql` in `dialect`, shared by every step of the engine
// that reads the text (the check, the shape, the edits, the table it opens):
// the last few trees parsed, up to a bound on their memory, are kept for any
// thread, so a text is parsed once for the run that checks it, shapes it and
// edits it. Failures are not kept. `interrupt` as for sql::parse.
std::expected<std::shared_ptr<const sql::Tree>, sql::ParseError> tree_of(
    std::string_view sql, SqlDialect dialect, const sql::Interrupt* interrupt = nullptr);

// How many times tree_of has parsed a text, in this process (for tests and
// benchmarks that count parses).
std::uint64_t parses();
// Drops every kept tree (for benchmarks that time a parse).
void forget_trees();

// check() without a stop, for the kind alone.
std::expected<StatementKind, Error> parse_read_only(std::string_view sql, SqlDialect dialect,
                                                    bool counts_only);

}  // namespace tarvex::statement
