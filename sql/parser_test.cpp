/*
 * Exercises the SQL parser through parse(text, dialect, optional interrupt), which yields either a
 * Tree or a ParseError; each test feeds it texts and checks one or the other. Failures are checked
 * for their kind, their expected and found words, their zero-based byte offsets, and their
 * one-based line and column. Successes are checked for the nodes, spans and feature bits the tree
 * holds, and for what a Visitor passed to walk reaches. Depth limits are found by bisection, and
 * their stack cost is measured on a thread whose painted stack is scanned afterwards. Other texts
 * sit on the edges of the parser's token batches and chunks, or put tens of thousands of tokens
 * between a token and its use.
 */
#include "sql/parser.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>

#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sql/walk.h"

namespace tarvex::sql {
namespace {

// Assumes the tree's first statement is a query whose body is a single SELECT. statements()[0] is
// indexed with no size check, so a tree without statements must not reach here.
const Select& only_select(const Tree& tree) {
  const Query* q = tree.statements()[0]->as<QueryStatement>().query;
  return q->body->as<Select>();
}

// Each message has the form 'Expected: X, found: Y at Line: L, Column: C', with L and C counted
// from one and C in characters. For 'SELECT * FORM t', FORM starts at byte 9, so it is at column
// 10. For 'SELECT 1 = 1 = 1', the second '=' follows 13 characters, so it is at column 14.
TEST(Parser, ErrorTextsNameTheTokenAndItsPlace) {
  struct Case {
    const char* sql;
    Dialect dialect;
    const char* text;
  };
  const Case cases[] = {
      {"SELECT * FORM t", Dialect::Sqlite,
       "Expected: end of statement, found: FORM at Line: 1, Column: 10"},
      {"SELECT 1 +", Dialect::Postgres,
       "Expected: an expression, found: EOF at Line: 1, Column: 11"},
      {"SELECT 1\nFROM", Dialect::Postgres,
       "Expected: a table name, found: EOF at Line: 2, Column: 5"},
      // The end of the text is placed just after its last token.
      {"SELECT 'é', ", Dialect::Sqlite,
       "Expected: an expression, found: EOF at Line: 1, Column: 12"},
      {"SELECT 1 +\n\n  \n", Dialect::Postgres,
       "Expected: an expression, found: EOF at Line: 1, Column: 11"},
      {"SELECT 1 + -- more to come\n\n", Dialect::Postgres,
       "Expected: an expression, found: EOF at Line: 1, Column: 11"},
      // ... also when that token runs over lines.
      {"SELECT CAST(1 AS \"my\ntype\"  ", Dialect::Postgres,
       "Expected: ), found: EOF at Line: 2, Column: 6"},
      {"SELECT 'a' ||\n'b\ncd' ||", Dialect::Postgres,
       "Expected: an expression, found: EOF at Line: 3, Column: 7"},
      {"SELECT 1 = 1 = 1", Dialect::Postgres,
       "Expected: an operator of another precedence, found: = at Line: 1, Column: 14"},
      {"SELECT 1 LIMIT 1, 2", Dialect::Postgres,
       "Expected: OFFSET instead of LIMIT #,#, found: , at Line: 1, Column: 17"},
  };
  // SCOPED_TRACE names the text in any failure below; ASSERT_FALSE stops before error() would be
  // read from a value that holds a tree.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto t = parse(c.sql, c.dialect);
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().kind, ParseError::Kind::Parser);
    EXPECT_EQ(t.error().text(), c.text);
  }
  // A string left open fails in the tokenizer, not the parser, and its place is the opening quote:
  // byte 7, column 8.
  auto tok = parse("SELECT 'open", Dialect::Sqlite);
  ASSERT_FALSE(tok.has_value());
  EXPECT_EQ(tok.error().kind, ParseError::Kind::Tokenizer);
  EXPECT_NE(tok.error().text().find(" at Line: 1, Column: 8"), std::string::npos);
}

// begin and end count bytes from zero, while the Location counts characters from one. In the 'é'
// texts the two-byte é makes the two agree, as for "y" at byte 16 and column 16. An empty found
// marks EOF or a tokenizer failure.
TEST(Parser, FailuresCarryWhatWasExpectedTheTokenAndItsBytes) {
  struct Case {
    const char* sql;
    ParseError::Kind kind;
    const char* what;
    const char* found;
    std::uint32_t begin, end, line, column;
  };
  const Case cases[] = {
      {"SELECT * FORM t", ParseError::Kind::Parser, "end of statement", "FORM", 9, 13, 1, 10},
      {"SELECT 'é',\n  ", ParseError::Kind::Parser, "an expression", "", 12, 12, 1, 12},
      {"SELECT 'é' \"x\" \"y\"", ParseError::Kind::Parser, "end of statement", "\"y\"", 16, 19, 1,
       16},
      {"SELECT 1,\n 'Grüße", ParseError::Kind::Tokenizer, "Unterminated string literal", "", 11, 11,
       2, 2},
      {"SELECT 'é',\n 'a\xff'", ParseError::Kind::Tokenizer, "Invalid UTF-8", "", 14, 14, 2, 2},
      {"SELECT 'é',\n\n  'Grüße' 'x' 'y'", ParseError::Kind::Parser, "end of statement", "'y'", 30,
       33, 3, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto t = parse(c.sql, Dialect::Sqlite);
    ASSERT_FALSE(t.has_value());
    const ParseError& e = t.error();
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.what, c.what);
    EXPECT_EQ(e.found, c.found);
    EXPECT_EQ(e.begin, c.begin);
    EXPECT_EQ(e.end, c.end);
    EXPECT_EQ(e.start, (Location{c.line, c.column}));
    // For every case here, text() is message() followed by the place, and explanation() equals
    // text().
    EXPECT_EQ(e.text(), e.message() + " at Line: " + std::to_string(c.line) +
                            ", Column: " + std::to_string(c.column));
    EXPECT_EQ(e.explanation(), e.text());
  }
  // Five thousand open parentheses hit the recursion limit before the missing closers would
  // matter. Such an error has a message but an empty text(), and explanation() falls back to the
  // message.
  auto deep = parse("SELECT " + std::string(5000, '(') + "1", Dialect::Sqlite);
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message(), "The statement nests too deeply");
  EXPECT_EQ(deep.error().explanation(), "The statement nests too deeply");
  EXPECT_EQ(deep.error().text(), "");
}

// Each text nests 10000 levels in one of seven ways, far past any limit probed below. Each must
// fail as RecursionLimit in both dialects, rather than overflow the stack or report a later syntax
// error.
TEST(Parser, DeepNestingStopsAtTheRecursionLimit) {
  const std::string inputs[] = {
      "SELECT " + std::string(10000, '(') + "1" + std::string(10000, ')'),
      [] {
        // An immediately called lambda builds 10000 '- ' prefixes; each unary minus nests one more
        // level.
        std::string s = "SELECT ";
        for (int i = 0; i < 10000; ++i) s += "- ";
        return s + "1";
      }(),
      [] {
        std::string s = "SELECT 1";
        // These subqueries are never closed, so reaching the end would give a syntax error; a
        // RecursionLimit result shows that the limit is met first.
        for (int i = 0; i < 10000; ++i) s += " + (SELECT 1";
        return s;
      }(),
      "SELECT * FROM " + std::string(10000, '(') + "t",
      [] {
        std::string s;
        for (int i = 0; i < 10000; ++i) s += "NOT ";
        return "SELECT " + s + "1";
      }(),
      // Postfix chains are parsed in a loop, yet count as nesting.
      [] {
        std::string s = "SELECT 'a'";
        for (int i = 0; i < 10000; ++i) s += " COLLATE nocase";
        return s;
      }(),
      [] {
        std::string s = "SELECT 1";
        for (int i = 0; i < 10000; ++i) s += " IS NULL";
        return s;
      }(),
  };
  for (Dialect d : {Dialect::Sqlite, Dialect::Postgres}) {
    for (const auto& sql : inputs) {
      SCOPED_TRACE(sql.substr(0, 40));
      auto t = parse(sql, d);
      ASSERT_FALSE(t.has_value());
      // The error text is streamed only when the kind differs, to show which error came instead.
      EXPECT_EQ(t.error().kind, ParseError::Kind::RecursionLimit) << t.error().text();
      EXPECT_TRUE(t.error().text().empty());
    }
  }
}

// Runs `f` on a thread of its own whose `size`-byte stack is painted first,
// and gives back how many bytes of that stack were written.
std::size_t stack_used(std::size_t size, const std::function<void()>& f) {
  // An anonymous private mapping becomes the thread's whole stack. If the mapping fails, the full
  // size is returned as used, so the caller's bound fails instead of passing unmeasured.
  void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return size;
  constexpr unsigned char kPaint = 0xA5;
  // Painting must come before the thread starts: the scan below takes any byte still equal to the
  // paint as never touched.
  std::memset(base, kPaint, size);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // pthread_attr_setstack hands the whole mapping to the thread as its stack, so every frame the
  // thread pushes lands inside the painted region.
  pthread_attr_setstack(&attr, base, size);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer that pthread_create needs. It
  // calls the std::function that arrives through the void* argument.
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  std::size_t used = size;
  // pthread_create takes a non-const void*, while run only reads through the pointer after casting
  // it back to const. If creation fails, used keeps the full size.
  if (pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&f)) == 0) {
    // Joining first ensures the thread has finished writing before its stack is scanned and
    // unmapped.
    pthread_join(thread, nullptr);
    // The scan starts at the lowest address and stops at the first changed byte. On a stack that
    // grows downward, this counts the bytes below the deepest point reached, and thread start-up's
    // own writes are included in the result.
    const auto* bytes = static_cast<const unsigned char*>(base);
    std::size_t untouched = 0;
    while (untouched < size && bytes[untouched] == kPaint) ++untouched;
    used = size - untouched;
  }
  // The attribute object and the mapping are released whether or not the thread ran.
  pthread_attr_destroy(&attr);
  munmap(base, size);
  return used;
}

// Concatenates n copies of s; reserve sizes the buffer once. For n = 0 the result is an empty
// string.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// A nesting shape: the text for `n` levels, and the levels both dialects
// must parse.
struct Nesting {
  // The label printed and traced for the shape; two entries share one label and differ only by
  // dialect.
  const char* name;
  // The fewest levels each enabled dialect must accept; most_levels must reach at least this.
  std::size_t required;
  // Builds the SQL for n levels. most_levels takes n = 0 as accepted, for example 'SELECT 1' for
  // parentheses.
  std::function<std::string(std::size_t)> text;
  // Whether the shape is checked in SQLite and in PostgreSQL. Both default to true; the shapes for
  // one dialect pass the two flags after the builder.
  bool sqlite = true;
  bool postgres = true;
};

// Each builder opens n levels and closes them in reverse, so the text is well formed at every n.
// For derived tables, n = 2 gives 'SELECT * FROM (SELECT * FROM (SELECT * FROM t) AS s) AS s'.
const Nesting kNestings[] = {
    {"parentheses", 1000,
     [](std::size_t n) { return "SELECT " + repeat("(", n) + "1" + repeat(")", n); }},
    {"scalar subqueries", 200,
     [](std::size_t n) { return "SELECT " + repeat("(SELECT ", n) + "1" + repeat(")", n); }},
    {"derived tables", 200,
     [](std::size_t n) {
       return "SELECT * FROM " + repeat("(SELECT * FROM ", n) + "t" + repeat(") AS s", n);
     }},
    {"IN subqueries", 200,
     [](std::size_t n) { return "SELECT 1" + repeat(" IN (SELECT 1", n) + repeat(")", n); }},
    {"common table expressions", 200,
     [](std::size_t n) {
       // n = 2 gives 'WITH a AS (WITH a AS (SELECT 1) SELECT * FROM a) SELECT * FROM a': each
       // level wraps the whole previous statement as a CTE body.
       return repeat("WITH a AS (", n) + "SELECT 1" + repeat(") SELECT * FROM a", n);
     }},
    {"prefix minus", 1000, [](std::size_t n) { return "SELECT " + repeat("- ", n) + "1"; }},
    {"NOT", 1000, [](std::size_t n) { return "SELECT " + repeat("NOT ", n) + "1"; }},
    {"function calls", 400,
     [](std::size_t n) { return "SELECT " + repeat("abs(", n) + "1" + repeat(")", n); }},
    {"CASE", 400,
     [](std::size_t n) {
       // Each level puts a CASE in the THEN branch of the one outside it; n = 1 gives 'SELECT CASE
       // WHEN 1 THEN 1 END'.
       return "SELECT " + repeat("CASE WHEN 1 THEN ", n) + "1" + repeat(" END", n);
     }},
    {"right operands", 500,
     [](std::size_t n) { return "SELECT " + repeat("1 + (", n) + "1" + repeat(")", n); }},
    {"COLLATE chain", 1000,
     [](std::size_t n) { return "SELECT 'a'" + repeat(" COLLATE nocase", n); }},
    {"IS NULL chain", 1000, [](std::size_t n) { return "SELECT 1" + repeat(" IS NULL", n); }},
    {"CAST", 400,
     [](std::size_t n) { return "SELECT " + repeat("CAST(", n) + "1" + repeat(" AS int)", n); }},
    {"EXISTS", 200,
     [](std::size_t n) { return "SELECT " + repeat("EXISTS (SELECT ", n) + "1" + repeat(")", n); }},
    {"window partitions", 200,
     [](std::size_t n) {
       return "SELECT " + repeat("max(a) OVER (PARTITION BY ", n) + "1" + repeat(")", n);
     }},
    {"joins in parentheses", 200,
     [](std::size_t n) { return "SELECT * FROM " + repeat("(", n) + "t" + repeat(" JOIN u)", n); },
     true, false},
    {"joins in parentheses", 200,
     [](std::size_t n) {
       // The PostgreSQL form gives each JOIN an ON clause, which the SQLite form leaves out, so
       // the shape is split into two entries with opposite dialect flags.
       return "SELECT * FROM " + repeat("(", n) + "t" + repeat(" JOIN u ON true)", n);
     },
     false, true},
    {"ARRAY", 500,
     [](std::size_t n) { return "SELECT ARRAY" + repeat("[", n) + "1" + repeat("]", n); }, false,
     true},
    {"ROW", 400, [](std::size_t n) { return "SELECT " + repeat("ROW(", n) + "1" + repeat(")", n); },
     false, true},
    {"coalesce", 400,
     [](std::size_t n) { return "SELECT " + repeat("coalesce(", n) + "1" + repeat(")", n); }},
    {"subscripts", 400, [](std::size_t n) { return "SELECT a" + repeat("[a", n) + repeat("]", n); },
     false, true},
    {"set operations in parentheses", 200,
     [](std::size_t n) { return repeat("(", n) + "SELECT 1" + repeat(") UNION SELECT 1", n); },
     false, true},
    {"JSON_ARRAY", 400,
     [](std::size_t n) { return "SELECT " + repeat("JSON_ARRAY(", n) + "1" + repeat(")", n); },
     false, true},
    {"JSON_VALUE defaults", 400,
     [](std::size_t n) {
       return "SELECT " + repeat("JSON_VALUE(j, '$' DEFAULT ", n) + "1" + repeat(" ON ERROR)", n);
     },
     false, true},
    {"keyword-led calls in FROM", 150,
     [](std::size_t n) {
       // Each level is a TREAT around a parenthesized subquery whose FROM holds the next level, so
       // every level nests both a call and a query.
       return "SELECT * FROM " + repeat("TREAT((SELECT * FROM ", n) + "t" + repeat(") AS int)", n);
     },
     false, true},
    {"JSON_TABLE nested columns", 400,
     [](std::size_t n) {
       // The outer JSON_TABLE and its COLUMNS list are written once; only the NESTED clauses
       // repeat, closed by n parentheses before the final two.
       return "SELECT * FROM JSON_TABLE(j, '$' COLUMNS (" + repeat("NESTED '$' COLUMNS (", n) +
              "a int" + repeat(")", n) + "))";
     },
     false, true},
};

// Reduces a parse to success or failure; any error is dropped.
bool parses(const std::string& sql, Dialect d) { return parse(sql, d).has_value(); }

// The most levels of `shape` that parse, found by bisection.
std::size_t most_levels(const Nesting& shape, Dialect d) {
  // Invariant: low is a level count taken as accepted and high one taken as refused. Neither
  // starting value is parsed, so the answer holds only if acceptance stops once as the level
  // grows, and a shape that still parses at 19999 levels reports 19999.
  std::size_t low = 0;
  std::size_t high = 20000;
  // Stops when low and high are adjacent, after about 15 halvings of the 20000 range. With a limit
  // of 1000: 10000, 5000, 2500 and 1250 fail, 625 parses, and so on until low = 1000 and high =
  // 1001.
  while (low + 1 < high) {
    const std::size_t mid = (low + high) / 2;
    (parses(shape.text(mid), d) ? low : high) = mid;
  }
  return low;
}

// Every shape parses to its required depth and is refused cleanly one level
// beyond its limit, and the deepest text accepted takes, measured on a
// thread of its own, at most a quarter of a thread's default stack (the
// figures are printed).
TEST(Parser, NestingLimitsFitTheStack) {
  // The default comes from a freshly initialized attribute object, so it is the size a new thread
  // gets, not the size of the thread running the test.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  std::size_t default_stack = 0;
  pthread_attr_getstacksize(&attr, &default_stack);
  pthread_attr_destroy(&attr);
  // 32 << 20 is 33554432 bytes, the painted stack on which every measurement runs.
  constexpr std::size_t kPainted = std::size_t{32} << 20;
  // The cost of thread start-up and of calling an empty std::function; it is subtracted so that
  // used counts only the parse.
  const std::size_t baseline = stack_used(kPainted, [] {});
  for (Dialect d : {Dialect::Sqlite, Dialect::Postgres}) {
    for (const Nesting& shape : kNestings) {
      // Shapes flagged off for this dialect are skipped, such as the SQLite-only join form under
      // PostgreSQL.
      if (!(d == Dialect::Sqlite ? shape.sqlite : shape.postgres)) continue;
      const char* dialect = d == Dialect::Sqlite ? "SQLite" : "PostgreSQL";
      SCOPED_TRACE(::testing::Message() << shape.name << " (" << dialect << ")");
      const std::size_t most = most_levels(shape, d);
      EXPECT_GE(most, shape.required);
      // One level past the bisected answer must fail by the recursion limit, not by a syntax
      // error. Otherwise most would mark where the grammar stops rather than where the limit
      // stands.
      auto beyond = parse(shape.text(most + 1), d);
      ASSERT_FALSE(beyond.has_value());
      EXPECT_EQ(beyond.error().kind, ParseError::Kind::RecursionLimit);
      const std::string deepest = shape.text(most);
      bool ok = false;
      // The parse runs on the painted thread; ok records that the deepest text still succeeds
      // there.
      const std::size_t used = stack_used(kPainted, [&] { ok = parses(deepest, d); }) - baseline;
      EXPECT_TRUE(ok);
      std::cout << dialect << ", " << shape.name << ": " << most << " levels, " << used
                << " bytes of stack, " << used / (most == 0 ? 1 : most) << " per level\n";
      // The measured use must fit in a quarter of the default size read above. A failed mapping
      // reports the full 33554432 bytes and fails here.
      EXPECT_LE(used, default_stack / 4) << "a thread's default stack: " << default_stack;
      // And as the application parses: on a thread with the default stack.
      bool on_thread = false;
      // std::thread gets the default stack, so this shows the deepest text parses on one without
      // overflow.
      std::thread([&] { on_thread = parses(deepest, d); }).join();
      EXPECT_TRUE(on_thread);
    }
  }
}

// Left-deep chains are built in a loop and freed with the arena; the walk
// keeps its own stack.
TEST(Parser, LongChainsParseWalkAndFree) {
  // 100000 '+1' terms give a sum of 100001 operands, a hundred times the parentheses' required
  // depth, yet the parse must succeed.
  std::string plus = "SELECT 1";
  for (int i = 0; i < 100000; ++i) plus += "+1";
  std::string ors = "SELECT * FROM t WHERE a = 0";
  for (int i = 0; i < 10000; ++i) ors += " OR a = " + std::to_string(i);
  std::string unions = "SELECT 1";
  // Each of the 10000 arms holds a scalar subquery, so the walk meets 10000 subquery Query nodes
  // plus the outer one.
  for (int i = 0; i < 10000; ++i) unions += " UNION ALL SELECT (SELECT 2)";
  std::string joins = "SELECT * FROM t0";
  // Tables t0 through t4999, one first item and 4999 joins, make 5000 table factors.
  for (int i = 1; i < 5000; ++i) joins += " JOIN t" + std::to_string(i) + " ON true";
  struct Count : Visitor {
    int queries = 0;
    int tables = 0;
    // Each hook counts and returns true so the walk goes on; walk then reports true at the end.
    bool pre_visit_query(const Query&) override { return ++queries, true; }
    bool pre_visit_table_factor(const TableFactor&) override { return ++tables, true; }
  };
  for (Dialect d : {Dialect::Sqlite, Dialect::Postgres}) {
    for (const auto* sql : {&plus, &ors, &unions, &joins}) {
      auto t = parse(*sql, d);
      ASSERT_TRUE(t.has_value()) << t.error().text();
      Count count;
      EXPECT_TRUE(walk(*t->statements()[0], count));
      // Only the unions and the joins have a checked count. The unions give 10001: the outer query
      // plus 10000 subqueries, with the UNION arms not counted as queries of their own. The joins
      // give 5000 tables.
      if (sql == &unions) {
        EXPECT_EQ(count.queries, 10001);
      }
      if (sql == &joins) {
        EXPECT_EQ(count.tables, 5000);
      }
    }
  }
}

// One PostgreSQL query covers most clause fields: an alias, both kinds of wildcard, a two-part
// quoted table name, ORDER BY with DESC and with USING and NULLS LAST, and LIMIT with OFFSET.
TEST(Parser, TreeCarriesWhatTextEditsRead) {
  auto t = parse(
      "SELECT DISTINCT a AS x, t.*, * FROM s.\"T\" AS t WHERE a > 1 "
      "GROUP BY a HAVING count(*) > 1 ORDER BY 1 DESC, b USING < NULLS LAST "
      "LIMIT 10 OFFSET 20",
      Dialect::Postgres);
  ASSERT_TRUE(t.has_value()) << t.error().text();
  const Query* q = t->statements()[0]->as<QueryStatement>().query;
  const Select& s = q->body->as<Select>();
  EXPECT_EQ(s.distinct, Select::Distinct::Distinct);
  ASSERT_EQ(s.items.size(), 3u);
  EXPECT_EQ(s.items[0].alias->value, "x");
  EXPECT_EQ(s.items[1].kind, SelectItem::Kind::QualifiedWildcard);
  EXPECT_EQ(s.items[2].kind, SelectItem::Kind::Wildcard);
  const auto& table = s.from[0].relation->as<NamedTable>();
  ASSERT_EQ(table.name.parts.size(), 2u);
  // The quoted part keeps its case, 'T', and QuoteStyle::Double records that it was quoted.
  EXPECT_EQ(table.name.parts[1].value, "T");
  EXPECT_EQ(table.name.parts[1].quote, QuoteStyle::Double);
  EXPECT_FALSE(table.has_args);
  ASSERT_EQ(q->order_by().size(), 2u);
  // ORDER BY 1 is kept as an integer literal whose text is '1', not resolved to a select item.
  EXPECT_EQ(q->order_by()[0].expr->as<Literal>().literal, LiteralKind::Integer);
  EXPECT_EQ(q->order_by()[0].expr->as<Literal>().text, "1");
  EXPECT_EQ(q->order_by()[0].direction, OrderItem::Direction::Desc);
  EXPECT_EQ(q->order_by()[1].direction, OrderItem::Direction::Using);
  EXPECT_EQ(q->order_by()[1].using_op, "<");
  EXPECT_EQ(q->order_by()[1].nulls, OrderItem::Nulls::Last);
  ASSERT_NE(q->limit(), nullptr);
  EXPECT_EQ(q->limit()->limit->as<Literal>().text, "10");
  EXPECT_EQ(q->limit()->offset->as<Literal>().text, "20");
  // order_by_span is a byte range into text(); its first five bytes are the ORDER keyword.
  EXPECT_EQ(t->text().substr(q->order_by_span().begin, 5), "ORDER");

  // In SQLite's 'LIMIT 5, 10' the first number is the offset: comma_form is set, offset holds 5
  // and limit holds 10.
  auto comma = parse("SELECT * FROM t LIMIT 5, 10", Dialect::Sqlite);
  ASSERT_TRUE(comma.has_value());
  const Query* cq = comma->statements()[0]->as<QueryStatement>().query;
  EXPECT_TRUE(cq->limit()->comma_form);
  EXPECT_EQ(cq->limit()->offset->as<Literal>().text, "5");
  EXPECT_EQ(cq->limit()->limit->as<Literal>().text, "10");

  // A call in FROM is kept as a NamedTable with has_args set, unlike the plain table above; WITH
  // ORDINALITY and the FETCH clause are recorded as well.
  auto fetch = parse(
      "SELECT * FROM generate_series(1, 3) WITH ORDINALITY AS g(n, i) "
      "FETCH FIRST 3 ROWS ONLY",
      Dialect::Postgres);
  ASSERT_TRUE(fetch.has_value());
  const Query* fq = fetch->statements()[0]->as<QueryStatement>().query;
  ASSERT_NE(fq->fetch(), nullptr);
  const auto& fn = only_select(*fetch).from[0].relation->as<NamedTable>();
  EXPECT_TRUE(fn.has_args);
  EXPECT_TRUE(fn.with_ordinality);
  EXPECT_EQ(fn.args.size(), 2u);
}

// A reader skips its walk of a tree when none of the nodes it looks for is
// noted: each must be noted wherever it stands, and a tree without them
// notes nothing.
TEST(Parser, RareNodesAreNotedWhereverTheyStand) {
  // Feature values are cast to unsigned bits; the cases combine them with | and the loop tests
  // each bit.
  constexpr auto kWith = static_cast<unsigned>(Feature::With);
  constexpr auto kStatement = static_cast<unsigned>(Feature::Statement);
  constexpr auto kLock = static_cast<unsigned>(Feature::Lock);
  constexpr auto kInto = static_cast<unsigned>(Feature::Into);
  constexpr auto kCall = static_cast<unsigned>(Feature::TableCall);
  struct Case {
    const char* sql;
    Dialect dialect;
    unsigned features;
  };
  // The first case uses joins, a call in the select list, IN (SELECT ...), ORDER BY and LIMIT, yet
  // notes nothing. A call counts as TableCall only where it stands as a FROM item.
  const Case cases[] = {
      {"SELECT a, f(b) FROM t JOIN u ON t.x = u.x WHERE a IN (SELECT 1) ORDER BY 1 LIMIT 2",
       Dialect::Postgres, 0},
      {"SHOW search_path", Dialect::Postgres, 0},
      {"WITH a AS (SELECT 1) SELECT * FROM a", Dialect::Sqlite, kWith},
      {"SELECT (WITH a AS (SELECT 1) SELECT * FROM a)", Dialect::Postgres, kWith},
      {"SELECT * FROM (SELECT 1 FOR UPDATE) s", Dialect::Postgres, kLock},
      {"SELECT 1 UNION SELECT 2 INTO t", Dialect::Postgres, kInto},
      {"SELECT * FROM t, generate_series(1, 3)", Dialect::Postgres, kCall},
      {"SELECT * FROM ROWS FROM (f(1), g(2))", Dialect::Postgres, kCall},
      {"SELECT * FROM t JOIN json_each('[]') ON 1", Dialect::Sqlite, kCall},
      {"EXPLAIN SELECT 1", Dialect::Sqlite, kStatement},
      {"PRAGMA user_version", Dialect::Sqlite, kStatement},
      {"DELETE FROM t", Dialect::Postgres, kStatement},
      {"WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d", Dialect::Postgres,
       kWith | kStatement},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto tree = parse(c.sql, c.dialect);
    ASSERT_TRUE(tree) << tree.error().text();
    // Each of the five bits is checked both ways: set when the case lists it and clear otherwise.
    // The failing bit is printed.
    for (const unsigned f : {kWith, kStatement, kLock, kInto, kCall})
      EXPECT_EQ(tree->may_have(static_cast<Feature>(f)), (c.features & f) != 0) << f;
  }
}

// Words accepted as names in one dialect are refused in the other; an alias written without AS is
// refused most often.
TEST(Parser, KeywordsAsNamesFollowEachDialect) {
  struct Case {
    const char* sql;
    Dialect dialect;
    bool ok;
  };
  const Case cases[] = {
      {"SELECT name, type, value, position, key FROM t", Dialect::Postgres, true},
      {"SELECT name, type, value, position, key FROM t", Dialect::Sqlite, true},
      {"SELECT replace, offset, rows, filter FROM t", Dialect::Sqlite, true},
      {"SELECT time, int FROM t", Dialect::Postgres, true},
      {"SELECT x year FROM t", Dialect::Postgres, false},
      {"SELECT x AS year FROM t", Dialect::Postgres, true},
      {"SELECT 1 is", Dialect::Postgres, true},
      {"SELECT * FROM t AS left", Dialect::Sqlite, true},
      {"SELECT * FROM t AS left", Dialect::Postgres, false},
      {"SELECT * FROM t left", Dialect::Sqlite, false},
      {"SELECT select FROM t", Dialect::Sqlite, false},
      {"SELECT left(a, 1) FROM t", Dialect::Postgres, true},
      // SQLite's join keywords are names wherever a name, not an alias
      // without AS, stands.
      {"SELECT left(a), right(a, 1), inner(a), outer(a), natural(a), cross(a), full(a) FROM t",
       Dialect::Sqlite, true},
      {"SELECT left.x FROM left JOIN main.cross ON 1", Dialect::Sqlite, true},
      {"WITH natural AS (SELECT 1) SELECT * FROM t AS a LEFT JOIN natural ON 1", Dialect::Sqlite,
       true},
      {"SELECT * FROM full(1)", Dialect::Sqlite, true},
      {"SELECT a outer FROM t", Dialect::Sqlite, false},
  };
  // Only success or failure is compared; on failure, the error text is printed for context.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto t = parse(c.sql, c.dialect);
    EXPECT_EQ(t.has_value(), c.ok) << (t ? "" : t.error().text());
  }
}

// The SQL/JSON forms of PostgreSQL 16 and 17, XMLSERIALIZE's INDENT and AT
// LOCAL, with every clause; each refusal here is one PostgreSQL 18 makes too.
TEST(Parser, PostgresSqlJsonFormsWithTheirClauses) {
  // Every text is parsed as PostgreSQL; ok says whether the form is expected to parse.
  struct Case {
    const char* sql;
    bool ok;
  };
  // The true cases carry every clause a form allows. Each false case breaks one rule: the order of
  // its clauses, a key that is neither a literal nor a CAST, or a clause the form does not take.
  const Case cases[] = {
      // JSON_OBJECT: 'k': v, k VALUE v, NULL / ABSENT ON NULL, unique keys,
      // RETURNING with a format; the older json_object() function's arguments.
      {"SELECT JSON_OBJECT('a': 1, 'b' VALUE 2 FORMAT JSON ABSENT ON NULL WITH UNIQUE KEYS "
       "RETURNING bytea FORMAT JSON ENCODING UTF8)",
       true},
      {"SELECT JSON_OBJECT(), JSON_OBJECT(RETURNING jsonb), JSON_OBJECT(a + 1 : 2 NULL ON NULL)",
       true},
      {"SELECT JSON_OBJECT(CAST(a AS text) VALUE 2 WITHOUT UNIQUE), JSON_OBJECT(KEY 'a' VALUE 1)",
       true},
      {"SELECT json_object('{a,b}'), json_object('{a,b}', '{1,2}'), json_object(x => 1)", true},
      {"SELECT JSON_OBJECT(a + 1 VALUE 2)", false},
      {"SELECT JSON_OBJECT(a::text VALUE 2)", false},
      {"SELECT JSON_OBJECT(KEY a VALUE 1)", false},
      {"SELECT JSON_OBJECT('a' VALUE 1, 'b')", false},
      {"SELECT JSON_OBJECT('a', 'b' VALUE 1)", false},
      {"SELECT JSON_OBJECT(VARIADIC a)", false},
      {"SELECT JSON_OBJECT('a' : 1 WITH UNIQUE NULL ON NULL)", false},
      {"SELECT JSON_OBJECT('a' : 1 FORMAT JSON ENCODING latin1)", false},
      {"SELECT JSON_OBJECT('a': 1) OVER ()", false},
      // JSON_ARRAY of values or of a query.
      {"SELECT JSON_ARRAY(1, 'a' FORMAT JSON, NULL NULL ON NULL RETURNING jsonb)", true},
      {"SELECT JSON_ARRAY(SELECT i FROM t ORDER BY i FORMAT JSON RETURNING jsonb), "
       "JSON_ARRAY(VALUES (1)), JSON_ARRAY(TABLE t), JSON_ARRAY(WITH a AS (SELECT 1) SELECT 1), "
       "JSON_ARRAY((SELECT 1) UNION (SELECT 2)), JSON_ARRAY(RETURNING json FORMAT JSON)",
       true},
      {"SELECT JSON_ARRAY(SELECT 1 NULL ON NULL)", false},
      {"SELECT JSON_ARRAY(1 ORDER BY 1)", false},
      {"SELECT JSON_ARRAY(1 WITH UNIQUE)", false},
      // The aggregates, with ORDER BY inside, FILTER and OVER after.
      {"SELECT JSON_ARRAYAGG(x ORDER BY x DESC NULL ON NULL RETURNING jsonb) "
       "FILTER (WHERE x > 0) OVER (PARTITION BY y), "
       "JSON_OBJECTAGG(k : v ABSENT ON NULL WITH UNIQUE KEYS RETURNING json) OVER w "
       "FROM t WINDOW w AS ()",
       true},
      {"SELECT JSON_ARRAYAGG(DISTINCT a) FROM t", false},
      {"SELECT JSON_OBJECTAGG(a VALUE b) WITHIN GROUP (ORDER BY a) FROM t", false},
      {"SELECT json_objectagg(a, b) FROM t", false},
      // IS JSON, at the precedence of the other IS tests.
      {"SELECT a IS JSON, a IS NOT JSON OBJECT WITH UNIQUE KEYS, a IS JSON SCALAR, "
       "a IS JSON ARRAY WITHOUT UNIQUE, a IS JSON VALUE WITH UNIQUE IS TRUE, "
       "NOT a IS JSON AND b = c IS NOT JSON, a IS JSON json, a IS JSON scalar FROM t",
       true},
      {"SELECT a IS JSON WITH KEYS FROM t", false},
      {"SELECT a IS JSON FORMAT JSON FROM t", false},
      {"SELECT a FORMAT JSON IS JSON FROM t", false},
      // JSON_EXISTS, JSON_QUERY, JSON_VALUE.
      {"SELECT JSON_EXISTS(js, '$.a' PASSING 1 AS x, 'y' FORMAT JSON AS y TRUE ON ERROR), "
       "JSON_EXISTS(js, '$' EMPTY ON ERROR), JSON_EXISTS(js, '$' PASSING 1 AS select) FROM t",
       true},
      {"SELECT JSON_QUERY(js FORMAT JSON, '$' RETURNING text FORMAT JSON "
       "WITH CONDITIONAL ARRAY WRAPPER OMIT QUOTES ON SCALAR STRING "
       "EMPTY OBJECT ON EMPTY DEFAULT '[]' ON ERROR), "
       "JSON_QUERY(js, '$' WITH ARRAY WRAPPER KEEP QUOTES), JSON_QUERY(js, '$' WITHOUT WRAPPER), "
       "JSON_QUERY(js, '$' WITH UNCONDITIONAL WRAPPER EMPTY ON EMPTY EMPTY ARRAY ON ERROR) FROM t",
       true},
      {"SELECT JSON_VALUE(js, '$.a' RETURNING int DEFAULT 1 + 2 ON EMPTY "
       "DEFAULT (SELECT 1) ON ERROR), JSON_VALUE(js, '$' NULL ON ERROR)::int FROM t",
       true},
      {"SELECT JSON_EXISTS(js, '$' RETURNING int)", false},
      {"SELECT JSON_EXISTS(js, '$' NULL ON EMPTY)", false},
      {"SELECT JSON_EXISTS(js, '$' PASSING 1)", false},
      {"SELECT JSON_VALUE(js, '$' WITH WRAPPER)", false},
      {"SELECT JSON_VALUE(js, '$' OMIT QUOTES)", false},
      {"SELECT JSON_VALUE(js, '$' ERROR ON ERROR NULL ON EMPTY)", false},
      {"SELECT JSON_QUERY(js, '$' KEEP QUOTES WITH WRAPPER)", false},
      {"SELECT JSON_QUERY(js, '$' WITHOUT CONDITIONAL WRAPPER)", false},
      {"SELECT JSON_QUERY(js, '$' WITH WRAPPER KEEP QUOTES ON SCALAR)", false},
      {"SELECT JSON_QUERY(js, '$' ON ERROR)", false},
      {"SELECT JSON_QUERY(js, '$', '$')", false},
      // JSON(), JSON_SCALAR(), JSON_SERIALIZE().
      {"SELECT JSON('{}'), JSON('{}' FORMAT JSON WITH UNIQUE KEYS), JSON_SCALAR(1), "
       "JSON_SERIALIZE('{}' FORMAT JSON RETURNING bytea FORMAT JSON)",
       true},
      {"SELECT JSON(1 RETURNING text)", false},
      {"SELECT JSON_SCALAR(1 FORMAT JSON)", false},
      {"SELECT JSON_SERIALIZE(1 WITH UNIQUE)", false},
      {"SELECT JSON_SERIALIZE()", false},
      // XMLSERIALIZE's INDENT and AT LOCAL.
      {"SELECT xmlserialize(CONTENT x AS text INDENT), xmlserialize(DOCUMENT x AS text NO INDENT)",
       true},
      {"SELECT xmlserialize(CONTENT x AS text INDENT NO INDENT)", false},
      {"SELECT xmlserialize(CONTENT x AS text[] INDENT)", false},
      {"SELECT now() AT LOCAL, now() AT TIME ZONE 'UTC' AT LOCAL AT LOCAL, - now() AT LOCAL + 1, "
       "a AT local, 1 AT FROM t",
       true},
      // JSON_TABLE, a FROM item only.
      {"SELECT * FROM JSON_TABLE(js, '$[*]' AS p PASSING 1 AS x COLUMNS ("
       "id FOR ORDINALITY, a int PATH '$.a' DEFAULT 1 ON EMPTY, "
       "b jsonb FORMAT JSON PATH '$.b' WITH WRAPPER KEEP QUOTES, "
       "c bool EXISTS PATH '$.c' ERROR ON ERROR, "
       "NESTED PATH '$.d[*]' AS d COLUMNS (e text, NESTED '$.f' COLUMNS (g int)), "
       "nested text PATH '$', h int[] FORMAT JSON ENCODING UTF8 PATH '$' WITH CONDITIONAL WRAPPER "
       "OMIT QUOTES ON SCALAR STRING NULL ON EMPTY ERROR ON ERROR) EMPTY ON ERROR) AS jt",
       true},
      {"SELECT * FROM t, LATERAL JSON_TABLE(t.js FORMAT JSON, '$' COLUMNS (a int)) jt(x)", true},
      {"SELECT * FROM JSON_TABLE(js, '$' || 'a' COLUMNS (a int))", false},
      {"SELECT * FROM JSON_TABLE(js, $1 COLUMNS (a int))", false},
      {"SELECT * FROM JSON_TABLE(js, '$')", false},
      {"SELECT * FROM JSON_TABLE(js, '$' COLUMNS ())", false},
      {"SELECT * FROM JSON_TABLE(js, '$' COLUMNS (a int) NULL ON EMPTY)", false},
      {"SELECT * FROM JSON_TABLE(js, '$' COLUMNS (a int EXISTS PATH '$' NULL ON EMPTY))", false},
      {"SELECT * FROM JSON_TABLE(js, '$' COLUMNS (a int EXISTS WITH WRAPPER))", false},
      {"SELECT * FROM JSON_TABLE(js, '$' COLUMNS (a int PATH a))", false},
      {"SELECT * FROM JSON_TABLE(js, '$' COLUMNS (nested path PATH '$'))", false},
      {"SELECT * FROM JSON_TABLE(js, '$' COLUMNS (NESTED PATH '$' a COLUMNS (a int)))", false},
      {"SELECT * FROM JSON_TABLE(js, '$' COLUMNS (a FOR ORDINALITY PATH '$'))", false},
      {"SELECT * FROM JSON_TABLE(js, '$' COLUMNS (a int)) AS x (b int)", false},
      {"SELECT * FROM JSON_TABLE(js, '$' COLUMNS (a int)) WITH ORDINALITY", false},
      {"SELECT JSON_TABLE('[]', '$')", false},
      // The other forms in FROM, as function calls.
      {"SELECT * FROM ROWS FROM (JSON_ARRAY(1)) x, JSON_OBJECT('a': 1) WITH ORDINALITY y, "
       "JSON_SCALAR(1) z(v)",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto t = parse(c.sql, Dialect::Postgres);
    EXPECT_EQ(t.has_value(), c.ok) << (t ? "" : t.error().text());
  }
}

// IS JSON binds as the other IS tests (below comparisons, above NOT), AT
// LOCAL as AT TIME ZONE (above the arithmetic operators).
TEST(Parser, IsJsonAndAtLocalBindAsTheirNeighbours) {
  // The three items test three bindings: 'a = b IS NOT JSON ...', 'NOT c IS JSON AND d' and 'e + f
  // AT LOCAL'.
  auto t =
      parse("SELECT a = b IS NOT JSON OBJECT WITH UNIQUE KEYS, NOT c IS JSON AND d, e + f AT LOCAL",
            Dialect::Postgres);
  ASSERT_TRUE(t.has_value()) << t.error().text();
  const auto& items = only_select(*t).items;
  ASSERT_EQ(items.size(), 3u);
  // The IS test wraps the whole comparison, so IS binds looser than =.
  const Is& is = items[0].expr->as<Is>();
  EXPECT_EQ(is.test, IsTest::Json);
  EXPECT_TRUE(is.negated);
  EXPECT_EQ(is.expr->as<Binary>().op_kind, BinaryOp::Compare);
  const Binary& conjunction = items[1].expr->as<Binary>();
  EXPECT_EQ(conjunction.op_kind, BinaryOp::And);
  // NOT wraps the IS test and AND wraps the NOT, so IS binds tighter than NOT.
  EXPECT_EQ(conjunction.left->as<Unary>().operand->as<Is>().test, IsTest::Json);
  const Binary& sum = items[2].expr->as<Binary>();
  EXPECT_EQ(sum.op, "+");
  // AT LOCAL takes only f, the right operand of +, so it binds tighter than +. With no zone given,
  // its right is null.
  const Binary& at = sum.right->as<Binary>();
  EXPECT_EQ(at.kind, ExprKind::AtTimeZone);
  EXPECT_EQ(at.op, "AT LOCAL");
  EXPECT_EQ(at.right, nullptr);
}

// The words of the newer forms stay names where PostgreSQL 15 reads them as
// names; FORMAT before JSON is the format clause, never an alias.
TEST(Parser, WordsOfTheNewerFormsStayNames) {
  struct Case {
    const char* sql;
    bool ok;
  };
  // The true cases use the words of the newer clauses as columns, aliases, type names, tables and
  // function names. The false ones put FORMAT before JSON where an alias would stand, or break
  // XMLTABLE's once-only options.
  const Case cases[] = {
      {"SELECT json, format, path, columns, nested, keys, value, absent, empty, error, wrapper, "
       "quotes, scalar, string, omit, keep, conditional, indent, json_table, json_value FROM t",
       true},
      {"SELECT 1 json, 2 json_array, 3 json_table, 4 format, 5 path, 6 nested, 7 AS json_query",
       true},
      {"SELECT '{}'::json, json '{}', CAST(x AS json), '[]'::json[], x::pg_catalog.json FROM t",
       true},
      {"SELECT * FROM json_table, path AS p, json_value j WHERE json_table.a = p.columns", true},
      {"SELECT \"json_table\"(1), pg_catalog.json_value(1), t.json_exists(1), format('%s', 1), "
       "merge_action(), system_user, json_array_length('[]') FROM t",
       true},
      {"SELECT * FROM \"json_table\"(1), t format", true},
      {"SELECT * FROM XMLTABLE('/r' PASSING x COLUMNS a int PATH 'a' DEFAULT 1, b text PATH 'b')",
       true},
      // XMLTABLE's options, each once; PATH is a keyword from 17, a name before.
      {"SELECT * FROM XMLTABLE('/r' PASSING x COLUMNS a int \"path\" 'a' NOT NULL DEFAULT 1)",
       true},
      {"SELECT * FROM XMLTABLE('/r' PASSING x COLUMNS a int \"PATH\" 'a')", false},
      {"SELECT * FROM XMLTABLE('/r' PASSING x COLUMNS a int foo 'a')", false},
      {"SELECT * FROM XMLTABLE('/r' PASSING x COLUMNS a int PATH 'a' PATH 'b')", false},
      {"SELECT * FROM XMLTABLE('/r' PASSING x COLUMNS a int DEFAULT 1 DEFAULT 2)", false},
      {"SELECT * FROM XMLTABLE('/r' PASSING x COLUMNS a int NULL NOT NULL)", false},
      {"SELECT 1 format json FROM t", false},
      {"SELECT * FROM t format JSON", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto t = parse(c.sql, Dialect::Postgres);
    EXPECT_EQ(t.has_value(), c.ok) << (t ? "" : t.error().text());
  }
}

// Every expression the SQL/JSON forms hold is reached by the walk: each
// subquery in them is visited.
TEST(Parser, WalkReachesEveryExpressionOfTheSqlJsonForms) {
  // subqueries counts the (SELECT ...) written in each text; the walk also visits the statement's
  // own query, hence the + 1 below.
  struct Case {
    const char* sql;
    int subqueries;
  };
  const Case cases[] = {
      {"SELECT JSON_OBJECT((SELECT 1) : (SELECT 2) FORMAT JSON, (SELECT 3) VALUE (SELECT 4))", 4},
      {"SELECT json_object((SELECT 1), (SELECT 2))", 2},
      {"SELECT JSON_ARRAY((SELECT 1), (SELECT 2)), JSON_ARRAY(SELECT (SELECT 1)), "
       "JSON_ARRAY((SELECT 1) UNION SELECT 2)",
       6},
      {"SELECT JSON_ARRAYAGG((SELECT 1) ORDER BY (SELECT 2)) FILTER (WHERE (SELECT true)) "
       "OVER (PARTITION BY (SELECT 3)), JSON_OBJECTAGG((SELECT 1) : (SELECT 2)) FROM t",
       6},
      {"SELECT (SELECT 1) IS JSON, JSON((SELECT 1)), JSON_SCALAR((SELECT 1)), "
       "JSON_SERIALIZE((SELECT 1))",
       4},
      {"SELECT JSON_VALUE((SELECT 1), (SELECT 2) PASSING (SELECT 3) AS a DEFAULT (SELECT 4) "
       "ON EMPTY DEFAULT (SELECT 5) ON ERROR), JSON_QUERY((SELECT 1), (SELECT 2) DEFAULT "
       "(SELECT 3) ON ERROR), JSON_EXISTS((SELECT 1), (SELECT 2) PASSING (SELECT 3) AS b)",
       11},
      {"SELECT * FROM JSON_TABLE((SELECT 1), '$' PASSING (SELECT 2) AS a COLUMNS ("
       "a int DEFAULT (SELECT 3) ON EMPTY DEFAULT (SELECT 4) ON ERROR, "
       "NESTED PATH '$' COLUMNS (b int DEFAULT (SELECT 5) ON ERROR)) DEFAULT (SELECT 6) ON ERROR)",
       6},
      {"SELECT xmlserialize(CONTENT (SELECT 1) AS text INDENT), (SELECT 1) AT LOCAL", 2},
  };
  struct Count : Visitor {
    int queries = 0;
    // Returning true keeps the walk going into the query's children.
    bool pre_visit_query(const Query&) override {
      ++queries;
      return true;
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto t = parse(c.sql, Dialect::Postgres);
    ASSERT_TRUE(t.has_value()) << t.error().text();
    Count count;
    // walk returns true when no hook asked it to stop, which Count never does.
    ASSERT_TRUE(walk(*t->statements()[0], count));
    // In the first case, the four subqueries in the JSON_OBJECT plus the outer query give 5.
    EXPECT_EQ(count.queries, c.subqueries + 1);
  }
}

// A BETWEEN's lower bound: in SQLite any expression up to an AND (an OR's
// operand takes the ANDs after it); in PostgreSQL a b_expr, which holds
// comparisons but no AND, NOT, IS NULL, LIKE, IN, COLLATE or quantifier.
TEST(Parser, BetweenBoundsFollowEachGrammar) {
  struct Case {
    const char* sql;
    Dialect dialect;
    bool ok;
  };
  // The accepted SQLite texts put a comparison, IS, NOT, LIKE, IN, ISNULL, another BETWEEN or
  // COLLATE in the lower bound, while an OR there is refused. The PostgreSQL texts accept one
  // comparison, IS DISTINCT FROM and operators, and refuse what a b_expr lacks unless it is
  // parenthesized.
  const Case cases[] = {
      {"SELECT x BETWEEN 0 = 1 AND 2 FROM t", Dialect::Sqlite, true},
      {"SELECT x BETWEEN 0 IS 1 AND 2 FROM t", Dialect::Sqlite, true},
      {"SELECT x NOT BETWEEN 0 IS NOT 1 AND 2 FROM t", Dialect::Sqlite, true},
      {"SELECT x BETWEEN NOT 1 AND 2 FROM t", Dialect::Sqlite, true},
      {"SELECT x BETWEEN 1 LIKE 2 AND 3 FROM t", Dialect::Sqlite, true},
      {"SELECT x BETWEEN 1 IN (1) AND 3 FROM t", Dialect::Sqlite, true},
      {"SELECT x BETWEEN 1 ISNULL AND 3 FROM t", Dialect::Sqlite, true},
      {"SELECT x BETWEEN 1 BETWEEN 0 AND 2 AND 3 FROM t", Dialect::Sqlite, true},
      {"SELECT x BETWEEN 'a' COLLATE nocase AND 'b' FROM t", Dialect::Sqlite, true},
      {"SELECT x BETWEEN 0 OR 1 AND 2 FROM t", Dialect::Sqlite, false},
      {"SELECT x BETWEEN 0 OR 1 AND 2 OR 3 AND 4 FROM t", Dialect::Sqlite, false},
      {"SELECT 1 BETWEEN 0 < 1 AND 2", Dialect::Postgres, true},
      {"SELECT 1 BETWEEN SYMMETRIC 2 <> 1 AND 0", Dialect::Postgres, true},
      {"SELECT 1 NOT BETWEEN 0 IS NOT DISTINCT FROM 1 AND 2", Dialect::Postgres, true},
      {"SELECT 1 BETWEEN - 1 + 2 * 3 || 'x' OPERATOR(pg_catalog.=) 'y' AND 2", Dialect::Postgres,
       true},
      {"SELECT 1 BETWEEN 0::int AND 2 = true", Dialect::Postgres, true},
      {"SELECT 1 BETWEEN 0 < 1 < 2 AND 2", Dialect::Postgres, false},
      {"SELECT 1 BETWEEN 0 IS NULL AND 2", Dialect::Postgres, false},
      {"SELECT 1 BETWEEN NOT true AND 2", Dialect::Postgres, false},
      {"SELECT 1 BETWEEN 0 = ANY(ARRAY[1]) AND 2", Dialect::Postgres, false},
      {"SELECT 1 BETWEEN 'a' COLLATE \"C\" AND 'b'", Dialect::Postgres, false},
      {"SELECT 1 BETWEEN 0 LIKE 'a' AND 2", Dialect::Postgres, false},
      {"SELECT 1 BETWEEN (0 LIKE 'a') AND 2", Dialect::Postgres, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto t = parse(c.sql, c.dialect);
    EXPECT_EQ(t.has_value(), c.ok) << (t ? "" : t.error().text());
  }
  // The comparison belongs to the bound.
  for (const auto& [sql, dialect] :
       {std::pair{"SELECT x BETWEEN 0 = 1 AND 2", Dialect::Sqlite},
        std::pair{"SELECT x BETWEEN 0 = 1 AND 2", Dialect::Postgres}}) {
    auto t = parse(sql, dialect);
    ASSERT_TRUE(t) << t.error().text();
    const auto& between = only_select(*t).items[0].expr->as<Between>();
    // The lower bound is a Binary node whose span covers exactly '0 = 1': the = was taken into the
    // bound, not applied to the BETWEEN.
    EXPECT_EQ(between.low->kind, ExprKind::Binary);
    EXPECT_EQ(
        t->text().substr(between.low->span.begin, between.low->span.end - between.low->span.begin),
        "0 = 1");
  }
}

// SQLite takes ORDER BY at the end of any call's arguments (the library
// refuses it for a function that is no aggregate), even with no argument.
TEST(Parser, OrderByInsideACallsArguments) {
  // args and order_by count the call's arguments and its ORDER BY items separately; in
  // string_agg(a, ',' ORDER BY a DESC, b) both are 2.
  struct Case {
    const char* sql;
    Dialect dialect;
    std::size_t args;
    std::size_t order_by;
  };
  const Case cases[] = {
      {"SELECT group_concat(a ORDER BY a) FROM t", Dialect::Sqlite, 1, 1},
      {"SELECT string_agg(a, ',' ORDER BY a DESC, b) FILTER (WHERE a > 0) FROM t", Dialect::Sqlite,
       2, 2},
      {"SELECT json_group_object(a, b ORDER BY a NULLS LAST) OVER () FROM t", Dialect::Sqlite, 2,
       1},
      {"SELECT my_aggregate(DISTINCT a ORDER BY a COLLATE nocase) FROM t", Dialect::Sqlite, 1, 1},
      {"SELECT count(ORDER BY a) FROM t", Dialect::Sqlite, 0, 1},
      {"SELECT string_agg(a, ',' ORDER BY a) FROM t", Dialect::Postgres, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto t = parse(c.sql, c.dialect);
    ASSERT_TRUE(t) << t.error().text();
    const auto& f = only_select(*t).items[0].expr->as<Function>();
    EXPECT_EQ(f.args.size(), c.args);
    EXPECT_EQ(f.order_by.size(), c.order_by);
  }
  // SQLite refuses a star with ORDER BY, a comma before ORDER BY, and ORDER BY with no item.
  // PostgreSQL also refuses an ORDER BY with no argument before it.
  for (const char* sql : {"SELECT count(* ORDER BY a) FROM t", "SELECT f(a, ORDER BY a) FROM t",
                          "SELECT f(a ORDER BY) FROM t"})
    EXPECT_FALSE(parse(sql, Dialect::Sqlite).has_value()) << sql;
  EXPECT_FALSE(parse("SELECT count(ORDER BY a) FROM t", Dialect::Postgres).has_value());
}

// Forms that parse though the database then refuses them for their meaning,
// not their syntax (the corpora compare with prepared statements).
// PostgreSQL's keyword-led calls (func_expr_common_subexpr) stand wherever
// a function call does: in the select list, as a FROM item (after LATERAL,
// with WITH ORDINALITY and an alias list) and inside ROWS FROM. The other
// keyword-led expressions and the typed literals stand in expressions only.
TEST(Parser, KeywordLedCallsStandWhereverAFunctionCallDoes) {
  // Each of the 41 calls is put into each of the 7 places below, giving 287 texts that must all
  // parse.
  const char* calls[] = {
      "CAST(1 AS text)",
      "TREAT(1 AS int)",
      "collation for ('a')",
      "current_schema",
      "current_schema()",
      "current_date",
      "current_time(2)",
      "localtimestamp",
      "current_role",
      "session_user",
      "user",
      "current_catalog",
      "extract(year FROM now())",
      "normalize('a', nfkc)",
      "overlay('abc' PLACING 'x' FROM 2 FOR 1)",
      "position('a' IN 'ab')",
      "substring('abc' SIMILAR 'a' ESCAPE '#')",
      "substring('abc', 2)",
      "trim(LEADING FROM ' a')",
      "nullif(1, 2)",
      "coalesce(1, 2)",
      "greatest(1, 2)",
      "least(1, 2)",
      "xmlconcat('<a/>', '<b/>')",
      "xmlelement(NAME a, xmlattributes(1 AS b), 'c')",
      "xmlexists('//a' PASSING BY VALUE '<a/>')",
      "xmlforest(1 AS a)",
      "xmlparse(CONTENT '<a/>' STRIP WHITESPACE)",
      "xmlpi(NAME php, 'x')",
      "xmlroot('<a/>', VERSION NO VALUE, STANDALONE YES)",
      "xmlserialize(CONTENT '<a/>' AS text)",
      "JSON_OBJECT('a': 1)",
      "JSON_ARRAY(1, 2)",
      "JSON('{}')",
      "JSON_SCALAR(1)",
      "JSON_SERIALIZE('{}')",
      "JSON_QUERY('{}', '$')",
      "JSON_EXISTS('{}', '$')",
      "JSON_VALUE('1', '$')",
      "generate_series(1, 3)",
      "pg_catalog.generate_series(1, 3)",
  };
  // Each {} is a slot for the call; the ROWS FROM place has two slots, both filled with the same
  // call.
  const char* places[] = {
      "SELECT {}",
      "SELECT * FROM {}",
      "SELECT * FROM {} AS c",
      "SELECT * FROM {} c(x)",
      "SELECT * FROM t, LATERAL {} WITH ORDINALITY AS c(x, n)",
      "SELECT * FROM ROWS FROM ({}, {}) WITH ORDINALITY",
      "SELECT * FROM t JOIN {} ON true",
  };
  for (const char* call : calls) {
    for (const char* place : places) {
      std::string sql = place;
      // Moving at past the inserted call matters. JSON('{}'), JSON_SERIALIZE('{}') and
      // JSON_QUERY('{}', '$') contain {} themselves, which a search from the slot's start would
      // find and replace again and again. For 'SELECT {}' and JSON('{}'), the text becomes SELECT
      // JSON('{}') and the next search starts after it.
      for (std::size_t at = 0; (at = sql.find("{}", at)) != std::string::npos;) {
        sql.replace(at, 2, call);
        at += std::strlen(call);
      }
      SCOPED_TRACE(sql);
      auto t = parse(sql, Dialect::Postgres);
      EXPECT_TRUE(t.has_value()) << t.error().text();
    }
  }
  // Expressions that are no call: in the select list, never in FROM.
  const char* expressions[] = {
      "ROW(1, 2)",
      "ARRAY[1]",
      "ARRAY(SELECT 1)",
      "GROUPING(a)",
      "int '1'",
      "interval '1 day'",
      "1 + 1",
      "(1)",
      "CAST(1 AS text)::int",
      "current_user()",
      "CASE WHEN true THEN 1 END",
  };
  for (const char* e : expressions) {
    SCOPED_TRACE(e);
    // current_user() passes this first check whatever the parse gives; the two checks below still
    // require it to be refused in FROM.
    EXPECT_TRUE(parse(std::string("SELECT ") + e + " FROM t GROUP BY a", Dialect::Postgres) ||
                std::string_view(e) == "current_user()");
    // Parse results convert to bool, so the ROWS FROM line tests for failure without has_value().
    EXPECT_FALSE(parse(std::string("SELECT * FROM ") + e, Dialect::Postgres).has_value());
    EXPECT_FALSE(parse(std::string("SELECT * FROM ROWS FROM (") + e + ")", Dialect::Postgres));
  }
  // A FROM item's call is windowless: OVER and FILTER after it are aliases
  // or nothing; and it takes neither ONLY nor TABLESAMPLE.
  struct Case {
    const char* sql;
    bool ok;
  };
  // over and filter after a FROM call are read as aliases, but with a parenthesis after them they
  // are refused. WITHIN GROUP, ONLY, TABLESAMPLE, a bare LATERAL coalesce and a bare collation are
  // refused too.
  const Case cases[] = {
      {"SELECT over.* FROM generate_series(1, 3) over", true},
      {"SELECT * FROM generate_series(1, 3) filter", true},
      {"SELECT * FROM json_arrayagg(1) over", true},
      {"SELECT * FROM generate_series(1, 3) OVER ()", false},
      {"SELECT * FROM generate_series(1, 3) FILTER (WHERE true)", false},
      {"SELECT * FROM JSON_ARRAYAGG(1) FILTER (WHERE true)", false},
      {"SELECT * FROM percentile_cont(0.5) WITHIN GROUP (ORDER BY 1)", false},
      {"SELECT * FROM ONLY CAST(1 AS text)", false},
      {"SELECT * FROM CAST(1 AS text) TABLESAMPLE SYSTEM (1)", false},
      {"SELECT * FROM LATERAL coalesce", false},
      {"SELECT * FROM collation", false},  // a function name, but no table name
      {"SELECT TREAT(1 AS int) + TREAT(x AS numeric(3, 1)), JSON_OBJECT(TREAT(1 AS text) VALUE 2) "
       "FROM t WHERE TREAT(x AS int) > 1 ORDER BY TREAT(y AS text)",
       true},
      {"SELECT TREAT(1)", false},
      {"SELECT JSON_OBJECT(1::text VALUE 2)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto t = parse(c.sql, Dialect::Postgres);
    EXPECT_EQ(t.has_value(), c.ok) << (t ? "" : t.error().text());
  }
}

// A keyword-led call in FROM is a table function of that call; a function
// application, a table called with its arguments; and a keyword that leads
// a call only with what follows it is, alone, the table it names.
TEST(Parser, FromItemsOfKeywordLedCalls) {
  // Six FROM items, one of each kind: a keyword-led call with ordinality and a two-column alias, a
  // bare coalesce, an ordinary call aliased over, LATERAL TREAT, a bare current_schema, and ROWS
  // FROM with two calls.
  auto t = parse(
      "SELECT * FROM CAST(1 AS text) WITH ORDINALITY AS c(x, n), coalesce, f(1) over, "
      "LATERAL TREAT(2 AS int), current_schema, ROWS FROM (collation for ('a'), g(3)) r",
      Dialect::Postgres);
  ASSERT_TRUE(t.has_value()) << t.error().text();
  const auto& from = only_select(*t).from;
  ASSERT_EQ(from.size(), 6u);
  const auto& cast = from[0].relation->as<TableFunction>();
  ASSERT_EQ(cast.kind, TableFactorKind::Function);
  EXPECT_TRUE(cast.with_ordinality);
  ASSERT_EQ(cast.functions.size(), 1u);
  EXPECT_EQ(cast.functions[0]->as<Cast>().form, Cast::Form::Cast);
  ASSERT_NE(cast.alias, nullptr);
  EXPECT_EQ(cast.alias->columns.size(), 2u);
  // coalesce leads a call only when its parenthesis follows, so alone it is the table named
  // coalesce, with no arguments.
  const auto& coalesce = from[1].relation->as<NamedTable>();
  ASSERT_EQ(coalesce.kind, TableFactorKind::Table);
  EXPECT_FALSE(coalesce.has_args);
  EXPECT_EQ(coalesce.name.parts[0].value, "coalesce");
  // An ordinary call in FROM stays a NamedTable with has_args set, and the over after it is its
  // alias.
  const auto& f = from[2].relation->as<NamedTable>();
  ASSERT_EQ(f.kind, TableFactorKind::Table);
  EXPECT_TRUE(f.has_args);
  ASSERT_NE(f.alias, nullptr);
  EXPECT_EQ(f.alias->name.value, "over");
  const auto& treat = from[3].relation->as<TableFunction>();
  ASSERT_EQ(treat.kind, TableFactorKind::Function);
  EXPECT_TRUE(treat.lateral);
  EXPECT_EQ(treat.functions[0]->as<Cast>().form, Cast::Form::Treat);
  // current_schema is a call with no parenthesis, so alone it becomes a function item holding a
  // keyword Literal, unlike coalesce.
  const auto& schema = from[4].relation->as<TableFunction>();
  ASSERT_EQ(schema.kind, TableFactorKind::Function);
  EXPECT_EQ(schema.functions[0]->as<Literal>().keyword, Keyword::CurrentSchema);
  const auto& rows = from[5].relation->as<TableFunction>();
  ASSERT_EQ(rows.kind, TableFactorKind::Function);
  EXPECT_TRUE(rows.rows_from);
  ASSERT_EQ(rows.functions.size(), 2u);
  EXPECT_EQ(rows.functions[0]->as<Function>().form, CallForm::Special);
  EXPECT_TRUE(t->may_have(Feature::TableCall));
}

// A CYCLE clause with typed literals, and SQLite's count(DISTINCT), are legal syntax; PostgreSQL
// refuses count(DISTINCT) as syntax.
TEST(Parser, FormsRefusedOnlyForTheirMeaningParse) {
  EXPECT_TRUE(parse("WITH RECURSIVE r(id, p) AS (SELECT 1, 2) CYCLE id SET c TO point '(1,1)' "
                    "DEFAULT point '(0,0)' USING path SELECT * FROM r",
                    Dialect::Postgres)
                  .has_value());
  EXPECT_TRUE(parse("SELECT count(DISTINCT) FROM t", Dialect::Sqlite).has_value());
  EXPECT_FALSE(parse("SELECT count(DISTINCT) FROM t", Dialect::Postgres).has_value());
}

// The semicolons in the trigger body, one of them after the END of a CASE, belong to the trigger.
// The text splits into the trigger, SELECT 1 and the INSERT, whose ';' inside a string does not
// end it either.
TEST(Parser, OpaqueStatementsEndAtTheirOwnSemicolon) {
  auto t = parse(
      "CREATE TRIGGER tr AFTER INSERT ON t BEGIN UPDATE u SET a = CASE WHEN 1 THEN 2 "
      "END; DELETE FROM v; END; SELECT 1; INSERT INTO t VALUES (';')",
      Dialect::Sqlite);
  ASSERT_TRUE(t.has_value()) << t.error().text();
  ASSERT_EQ(t->statements().size(), 3u);
  EXPECT_EQ(t->statements()[0]->kind, StatementKind::Other);
  EXPECT_EQ(t->statements()[1]->kind, StatementKind::Query);
  EXPECT_EQ(t->statements()[2]->as<OtherStatement>().verb, Keyword::Insert);

  // A BEGIN ATOMIC body likewise keeps its inner semicolons: the function and SELECT 3 make two
  // statements.
  auto atomic = parse(
      "CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; "
      "SELECT 2; END; SELECT 3",
      Dialect::Postgres);
  ASSERT_TRUE(atomic.has_value()) << atomic.error().text();
  EXPECT_EQ(atomic->statements().size(), 2u);
}

// A WITH inside a common table expression keeps its entries apart from the
// outer list, which goes on after it.
TEST(Parser, NestedWithListsKeepTheirOwnEntries) {
  // In each dialect, three WITH lists must stay apart: the outer one holds a and d, a's query
  // holds b and c, and c's query holds e.
  for (const Dialect dialect : {Dialect::Sqlite, Dialect::Postgres}) {
    auto tree = parse(
        "WITH a AS (WITH b AS (SELECT 1), c AS (WITH e AS (SELECT 0) SELECT 2) SELECT * FROM b), "
        "d AS (SELECT 3) SELECT 1",
        dialect);
    ASSERT_TRUE(tree.has_value()) << tree.error().explanation();
    // Joins the entry names with a space after each, so an outer list of a and d reads 'a d '.
    const auto names = [](const With* with) {
      std::string out;
      for (const Cte* c : with->ctes) out += std::string(c->name.value) + " ";
      return out;
    };
    const Query* outer = tree->statements().front()->as<QueryStatement>().query;
    ASSERT_NE(outer->with, nullptr);
    EXPECT_EQ(names(outer->with), "a d ");
    // The first outer entry's query has a WITH of its own, whose second entry, c, has another.
    const Query* inner = outer->with->ctes[0]->query;
    ASSERT_NE(inner->with, nullptr);
    EXPECT_EQ(names(inner->with), "b c ");
    EXPECT_EQ(names(inner->with->ctes[1]->query->with), "e ");
  }
  // Lists of thousands of entries, one inside another, across the blocks
  // the entries are kept in.
  constexpr int kOuter = 10000;
  constexpr int kInner = 5000;
  constexpr int kHolder = 5000;  // the outer entry whose query has the inner list
  // Builds a WITH of 10000 entries a0 to a9999. Entry a5000's query opens its own WITH of b0 to
  // b4999 before its SELECT 1.
  std::string sql = "WITH ";
  for (int i = 0; i < kOuter; ++i) {
    // i = 0 writes 'a0 AS (' and each later i writes ', a<i> AS ('; the closing parenthesis comes
    // after the SELECT 1 below.
    sql += (i == 0 ? "a" : ", a") + std::to_string(i) + " AS (";
    if (i == kHolder) {
      sql += "WITH ";
      for (int k = 0; k < kInner; ++k)
        sql += (k == 0 ? "b" : ", b") + std::to_string(k) + " AS (SELECT 1)";
      sql += " ";
    }
    sql += "SELECT 1)";
  }
  sql += " SELECT 1";
  auto tree = parse(sql, Dialect::Postgres);
  ASSERT_TRUE(tree.has_value()) << tree.error().explanation();
  // The entries of `with` not named `prefix` and their index, in order.
  const auto misnamed = [](const With& with, const char* prefix) {
    int count = 0;
    for (std::size_t i = 0; i < with.ctes.size(); ++i)
      if (with.ctes[i]->name.value != prefix + std::to_string(i)) ++count;
    return count;
  };
  const With* outer = tree->statements().front()->as<QueryStatement>().query->with;
  ASSERT_NE(outer, nullptr);
  ASSERT_EQ(outer->ctes.size(), std::size_t{kOuter});
  EXPECT_EQ(misnamed(*outer, "a"), 0);
  // Entry 5000 of the outer list must own the inner list. Its names b0 to b4999 match their
  // indexes, and the outer check above shows no b entry mixed into a0 to a9999.
  const With* inner = outer->ctes[kHolder]->query->with;
  ASSERT_NE(inner, nullptr);
  ASSERT_EQ(inner->ctes.size(), std::size_t{kInner});
  EXPECT_EQ(misnamed(*inner, "b"), 0);
}

// A token read at the start of a production and used at its end, with tens of
// thousands of tokens between: the parser keeps only a window of recent
// tokens, so what it needs of such a token must outlast the window.
TEST(Parser, TokensReadLongBeforeTheirUseStillHold) {
  // terms is '1 + 1 + ... + 1' with 30001 ones, 60001 tokens not counting white space. It is
  // placed between a word and the point where that word is used.
  std::string terms = "1";
  for (int i = 0; i < 30000; ++i) terms += " + 1";

  // A keyword-led call: its name and span come from the word before its
  // arguments.
  {
    const std::string sql = "SELECT coalesce(" + terms + ")";
    auto tree = parse(sql, Dialect::Postgres);
    ASSERT_TRUE(tree.has_value()) << tree.error().text();
    const Expr* e = only_select(*tree).items[0].expr;
    ASSERT_EQ(e->kind, ExprKind::Function);
    const auto& f = e->as<Function>();
    ASSERT_EQ(f.name.parts.size(), 1u);
    EXPECT_EQ(f.name.parts[0].value, "coalesce");
    EXPECT_EQ(f.name.parts[0].keyword, Keyword::Coalesce);
    // 'SELECT ' is 7 bytes and 'coalesce' 8, so the name spans bytes 7 to 15. The call's span runs
    // to the closing parenthesis, which ends the text.
    EXPECT_EQ(f.name.span.begin, 7u);
    EXPECT_EQ(f.name.span.end, 15u);
    EXPECT_EQ(f.span.begin, 7u);
    EXPECT_EQ(f.span.end, sql.size());
  }
  // XMLTABLE as a FROM item, its word read before every argument.
  {
    const std::string sql =
        "SELECT * FROM XMLTABLE('/r' PASSING (" + terms + ") COLUMNS a int) AS x";
    auto tree = parse(sql, Dialect::Postgres);
    ASSERT_TRUE(tree.has_value()) << tree.error().text();
    const TableFactor* from = only_select(*tree).from[0].relation;
    const Expr* call = static_cast<const TableFunction*>(from)->functions[0];
    const auto& f = call->as<Function>();
    EXPECT_EQ(f.name.parts[0].value, "XMLTABLE");
    // 'SELECT * FROM ' is 14 bytes, so the call starts at XMLTABLE and ends at its closing
    // parenthesis, before ' AS x'.
    EXPECT_EQ(f.span.begin, 14u);
    EXPECT_EQ(f.span.end, sql.size() - std::string(" AS x").size());
  }
  // OPERATOR(...) as an infix: its text runs from the word to the close.
  {
    // 30000 'x.' qualifiers come before '+'. The operator's stored text must equal the whole
    // OPERATOR(...) text, from the word read first to the last parenthesis.
    std::string op = "OPERATOR(";
    for (int i = 0; i < 30000; ++i) op += "x.";
    op += "+)";
    const std::string sql = "SELECT 1 " + op + " 2";
    auto tree = parse(sql, Dialect::Postgres);
    ASSERT_TRUE(tree.has_value()) << tree.error().text();
    const Expr* e = only_select(*tree).items[0].expr;
    ASSERT_EQ(e->kind, ExprKind::Binary);
    EXPECT_EQ(e->as<Binary>().op, op);
  }
  // A qualified function name: whether its first word may lead one is
  // asked after the whole name is read ("left" is no column name).
  {
    // 'left' followed by 30000 '.a' parts, then (1): the whole name is read before its first word
    // is judged.
    std::string name = "left";
    for (int i = 0; i < 30000; ++i) name += ".a";
    const std::string sql = "SELECT " + name + "(1)";
    auto tree = parse(sql, Dialect::Postgres);
    ASSERT_FALSE(tree.has_value());
    EXPECT_EQ(tree.error().what, "a function name");
    EXPECT_EQ(tree.error().found, "(");
    // The error points at the '(' right after the name: the 7 bytes of 'SELECT ' plus the length
    // of the name.
    EXPECT_EQ(tree.error().begin, 7 + name.size());
    // The same name from a word that may lead one is a call.
    const std::string call = "SELECT a" + name.substr(4) + "(1)";
    EXPECT_TRUE(parse(call, Dialect::Postgres).has_value());
  }
}

// A text that fails to tokenize anywhere reports that failure, even when
// the parser failed on a token long before it; a text that tokenizes to
// its end keeps the parser's failure.
TEST(Parser, ATokenizerFailureAfterAParserFailureIsTheOneReported) {
  // between is the number of quoted tokens between the parser's failure and the open string. They
  // alternate between strings and quoted names, each with a doubled quote inside.
  for (const std::size_t between : {0u, 300u, 5000u, 20000u}) {
    std::string rest;
    for (std::size_t i = 0; i < between; ++i) rest += i % 2 ? " \"q\"\"x\"" : " 'it''s'";
    for (const Dialect dialect : {Dialect::Sqlite, Dialect::Postgres}) {
      SCOPED_TRACE(testing::Message() << between << " tokens between");
      auto failed = parse("SELECT 1 FORM" + rest + " 'open", dialect);
      ASSERT_FALSE(failed.has_value());
      EXPECT_EQ(failed.error().kind, ParseError::Kind::Tokenizer);
      EXPECT_EQ(failed.error().what, "Unterminated string literal");
      // 'SELECT 1 FORM' is 13 bytes; after rest and one space, the open quote begins at byte 13 +
      // rest.size() + 1.
      EXPECT_EQ(failed.error().begin, 13 + rest.size() + 1);
      // Here the string is closed, so the text tokenizes to its end and the parser's failure is
      // the one reported.
      auto kept = parse("SELECT 1 FORM" + rest + " 'closed'", dialect);
      ASSERT_FALSE(kept.has_value());
      EXPECT_EQ(kept.error().kind, ParseError::Kind::Parser);
      // FORM is the alias of 1: the parser fails on the token after it.
      EXPECT_EQ(kept.error().begin, 14u);
    }
  }
}

// The parser reads its tokens in batches into chunks of a few thousand: a
// text that ends, or fails, at or just past a chunk's last token is read
// as any other. Each text is an expression cut short after `count` tokens.
TEST(Parser, TextsEndingAtTheEdgeOfAChunkOfTokens) {
  struct Tail {
    const char* text;
    ParseError::Kind kind;
    const char* what;
  };
  // Three ways to end after the last operator: nothing, white space and a comment, or a string
  // left open.
  const Tail tails[] = {
      {"", ParseError::Kind::Parser, "an expression"},
      {"  \n -- and a comment", ParseError::Kind::Parser, "an expression"},
      {" 'open", ParseError::Kind::Tokenizer, "Unterminated string literal"},
  };
  for (const char* sep : {" ", ""}) {
    for (std::size_t count : {4094u, 4095u, 4096u, 4097u, 8191u, 8192u, 8193u}) {
      // SELECT 1 + 1 + ... + (or + +): count tokens, the last an operator.
      std::string sql = "SELECT 1";
      // have counts SELECT and 1; white space is not counted. For count 4095 the loop stops at
      // have = 4094 and one '+' ends the text at 4095 tokens. For 4096 it also stops at 4094, and
      // the extra '+' gives '+ +' and 4096 tokens.
      std::size_t have = 2;
      while (have + 2 < count) {
        sql += sep;
        sql += "+";
        sql += sep;
        sql += "1";
        have += 2;
      }
      if (have + 2 == count) sql += std::string(sep) + "+";
      sql += std::string(sep) + "+";
      // ends_at is the byte just after the last '+', where EOF is placed whatever white space or
      // comment follows.
      const std::size_t ends_at = sql.size();
      for (const Tail& tail : tails) {
        SCOPED_TRACE(testing::Message() << "separator '" << sep << "', " << count
                                        << " tokens, tail '" << tail.text << "'");
        const std::string text = sql + tail.text;
        auto t = parse(text, Dialect::Postgres);
        ASSERT_FALSE(t.has_value());
        EXPECT_EQ(t.error().kind, tail.kind);
        EXPECT_EQ(t.error().what, tail.what);
        // The end is just after the last operator; the unterminated string
        // starts one byte after it.
        const std::size_t at = tail.kind == ParseError::Kind::Parser ? ends_at : ends_at + 1;
        EXPECT_EQ(t.error().begin, at);
        // The text before the tail is one line of ASCII, so the column is the byte offset plus
        // one.
        EXPECT_EQ(t.error().start, (Location{1, static_cast<std::uint32_t>(at + 1)}));
      }
    }
  }
}

// Looking ahead of the current token across the edge of what has been read
// (a batch of tokens) and of a chunk of tokens: the name, periods and star of
// a qualified wildcard on both sides of it.
TEST(Parser, LooksAheadAcrossTheEdgesOfTheTokensRead) {
  // Positions run from six tokens before to one token after each edge at 256, 512, 4096 and 8192
  // tokens, so the qualified name, its periods and its star straddle a boundary.
  std::vector<std::size_t> places;
  for (std::size_t edge : {256u, 512u, 4096u, 8192u})
    for (std::size_t at = edge - 6; at <= edge + 1; ++at) places.push_back(at);
  for (const char* sep : {" ", ""}) {
    for (std::size_t at : places) {
      // The wildcard's first name is token number `at`: SELECT, then items.
      std::string sql = "SELECT ";
      std::size_t have = 1;
      // The items add tokens in pairs ('1' and ','), so an odd gap first takes '-1,', three
      // tokens. For at = 250 the gap is 249, which is odd, so '-1,' brings have to 4 and the pairs
      // then reach 250.
      if ((at - have) % 2 != 0) {
        sql += "-1,";
        have += 3;
      }
      while (have < at) {
        sql += sep;
        sql += "1,";
        have += 2;
      }
      for (Dialect d : {Dialect::Sqlite, Dialect::Postgres}) {
        // SQLite gets a one-part qualifier, 't.*', and PostgreSQL a two-part one, 's.t.*', so the
        // lookahead covers two more tokens in PostgreSQL.
        const std::string text = sql + sep + (d == Dialect::Sqlite ? "t.*" : "s.t.*") + " FROM t";
        SCOPED_TRACE(testing::Message()
                     << "token " << at << ", separator '" << sep << "', dialect " << int(d));
        auto t = parse(text, d);
        ASSERT_TRUE(t.has_value()) << t.error().text();
        const SelectItem& last = only_select(*t).items.back();
        ASSERT_EQ(last.kind, SelectItem::Kind::QualifiedWildcard);
        EXPECT_EQ(last.qualifier->parts.size(), d == Dialect::Sqlite ? 1u : 2u);
        EXPECT_EQ(last.qualifier->parts.back().value, "t");
      }
    }
  }
}

// The interrupt is asked every few thousand tokens read, white space and
// comments included: a text of mostly white space is asked as often as one
// of as many tokens that all count.
TEST(Parser, InterruptIsAskedByTokensReadTriviaIncluded) {
  // Counts each call of stop(); asked is mutable because stop() is const. With stop_at at 0 it
  // never stops, since asked is at least 1 after the increment.
  struct Counting : Interrupt {
    mutable int asked = 0;
    int stop_at = 0;  // 0: never stop
    bool stop() const override { return ++asked == stop_at; }
  };
  // "1+1+...+1" of 2m - 1 terms has as many tokens as "1 + 1 ..." of m
  // terms, of which about half are white space.
  const auto sum = [](std::size_t terms, const char* sep) {
    std::string sql = "SELECT 1";
    for (std::size_t i = 1; i < terms; ++i) sql += std::string(sep) + "+" + sep + "1";
    return sql;
  };
  // For m = 1000 a text has 3999 tokens, fewer than 4096, so the interrupt may be asked zero
  // times; that is why the stop check below needs a.asked > 0.
  for (std::size_t m : {1000u, 10000u, 20000u}) {
    SCOPED_TRACE(m);
    const std::string dense_sql = sum(2 * m - 1, "");
    const std::string sparse_sql = sum(m, " ");
    Counting a;
    Counting b;
    ASSERT_TRUE(parse(dense_sql, Dialect::Postgres, &a).has_value());
    ASSERT_TRUE(parse(sparse_sql, Dialect::Postgres, &b).has_value());
    EXPECT_EQ(a.asked, b.asked);
    // About once per 4096 tokens.
    const std::size_t tokens = 4 * m - 1;
    // For m = 20000 there are 79999 tokens, and 79999 / 4096 = 19, so 18 to 20 asks pass.
    EXPECT_GE(a.asked, static_cast<int>(tokens / 4096) - 1);
    EXPECT_LE(a.asked, static_cast<int>(tokens / 4096) + 1);
    // Told to stop, it stops.
    if (a.asked > 0) {
      Counting stopper;
      // stop() returns true on its first call, and the parse ends with kind Interrupted.
      stopper.stop_at = 1;
      auto t = parse(sparse_sql, Dialect::Postgres, &stopper);
      ASSERT_FALSE(t.has_value());
      EXPECT_EQ(t.error().kind, ParseError::Kind::Interrupted);
    }
  }
}

}  // namespace
}  // namespace tarvex::sql
