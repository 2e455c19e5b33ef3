// Proves the PostgreSQL test service: TLS verified against the test CA, SCRAM
// passwords, and the variables that describe it agree with each other.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testing/services.h"
#include "util/pq.h"

namespace tarvex::test {
namespace {

// Connects with keywords, so each variable is used on its own.
pq::Connection connect(const PostgresServer& pg, const std::string& password,
                       const std::string& root_cert) {
  // The values array points into this string, so it must outlive the PQconnectdbParams call.
  const std::string port = std::to_string(pg.port);
  // Keys and values are parallel arrays, each ending in nullptr; with expand_dbname 0, dbname is
  // taken as a plain name and not parsed as a connection string.
  const std::vector<const char*> keys = {"host",   "port",    "user",        "password",
                                         "dbname", "sslmode", "sslrootcert", "connect_timeout",
                                         nullptr};
  const std::vector<const char*> values = {pg.host.c_str(),
                                           port.c_str(),
                                           pg.user.c_str(),
                                           password.c_str(),
                                           pg.database.c_str(),
                                           "verify-full",
                                           root_cert.c_str(),
                                           "10",
                                           nullptr};
  // libpq returns a connection object even when connecting fails, so callers check PQstatus and
  // PQerrorMessage on it.
  return pq::Connection(PQconnectdbParams(keys.data(), values.data(), 0));
}

TEST(PostgresService, UrlConnectsOverVerifiedTlsAndRunsSelect) {
  TARVEX_REQUIRE_POSTGRES(pg);
  // Only the URL is used here, so its sslmode=verify-full and CA alone must be enough to connect.
  pq::Connection conn(PQconnectdb(pg.url.c_str()));
  ASSERT_NE(conn, nullptr);
  ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());
  // A value of 1 shows that the session really runs over TLS, not merely that it connected.
  EXPECT_EQ(PQsslInUse(conn.get()), 1);

  pq::Result result(PQexec(conn.get(), "SELECT 1"));
  ASSERT_EQ(PQresultStatus(result.get()), PGRES_TUPLES_OK) << PQerrorMessage(conn.get());
  ASSERT_EQ(PQntuples(result.get()), 1);
  EXPECT_STREQ(PQgetvalue(result.get(), 0, 0), "1");
}

TEST(PostgresService, VariablesDescribeTheSameServer) {
  TARVEX_REQUIRE_POSTGRES(pg);
  EXPECT_EQ(pg.host, "127.0.0.1");
  // Connecting through the separate host, port, user, database and CA fields, instead of the URL,
  // shows that they describe the same server.
  pq::Connection conn = connect(pg, pg.password, pg.ca_file);
  ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());
  EXPECT_EQ(PQsslInUse(conn.get()), 1);
  pq::Result result(PQexec(conn.get(),
                           "SELECT rolsuper, current_database() FROM pg_roles "
                           "WHERE rolname = current_user"));
  ASSERT_EQ(PQresultStatus(result.get()), PGRES_TUPLES_OK) << PQerrorMessage(conn.get());
  // libpq returns booleans in text form, so a superuser role reads as "t".
  EXPECT_STREQ(PQgetvalue(result.get(), 0, 0), "t");
  EXPECT_EQ(PQgetvalue(result.get(), 0, 1), pg.database);

  // The release asked for is the one answering.
  if (const char* release = std::getenv("TARVEX_TEST_PG_VERSION"); release != nullptr) {
    pq::Result major(
        PQexec(conn.get(), "SELECT current_setting('server_version_num')::int / 10000"));
    ASSERT_EQ(PQresultStatus(major.get()), PGRES_TUPLES_OK) << PQerrorMessage(conn.get());
    EXPECT_STREQ(PQgetvalue(major.get(), 0, 0), release);
  }
}

TEST(PostgresService, RefusesUnknownCaAndWrongPassword) {
  TARVEX_REQUIRE_POSTGRES(pg);
  struct Case {
    const char* name;
    std::string password;
    std::string root_cert;
    const char* error;
  };
  const std::vector<Case> cases = {
      // The system's CAs are valid, but none of them signed the test server.
      {"unknown CA", pg.password, "/etc/ssl/certs/ca-certificates.crt",
       "certificate verify failed"},
      {"wrong password", pg.password + "x", pg.ca_file, "password authentication failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pq::Connection conn = connect(pg, c.password, c.root_cert);
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(PQstatus(conn.get()), CONNECTION_BAD);
    // Each case must fail with its own cause, matched as a substring of libpq's error message.
    EXPECT_NE(std::string(PQerrorMessage(conn.get())).find(c.error), std::string::npos)
        << PQerrorMessage(conn.get());
  }
}

}  // namespace
}  // namespace tarvex::test
