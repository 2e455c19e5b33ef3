// query::postgres fetching 1,000,000 rows against a plain libpq fetch of the
// same query over a connection with the same TLS settings, in the same run.
// Needs the test server: run through scripts/with-services.sh (reads
// TARVEX_TEST_PG_URL and TARVEX_TEST_PG_CA).
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <string>

#include "engine/query_postgres.h"
#include "util/pq.h"

namespace {

constexpr const char* kSql =
    "SELECT g, g::text || ' row', g * 0.5::float8, (g % 2 = 0), g::numeric / 8"
    " FROM generate_series(1, 1000000) AS g";

const char* env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

bool have_server(benchmark::State& state) {
  if (env("TARVEX_TEST_PG_URL") == nullptr || env("TARVEX_TEST_PG_CA") == nullptr) {
    state.SkipWithError("TARVEX_TEST_PG_URL and TARVEX_TEST_PG_CA are not set");
    return false;
  }
  return true;
}

void BM_PlainLibpq(benchmark::State& state) {
  if (!have_server(state)) return;
  std::string conninfo = std::string(env("TARVEX_TEST_PG_URL"));
  for (auto _ : state) {
    tarvex::pq::Connection conn(PQconnectdb(conninfo.c_str()));
    if (PQstatus(conn.get()) != CONNECTION_OK) {
      state.SkipWithError("could not connect");
      return;
    }
    tarvex::pq::Result result(PQexec(conn.get(), kSql));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
      state.SkipWithError("query failed");
      return;
    }
    std::size_t bytes = 0;
    const int rows = PQntuples(result.get());
    const int columns = PQnfields(result.get());
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        bytes += static_cast<std::size_t>(PQgetlength(result.get(), r, c));
        benchmark::DoNotOptimize(PQgetvalue(result.get(), r, c));
      }
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
}

void BM_QueryPostgres(benchmark::State& state) {
  if (!have_server(state)) return;
  const std::string url = env("TARVEX_TEST_PG_URL");
  const tarvex::postgres::TlsSettings trust{env("TARVEX_TEST_PG_CA")};
  for (auto _ : state) {
    auto result = tarvex::query::postgres(url, kSql, {}, tarvex::QueryTimeout(),
                                          tarvex::Allowed::All, tarvex::QueryCancel(), trust);
    if (!result || result->rows.size() != 1000000) {
      state.SkipWithError("query failed");
      return;
    }
    benchmark::DoNotOptimize(result->rows[0].data());
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
}

BENCHMARK(BM_PlainLibpq)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_QueryPostgres)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace
