/*
 * Tests the PostgreSQL connection layer: parsing connection texts into settings, the libpq keyword
 * pairs built from them, reading a SQLSTATE out of a libpq message, the TLS probe, connect's rules
 * for TLS and falling back to plain, and the per-thread time cap. The unit tests run against
 * FakeServer, a local listener that answers an SSL request with a chosen byte, never answers, or
 * never accepts. The ConnectToServer and CancelTarget tests need a real server from
 * TARVEX_REQUIRE_POSTGRES, together with its CA file. Tests that set PG* environment variables
 * unset them again, because libpq reads them on every connect.
 */
#include "engine/postgres_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <vector>

#include "testing/postgres_support.h"

namespace tarvex::postgres {
namespace {

using test::FakeServer;

// Folds the ordered keyword pairs into a map so that a test can read the value libpq would act on
// for one keyword; `tls` picks the TLS or plain variant of the pairs, as the sslmode check at the
// end of TheRulesOverrideTheText shows.
std::map<std::string, std::string> keyword_map(const ConnectionSettings& s, bool tls,
                                               const TlsSettings& trust) {
  std::map<std::string, std::string> m;
  // Later pairs win, as they do for libpq.
  for (const auto& [k, v] : connection_keywords(s, tls, trust)) m[k] = v;
  return m;
}

// A text with no sslmode is Prefer and one with no time-out gets 5 s; verify-full and verify-ca
// both read as Require; a zero or negative time-out falls back to 5; a quoted ' 7 ' is read as 7.
TEST(ParseSettings, ReadsModesAndTimeouts) {
  struct Case {
    const char* text;
    SslMode mode;
    int timeout;
  };
  const Case cases[] = {
      {"postgresql://u@h/db", SslMode::Prefer, 5},
      {"host=h sslmode=disable", SslMode::Disable, 5},
      {"host=h sslmode=prefer connect_timeout=12", SslMode::Prefer, 12},
      {"postgresql://h/db?sslmode=require", SslMode::Require, 5},
      {"postgresql://h/db?sslmode=verify-full&connect_timeout=0", SslMode::Require, 5},
      {"host=h sslmode=verify-ca connect_timeout=-3", SslMode::Require, 5},
      {"host=h connect_timeout=' 7 '", SslMode::Prefer, 7},
  };
  for (const auto& c : cases) {
    // Labels any failure with the case's text, since one loop runs every case in a single test.
    SCOPED_TRACE(c.text);
    auto s = parse_settings(c.text);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->ssl_mode, c.mode);
    EXPECT_EQ(s->connect_timeout.count(), c.timeout);
  }
}

// Invalid sslmodes (allow, no-verify, bogus), an unreadable time-out, an unknown key and an
// unterminated quote must all be refused. Each text carries a password.
TEST(ParseSettings, RefusesWithoutShowingTheText) {
  const char* texts[] = {
      "postgresql://u:s3cret@h/db?sslmode=allow", "postgresql://u:s3cret@h/db?sslmode=no-verify",
      "host=h password=s3cret sslmode=bogus",     "host=h password=s3cret connect_timeout=soon",
      "postgresql://u:s3cret@h/db?nosuchkey=1",   "host='unterminated password=s3cret",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto s = parse_settings(text);
    ASSERT_FALSE(s.has_value());
    // Comparing the whole error with the fixed message shows that no part of the text, password
    // included, reaches it.
    EXPECT_EQ(s.error(), error::message("Invalid PostgreSQL connection string"));
  }
}

// Some keys are decided by the layer whatever the text says: sslmode, root certificates,
// gssencmode, client_encoding, minimum TLS version and connect_timeout. Host, application_name and
// client certificate paths pass through from the text.
TEST(ConnectionKeywords, TheRulesOverrideTheText) {
  auto s = parse_settings(
      "host=h user=u sslmode=verify-ca sslrootcert=/tmp/mine.crt gssencmode=prefer "
      "client_encoding=LATIN1 ssl_min_protocol_version=TLSv1 application_name=x "
      "sslcert=/tmp/client.crt sslkey=/tmp/client.key");
  ASSERT_TRUE(s.has_value());
  TlsSettings trust{"/etc/trust.crt"};
  auto tls = keyword_map(*s, true, trust);
  // With TLS on, the text's verify-ca is raised to verify-full, so the host name is checked as
  // well.
  EXPECT_EQ(tls["sslmode"], "verify-full");
  // The text's own CA file is this database's trust anchors; without one
  // (or with an empty one) the setting's file.
  EXPECT_EQ(tls["sslrootcert"], "/tmp/mine.crt");
  // A text with no sslrootcert, or with an empty one, gets the TlsSettings file.
  EXPECT_EQ(keyword_map(*parse_settings("host=h"), true, trust)["sslrootcert"], "/etc/trust.crt");
  EXPECT_EQ(keyword_map(*parse_settings("host=h sslrootcert=''"), true, trust)["sslrootcert"],
            "/etc/trust.crt");
  // Client certificates follow the text.
  EXPECT_EQ(tls["sslcert"], "/tmp/client.crt");
  EXPECT_EQ(tls["sslkey"], "/tmp/client.key");
  EXPECT_EQ(tls["gssencmode"], "disable");
  EXPECT_EQ(tls["client_encoding"], "UTF8");
  // The text's TLSv1 minimum is raised to TLSv1.2.
  EXPECT_EQ(tls["ssl_min_protocol_version"], "TLSv1.2");
  // The text gives no time-out, so the default of 5 s is passed.
  EXPECT_EQ(tls["connect_timeout"], "5");
  EXPECT_EQ(tls["application_name"], "x");
  EXPECT_EQ(tls["host"], "h");
  EXPECT_EQ(keyword_map(*s, false, trust)["sslmode"], "disable");
  // None of the decided keys is passed on from the text.
  for (const auto& [k, v] : s->options) {
    EXPECT_NE(k, "sslrootcert");
    EXPECT_NE(k, "client_encoding");
  }
}

// Where a text is silent on the port or the database, PGPORT and PGDATABASE
// do not move the connection: libpq is handed its own defaults, port 5432 and
// the database named after the user. Read back from libpq itself.
TEST(ConnectionKeywords, TheTextNotTheEnvironmentDecidesThePortAndDatabase) {
  struct Case {
    const char* text;
    const char* port;
    const char* database;
  };
  // An empty port= or dbname= counts as silent. A user given only in the query string still leaves
  // the URL's database in force. Without a database, libpq names it after the user.
  const Case cases[] = {
      {"postgresql://u@127.0.0.1", "5432", "u"},
      {"postgresql://u@127.0.0.1/app?port=&dbname=", "5432", "u"},
      {"postgresql://127.0.0.1:6000/app", "6000", "app"},
      {"postgresql://127.0.0.1/app?user=u", "5432", "app"},
      {"host=127.0.0.1 user=u", "5432", "u"},
  };
  ::setenv("PGPORT", "6543", 1);
  ::setenv("PGDATABASE", "elsewhere", 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto s = parse_settings(c.text);
    ASSERT_TRUE(s.has_value());
    // PQconnectStartParams takes two parallel arrays ending in null pointers. The c_str pointers
    // are taken from `pairs`, which lives until the end of the loop body.
    std::vector<const char*> keys;
    std::vector<const char*> values;
    const auto pairs = connection_keywords(*s, false, TlsSettings{});
    for (const auto& [k, v] : pairs) {
      keys.push_back(k.c_str());
      values.push_back(v.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // Only starts a connection and does not finish it. PQport and PQdb already report the port and
    // database that libpq resolved, so the set PGPORT and PGDATABASE would show here if they
    // leaked through.
    const pq::Connection started(PQconnectStartParams(keys.data(), values.data(), 0));
    ASSERT_NE(started, nullptr);
    EXPECT_STREQ(PQport(started.get()), c.port);
    EXPECT_STREQ(PQdb(started.get()), c.database);
  }
  ::unsetenv("PGPORT");
  ::unsetenv("PGDATABASE");
}

// The code is the five characters after "FATAL:" in a server refusal, found even when a further
// line follows. Client-side TLS failures and an empty text carry no code.
TEST(SqlstateOfMessage, FindsTheCodeOfAServerRefusal) {
  EXPECT_EQ(sqlstate_of_message(
                "connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  28P01\n"),
            "28P01");
  EXPECT_EQ(sqlstate_of_message("connection to server at \"a\", port 1 failed: FATAL:  3D000\n"
                                "password retrieved from file \"/x\"\n"),
            "3D000");
  EXPECT_EQ(sqlstate_of_message("server does not support SSL, but SSL was required\n"),
            std::nullopt);
  EXPECT_EQ(sqlstate_of_message("SSL error: certificate verify failed\n"), std::nullopt);
  EXPECT_EQ(sqlstate_of_message(""), std::nullopt);
}

// The four servers answer 'N' (no TLS), answer 'S', never accept, and accept but never answer. The
// last two must both read as NoAnswer.
TEST(ProbeTls, TellsTheThreeAnswers) {
  FakeServer plain('N');
  FakeServer tls('S');
  FakeServer silent(0, /*accept=*/false);
  FakeServer mute(0);
  EXPECT_EQ(probe_tls("127.0.0.1", std::to_string(plain.port()), std::chrono::seconds(2)),
            TlsOffer::NotOffered);
  EXPECT_EQ(probe_tls("127.0.0.1", std::to_string(tls.port()), std::chrono::seconds(2)),
            TlsOffer::Offered);
  // The server that never accepts makes the probe wait out its whole time-out, so this case is
  // given a short one.
  EXPECT_EQ(probe_tls("127.0.0.1", std::to_string(silent.port()), std::chrono::milliseconds(300)),
            TlsOffer::NoAnswer);
  EXPECT_EQ(probe_tls("127.0.0.1", std::to_string(mute.port()), std::chrono::seconds(2)),
            TlsOffer::NoAnswer);
  // The probe sends exactly one message, the SSL request, and no startup.
  ASSERT_EQ(plain.received().size(), 1u);
  EXPECT_TRUE(FakeServer::is_ssl_request(plain.received()[0]));
}

// A connection to a port nothing listens on (the listener is gone).
int closed_port() {
  FakeServer gone(0, false);
  // The port is read while `gone` still listens; its listener ends as the function returns.
  return gone.port();
}

// The server answers 'N', so under prefer the first message is the SSL request and the last is a
// plain startup. The fake server cannot complete the login, so connect still fails with the
// generic message.
TEST(Connect, PreferFallsBackToPlainOnlyWhenTheServerOffersNoTls) {
  FakeServer plain('N');
  auto s = parse_settings(fmt::format("host=127.0.0.1 port={} user=u password=p", plain.port()));
  ASSERT_TRUE(s.has_value());
  auto c = connect(*s, TlsSettings{});
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error(), error::message("Could not connect to PostgreSQL"));
  auto got = plain.received();
  ASSERT_FALSE(got.empty());
  EXPECT_TRUE(FakeServer::is_ssl_request(got.front()));
  EXPECT_TRUE(FakeServer::is_startup(got.back())) << "no plain attempt after the refusal";
}

// The fake server answers 'S' but cannot complete a handshake. Under prefer and require alike,
// that failure must not lead to a plain retry: no startup message ever arrives.
TEST(Connect, NeverGoesPlainWhenTheServerOffersTls) {
  for (const char* mode : {"prefer", "require"}) {
    SCOPED_TRACE(mode);
    FakeServer tls('S');
    auto s = parse_settings(
        fmt::format("host=127.0.0.1 port={} user=u password=p sslmode={}", tls.port(), mode));
    ASSERT_TRUE(s.has_value());
    auto c = connect(*s, TlsSettings{});
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error(), error::message("Could not connect to PostgreSQL"));
    for (const auto& bytes : tls.received()) EXPECT_FALSE(FakeServer::is_startup(bytes));
  }
}

// Under require, a server's 'N' ends the attempt with no plain startup sent.
TEST(Connect, RequireNeverGoesPlain) {
  FakeServer plain('N');
  auto s = parse_settings(
      fmt::format("host=127.0.0.1 port={} user=u password=p sslmode=require", plain.port()));
  ASSERT_TRUE(s.has_value());
  ASSERT_FALSE(connect(*s, TlsSettings{}).has_value());
  for (const auto& bytes : plain.received()) EXPECT_FALSE(FakeServer::is_startup(bytes));
}

// connect_timeout=1 bounds the wait on a server that never accepts, with TLS (prefer) or without
// (disable). A closed port fails with the same message.
TEST(Connect, GivesUpAfterTheConnectTimeout) {
  FakeServer silent(0, /*accept=*/false);
  for (const char* mode : {"prefer", "disable"}) {
    SCOPED_TRACE(mode);
    auto s = parse_settings(
        fmt::format("host=127.0.0.1 port={} user=u password=p connect_timeout=1 sslmode={}",
                    silent.port(), mode));
    ASSERT_TRUE(s.has_value());
    auto c = connect(*s, TlsSettings{});
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error(), error::message("Could not connect to PostgreSQL"));
  }
  auto s = parse_settings(fmt::format("host=127.0.0.1 port={} user=u", closed_port()));
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(connect(*s, TlsSettings{}).error(), error::message("Could not connect to PostgreSQL"));
}

// A read the window waits on gives up at the thread's cap, however long a
// time-out the text asks for; caps nest and end with their scope.
TEST(Connect, AThreadsCapShortensTheConnectTimeout) {
  FakeServer silent(0, /*accept=*/false);
  auto s = parse_settings(
      fmt::format("host=127.0.0.1 port={} user=u password=p connect_timeout=86400", silent.port()));
  ASSERT_TRUE(s.has_value());
  // With no cap in scope, the text's 86400 s stands.
  EXPECT_EQ(capped_connect_timeout(*s), std::chrono::seconds(86400));
  {
    const ConnectTimeCap outer(std::chrono::seconds(3));
    {
      const ConnectTimeCap inner(std::chrono::seconds(1));
      // The inner cap of 1 s wins over the outer cap of 3 s.
      EXPECT_EQ(capped_connect_timeout(*s), std::chrono::seconds(1));
      const auto started = std::chrono::steady_clock::now();
      auto c = connect(*s, TlsSettings{});
      // The connect is the event: measured from its start, several times
      // the cap.
      const auto took = std::chrono::steady_clock::now() - started;
      EXPECT_LT(took, std::chrono::seconds(6));
      // The elapsed time is printed for inspection; only its upper bound is asserted.
      std::cout << "the capped connect ended "
                << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                << " ms after its start\n";
      ASSERT_FALSE(c.has_value());
      EXPECT_EQ(c.error(), error::message("Could not connect to PostgreSQL"));
    }
    // Once the inner cap's scope has ended, the outer 3 s applies again.
    EXPECT_EQ(capped_connect_timeout(*s), std::chrono::seconds(3));
    // A cap longer than the text's own time-out changes nothing.
    auto short_text = parse_settings("host=h connect_timeout=2");
    ASSERT_TRUE(short_text.has_value());
    EXPECT_EQ(capped_connect_timeout(*short_text), std::chrono::seconds(2));
  }
  // With both caps gone, the text's own time-out is back.
  EXPECT_EQ(capped_connect_timeout(*s), std::chrono::seconds(86400));
}

// The unreadable CA file fails as TLS setup, with its own message, before port 1 could be tried.
TEST(Connect, UnreadableTrustStoreIsATlsSetupFailure) {
  auto s = parse_settings("host=127.0.0.1 port=1 sslmode=require");
  ASSERT_TRUE(s.has_value());
  auto c = connect(*s, TlsSettings{"/nonexistent/ca.crt"});
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error(), error::message("Could not set up TLS"));
}

// Whether the server sees the session over TLS.
bool ssl_in_use(PGconn* conn) {
  // Asks the server about its own backend through pg_stat_ssl. Any query failure, or a row count
  // other than one, reads as false; "t" is the text form of true.
  pq::Result r(PQexec(conn, "SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()"));
  return PQresultStatus(r.get()) == PGRES_TUPLES_OK && PQntuples(r.get()) == 1 &&
         std::string_view(PQgetvalue(r.get(), 0, 0)) == "t";
}

TEST(ConnectToServer, VerifiesTheServerAgainstTheTrustedCa) {
  TARVEX_REQUIRE_POSTGRES(server);
  struct Case {
    std::string extra;
    bool tls;
  };
  // The empty case means no sslmode at all. Every mode but disable must end on TLS verified
  // against the test CA. client_encoding must be UTF8 in every case.
  const Case cases[] = {{"", true},
                        {"sslmode=prefer", true},
                        {"sslmode=require", true},
                        {"sslmode=verify-full", true},
                        {"sslmode=disable", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    auto s = parse_settings(test::key_value_text(server, c.extra));
    ASSERT_TRUE(s.has_value());
    auto conn = connect(*s, test::trust_of(server));
    // display() shows the reason when a connect fails.
    ASSERT_TRUE(conn.has_value()) << conn.error().display();
    EXPECT_EQ(ssl_in_use(conn->get()), c.tls);
    EXPECT_STREQ(PQparameterStatus(conn->get(), "client_encoding"), "UTF8");
  }
  auto url = parse_settings(server.url);
  ASSERT_TRUE(url.has_value());
  EXPECT_TRUE(connect(*url, test::trust_of(server)).has_value());
}

// With the default bundle, the test CA is unknown, so prefer and the default mode also fail rather
// than fall back to plain.
TEST(ConnectToServer, RefusesAnUnknownCaOrAWrongHostName) {
  TARVEX_REQUIRE_POSTGRES(server);
  // The system bundle does not know the test CA.
  const std::string cases[] = {
      test::key_value_text(server, "sslmode=require"),
      test::key_value_text(server, "sslmode=prefer"),
      test::key_value_text(server),
  };
  for (const auto& text : cases) {
    auto s = parse_settings(text);
    ASSERT_TRUE(s.has_value());
    auto c = connect(*s, TlsSettings{});
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error(), error::message("Could not connect to PostgreSQL"));
  }
  // Reached by address under a name the certificate does not carry.
  auto named = parse_settings(
      fmt::format("host=db.invalid hostaddr=127.0.0.1 port={} user={} password={} dbname={}",
                  server.port, server.user, server.password, server.database));
  ASSERT_TRUE(named.has_value());
  EXPECT_FALSE(connect(*named, test::trust_of(server)).has_value());
}

TEST(ConnectToServer, TheTextsOwnCaFileIsThatDatabasesTrustAnchors) {
  TARVEX_REQUIRE_POSTGRES(server);
  const std::string own_ca = "sslrootcert=" + server.ca_file;
  // A private CA reaches the server with the system bundle as the setting,
  // whatever the text's sslmode asks for beyond TLS.
  for (const char* mode :
       {"", "sslmode=prefer", "sslmode=require", "sslmode=verify-ca", "sslmode=verify-full"}) {
    SCOPED_TRACE(mode);
    auto s = parse_settings(test::key_value_text(server, own_ca + " " + mode));
    ASSERT_TRUE(s.has_value());
    auto conn = connect(*s, TlsSettings{});
    ASSERT_TRUE(conn.has_value()) << conn.error().display();
    EXPECT_TRUE(ssl_in_use(conn->get()));
  }
  auto url = parse_settings(
      fmt::format("postgresql://{}:{}@{}:{}/{}?sslmode=require&sslrootcert={}", server.user,
                  server.password, server.host, server.port, server.database, server.ca_file));
  ASSERT_TRUE(url.has_value());
  EXPECT_TRUE(connect(*url, TlsSettings{}).has_value());

  // The text's anchors replace the setting's: a CA file that does not hold
  // the server's CA fails even where the setting would have verified it.
  auto wrong = parse_settings(test::key_value_text(
      server, "sslmode=require sslrootcert=/etc/ssl/certs/ca-certificates.crt"));
  ASSERT_TRUE(wrong.has_value());
  auto refused = connect(*wrong, test::trust_of(server));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), error::message("Could not connect to PostgreSQL"));

  // The host name is still checked: verify-ca means verify-full here.
  auto named = parse_settings(fmt::format(
      "host=db.invalid hostaddr=127.0.0.1 port={} user={} password={} dbname={} sslmode=verify-ca "
      "{}",
      server.port, server.user, server.password, server.database, own_ca));
  ASSERT_TRUE(named.has_value());
  EXPECT_FALSE(connect(*named, TlsSettings{}).has_value());

  // A file that cannot be read is a TLS setup failure, not a fallback.
  auto missing = parse_settings(test::key_value_text(server, "sslrootcert=/nonexistent/ca.crt"));
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(connect(*missing, test::trust_of(server)).error(),
            error::message("Could not set up TLS"));
}

TEST(ConnectToServer, EnvironmentCannotWeakenTheRules) {
  TARVEX_REQUIRE_POSTGRES(server);
  struct Env {
    const char* name;
    std::string value;
  };
  // Each variable would turn TLS off, change trust, demand GSS encryption, change the encoding or
  // lower the TLS minimum if libpq obeyed it.
  const Env env[] = {{"PGSSLMODE", "disable"},
                     {"PGSSLROOTCERT", server.ca_file},
                     {"PGGSSENCMODE", "require"},
                     {"PGCLIENTENCODING", "LATIN1"},
                     {"PGSSLMINPROTOCOLVERSION", "TLSv1"}};
  for (const auto& e : env) ::setenv(e.name, e.value.c_str(), 1);
  auto s = parse_settings(test::key_value_text(server));
  ASSERT_TRUE(s.has_value());
  auto untrusted = connect(*s, TlsSettings{});
  auto trusted = connect(*s, test::trust_of(server));
  // The variables are unset before the assertions, because a failing ASSERT returns early and
  // would leave them set for later tests.
  for (const auto& e : env) ::unsetenv(e.name);
  EXPECT_FALSE(untrusted.has_value());
  ASSERT_TRUE(trusted.has_value()) << trusted.error().display();
  EXPECT_TRUE(ssl_in_use(trusted->get()));
  EXPECT_STREQ(PQparameterStatus(trusted->get(), "client_encoding"), "UTF8");
}

TEST(ConnectToServer, ARefusedLoginCarriesItsSqlstate) {
  TARVEX_REQUIRE_POSTGRES(server);
  const std::string wrong_password = "definitely-not-the-password";
  // A wrong password is refused as 28P01, over TLS and over plain. The detail holds only the
  // SQLSTATE, and the display never contains the password.
  for (const char* mode : {"require", "disable"}) {
    SCOPED_TRACE(mode);
    auto s = parse_settings(fmt::format("host={} port={} user={} password={} dbname={} sslmode={}",
                                        server.host, server.port, server.user, wrong_password,
                                        server.database, mode));
    ASSERT_TRUE(s.has_value());
    auto c = connect(*s, test::trust_of(server));
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error().message(), "Could not connect to PostgreSQL");
    ASSERT_TRUE(c.error().detail().has_value());
    EXPECT_EQ(c.error().detail()->as_str(), "SQLSTATE 28P01");
    EXPECT_EQ(c.error().display().find(wrong_password), std::string::npos);
  }
  auto missing = parse_settings(test::key_value_text(server) + " dbname=no_such_database_here");
  ASSERT_TRUE(missing.has_value());
  auto c = connect(*missing, test::trust_of(server));
  ASSERT_FALSE(c.has_value());
  // The display joins the message and the detail: "message: SQLSTATE code".
  EXPECT_EQ(c.error().display(), "Could not connect to PostgreSQL: SQLSTATE 3D000");
}

TEST(CancelTarget, OutlivesItsConnectionAndSendsNothingHarmful) {
  TARVEX_REQUIRE_POSTGRES(server);
  auto s = parse_settings(server.url);
  ASSERT_TRUE(s.has_value());
  // Declared outside the block so that the target outlives the connection, which closes at the
  // block's end.
  std::unique_ptr<PostgresCancelTarget> target;
  {
    auto conn = connect(*s, test::trust_of(server));
    ASSERT_TRUE(conn.has_value());
    auto made = PostgresCancelTarget::of(conn->get());
    ASSERT_TRUE(made.has_value());
    target = std::move(*made);
  }
  // The connection is closed; the server ignores a cancel for it.
  EXPECT_TRUE(target->send_cancel().has_value());
}

}  // namespace
}  // namespace tarvex::postgres
