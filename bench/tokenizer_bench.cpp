// Tokenizer throughput over a few megabytes of mixed SQL, and over the 2 MB
// chain of common table expressions the read-only check is measured on,
// against sqlite3_complete() on the same text (it scans the same tokens with
// SQLite's own lexer). Each BM_SqliteComplete row runs before the tokenizer
// rows that report their time as a ratio to it ("x_complete").
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "sql/tokenizer.h"

namespace {

// A deterministic corpus of realistic statements: keywords, identifiers
// (some quoted), strings with doubled quotes and non-ASCII text, numbers,
// line and block comments, placeholders and operators.
const std::string& corpus() {
  static const std::string text = [] {
    const char* names[] = {"users",    "orders",   "order_items",       "\"Audit Log\"",
                           "products", "invoices", "customer_accounts", "t"};
    const char* columns[] = {"id",     "name",    "email",    "created_at",       "total",
                             "status", "user_id", "quantity", "\"Display Name\"", "price"};
    const char* strings[] = {
        "'active'",        "'it''s done'",          "'caf\xc3\xa9 cr\xc3\xa8me'",
        "'%@example.com'", "'2024-01-31 12:00:00'", "''"};
    std::uint32_t seed = 12345;
    auto pick = [&seed](std::uint32_t n) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 16) % n;
    };
    std::string s;
    s.reserve(4 << 20);
    while (s.size() < (4u << 20)) {
      const char* t = names[pick(8)];
      const char* a = columns[pick(10)];
      const char* b = columns[pick(10)];
      const char* str = strings[pick(6)];
      switch (pick(5)) {
        case 0:
          s += "SELECT u.";
          s += a;
          s += ", u.";
          s += b;
          s += ", count(*) AS n, sum(o.total) / 100.0 AS amount\n  FROM ";
          s += t;
          s += " u\n  JOIN orders o ON o.user_id = u.id -- only paid ones\n WHERE u.";
          s += a;
          s += " = ";
          s += str;
          s += " AND o.total >= 12.5e2 AND u.id <> ?1\n GROUP BY 1, 2 ORDER BY n DESC LIMIT 50;\n";
          break;
        case 1:
          s += "/* nightly import: keep ids stable */\nINSERT INTO ";
          s += t;
          s += " (";
          s += a;
          s += ", ";
          s += b;
          s += ") VALUES (";
          s += str;
          s += ", 42), (:name, 31), (NULL, -7);\n";
          break;
        case 2:
          s += "UPDATE ";
          s += t;
          s += " SET ";
          s += a;
          s += " = ";
          s += a;
          s += " + 1, ";
          s += b;
          s += " = coalesce(";
          s += b;
          s += ", ";
          s += str;
          s += ") WHERE id IN (1, 2, 3, 5, 8, 13) AND ";
          s += a;
          s += " IS NOT NULL;\n";
          break;
        case 3:
          s += "WITH recent AS (SELECT * FROM ";
          s += t;
          s += " WHERE created_at > '2024-01-01') SELECT ";
          s += a;
          s += ", CASE WHEN ";
          s += b;
          s += " BETWEEN 10 AND 20 THEN 'mid' ELSE 'other' END FROM recent;\n";
          break;
        default:
          s += "DELETE FROM ";
          s += t;
          s += " WHERE ";
          s += a;
          s += " || 'x' LIKE ";
          s += str;
          s += " ESCAPE '\\'; -- cleanup\n";
          break;
      }
    }
    return s;
  }();
  return text;
}

// WITH a0 AS (SELECT 1), a1 AS (SELECT 1), ... SELECT 1 of about 2 MB: short
// words, small numbers and punctuation, no white space but single blanks.
const std::string& ctes() {
  static const std::string text = [] {
    std::string s = "WITH a0 AS (SELECT 1)";
    for (int i = 1; s.size() + 9 < 2'000'000; ++i) {
      s += ", a";
      s += std::to_string(i);
      s += " AS (SELECT 1)";
    }
    s += " SELECT 1";
    return s;
  }();
  return text;
}

const std::string& text_of(std::int64_t which) { return which == 0 ? corpus() : ctes(); }

// Per pass, set by BM_SqliteComplete for the corpus (0) and the CTE text (1).
std::array<double, 2> g_complete_seconds{};

// Argument: the text (0 the corpus, 1 the CTE chain).
void BM_SqliteComplete(benchmark::State& state) {
  const std::string& sql = text_of(state.range(0));
  double total = 0;
  std::int64_t passes = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(sqlite3_complete(sql.c_str()));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    ++passes;
  }
  g_complete_seconds[static_cast<std::size_t>(state.range(0))] =
      total / static_cast<double>(passes);
  state.SetBytesProcessed(static_cast<std::int64_t>(sql.size()) * passes);
}
BENCHMARK(BM_SqliteComplete)->Arg(0)->Unit(benchmark::kMillisecond);

// Times whole passes over text `which`: `pass` tokenizes it and gives the
// tokens read, or sets `error`. Reports the time as a ratio to
// sqlite3_complete's ("x_complete").
template <class Pass>
void time_passes(benchmark::State& state, Pass pass, std::int64_t which = 0) {
  const auto dialect = static_cast<tarvex::sql::Dialect>(state.range(0));
  const std::string& sql = text_of(which);
  const double complete = g_complete_seconds[static_cast<std::size_t>(which)];
  double total = 0;
  std::int64_t passes = 0;
  std::int64_t tokens = 0;
  std::string error;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    tokens = pass(tarvex::sql::Tokenizer(sql, dialect), error);
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    ++passes;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(sql.size()) * passes);
  state.counters["tokens"] = static_cast<double>(tokens);
  if (complete > 0) {
    state.counters["x_complete"] = total / static_cast<double>(passes) / complete;
  }
}

// One token a call.
void BM_Tokenize(benchmark::State& state) {
  time_passes(state, [](tarvex::sql::Tokenizer tokenizer, std::string& error) {
    tarvex::sql::Token token;
    std::int64_t tokens = 0;
    for (;;) {
      auto more = tokenizer.next(token);
      if (!more) {
        error = more.error().message;
        break;
      }
      if (!*more) break;
      ++tokens;
      benchmark::DoNotOptimize(token.keyword);
    }
    return tokens;
  });
}
BENCHMARK(BM_Tokenize)
    ->Arg(static_cast<int>(tarvex::sql::Dialect::Sqlite))
    ->Arg(static_cast<int>(tarvex::sql::Dialect::Postgres))
    ->Arg(static_cast<int>(tarvex::sql::Dialect::Generic))
    ->Unit(benchmark::kMillisecond);

// The batch form: the same tokens, many to a call.
std::int64_t batch_pass(tarvex::sql::Tokenizer tokenizer, std::string& error) {
  std::array<tarvex::sql::Token, 64> batch;
  std::int64_t tokens = 0;
  for (;;) {
    auto read = tokenizer.next(std::span<tarvex::sql::Token>(batch));
    if (!read) {
      error = read.error().message;
      break;
    }
    if (*read == 0) break;
    tokens += static_cast<std::int64_t>(*read);
    benchmark::DoNotOptimize(batch[*read - 1].keyword);
  }
  return tokens;
}

void BM_TokenizeBatch(benchmark::State& state) { time_passes(state, batch_pass); }
BENCHMARK(BM_TokenizeBatch)
    ->Arg(static_cast<int>(tarvex::sql::Dialect::Sqlite))
    ->Arg(static_cast<int>(tarvex::sql::Dialect::Postgres))
    ->Arg(static_cast<int>(tarvex::sql::Dialect::Generic))
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_SqliteComplete)->Name("BM_SqliteComplete/ctes")->Arg(1)->Unit(benchmark::kMillisecond);

// The batch form over the CTE chain.
void BM_TokenizeBatchCtes(benchmark::State& state) { time_passes(state, batch_pass, 1); }
BENCHMARK(BM_TokenizeBatchCtes)
    ->Arg(static_cast<int>(tarvex::sql::Dialect::Sqlite))
    ->Arg(static_cast<int>(tarvex::sql::Dialect::Postgres))
    ->Unit(benchmark::kMillisecond);

// The vector form, as the parser uses it.
void BM_TokenizeAll(benchmark::State& state) {
  const std::string& sql = corpus();
  for (auto _ : state) {
    auto tokens = tarvex::sql::tokenize(sql, tarvex::sql::Dialect::Sqlite);
    benchmark::DoNotOptimize(tokens.tokens.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(sql.size()) * state.iterations());
}
BENCHMARK(BM_TokenizeAll)->Unit(benchmark::kMillisecond);

}  // namespace
