// `tarvex` commands against the test PostgreSQL server: the schema column of
// table lists, EXPLAIN and SHOW printing, and privilege checks of roles that
// can and cannot write.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/commands_test_support.h"
#include "cli/output_test_support.h"
#include "testing/postgres_support.h"

namespace tarvex::cli {
namespace {

using test::CommandOutcome;
using test::CommandsTest;
using test::lines_of;

class PostgresCommandTest : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    server = test::postgres_server();
    if (server == nullptr) return;
    settings.tls_trust = test::trust_of(*server);
    schema = test::unique_name("cli_schema");
    test::admin(*server, fmt::format("CREATE SCHEMA {0};"
                                     "CREATE TABLE {0}.items (id int PRIMARY KEY, label text);"
                                     "CREATE VIEW {0}.labels AS SELECT label FROM {0}.items;"
                                     "INSERT INTO {0}.items VALUES (1, 'one'), (2, 'two');",
                                     schema));
  }
  void TearDown() override {
    if (server == nullptr) return;
    test::admin(*server, fmt::format("DROP SCHEMA {} CASCADE", schema));
    for (const std::string& role : roles) test::admin(*server, "DROP ROLE " + role);
  }

  // A login role that can read the test schema, and write its table when
  // `writes`; its connection URL.
  std::string role_url(bool writes) {
    const std::string role = test::unique_name("cli_role");
    roles.push_back(role);
    test::admin(
        *server,
        fmt::format("CREATE ROLE {0} LOGIN PASSWORD 'pw-{0}';"
                    "GRANT USAGE ON SCHEMA {1} TO {0};"
                    "GRANT SELECT ON ALL TABLES IN SCHEMA {1} TO {0};{2}",
                    role, schema,
                    writes ? fmt::format("GRANT INSERT ON {}.items TO {};", schema, role) : ""));
    return url_for(role, "pw-" + role);
  }
  std::string url_for(const std::string& user, const std::string& password) const {
    return fmt::format("postgresql://{}:{}@{}:{}/{}?sslmode=verify-full&sslrootcert={}", user,
                       password, server->host, server->port, server->database, server->ca_file);
  }

  std::string add_server(const std::string& name, const std::string& url) {
    auto added = store().add(name, DatabaseTarget{DatabaseTarget::Postgres{url}},
                             Environment::Local, std::nullopt);
    EXPECT_TRUE(added.has_value()) << added.error().display();
    return added ? added->id : std::string();
  }

  const test::PostgresServer* server = nullptr;
  std::string schema;
  std::vector<std::string> roles;
};

TEST_F(PostgresCommandTest, TableListHasASchemaColumn) {
  TARVEX_REQUIRE_POSTGRES(pg);
  const std::string id = add_server("Server", url_for(pg.user, pg.password));
  const CommandOutcome outcome = tarvex({"table", "list", "-d", id});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const auto lines = lines_of(outcome.out);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_TRUE(lines[0].starts_with("schema")) << lines[0];
  EXPECT_NE(lines[0].find(" | name"), std::string::npos);
  EXPECT_NE(lines[0].find(" | kind"), std::string::npos);
  std::size_t found = 0;
  for (const std::string& line : lines) {
    if (!line.starts_with(schema + " ")) continue;
    ++found;
    const bool item = line.find("| items ") != std::string::npos && line.ends_with("| table");
    const bool view = line.find("| labels ") != std::string::npos && line.ends_with("| view");
    EXPECT_TRUE(item || view) << line;
  }
  EXPECT_EQ(found, 2u) << outcome.out;

  const CommandOutcome show = tarvex({"table", "show", "-d", id, schema + ".items"});
  ASSERT_EQ(show.status, 0) << show.err;
  EXPECT_TRUE(show.out.starts_with(schema + ".items (table)\n")) << show.out;
}

TEST_F(PostgresCommandTest, ExplainPrintsThePlanText) {
  TARVEX_REQUIRE_POSTGRES(pg);
  const std::string id = add_server("Server", url_for(pg.user, pg.password));
  const CommandOutcome outcome =
      tarvex({"query", "-d", id, "EXPLAIN SELECT * FROM " + schema + ".items"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const auto lines = lines_of(outcome.out);
  ASSERT_EQ(lines.size(), 3u) << outcome.out;
  EXPECT_TRUE(lines[0].starts_with("Seq Scan on items  (cost=")) << lines[0];
  EXPECT_EQ(lines[1], "");
  EXPECT_TRUE(lines[2].starts_with("tarvex://query/"));
  // Costs are dim on a terminal.
  const CommandOutcome tty =
      tarvex({"query", "-d", id, "EXPLAIN SELECT * FROM " + schema + ".items"}, true);
  EXPECT_TRUE(tty.out.starts_with("Seq Scan on items  \x1b[2m(cost=")) << tty.out;
}

TEST_F(PostgresCommandTest, ShowOfOneSettingPrintsOneLine) {
  TARVEX_REQUIRE_POSTGRES(pg);
  const std::string id = add_server("Server", url_for(pg.user, pg.password));
  const CommandOutcome outcome = tarvex({"query", "-d", id, "SHOW client_encoding"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const auto lines = lines_of(outcome.out);
  ASSERT_EQ(lines.size(), 3u) << outcome.out;
  EXPECT_EQ(lines[0], "client_encoding = UTF8");
  EXPECT_EQ(lines[1], "");
  EXPECT_TRUE(lines[2].starts_with("tarvex://query/"));
}

TEST_F(PostgresCommandTest, ShowOfManyRowsFailsWithoutALink) {
  TARVEX_REQUIRE_POSTGRES(pg);
  const std::string id = add_server("Server", url_for(pg.user, pg.password));
  // A quoted "all" names one setting to the read-only check but every
  // setting to the server.
  const CommandOutcome outcome = tarvex({"query", "-d", id, "SHOW \"all\""});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "Unexpected SHOW result: expected one setting\n");
  // SHOW ALL itself is a grid.
  const CommandOutcome all = tarvex({"query", "-d", id, "SHOW ALL"});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_TRUE(all.out.starts_with("name")) << all.out.substr(0, 200);
}

TEST_F(PostgresCommandTest, PrivilegesOfAReadOnlyRoleAndOfOneThatCanWrite) {
  TARVEX_REQUIRE_POSTGRES(pg);
  static_cast<void>(pg);
  const std::string reader = add_server("Reader", role_url(false));
  const std::string writer = add_server("Writer", role_url(true));

  const CommandOutcome read_only = tarvex({"user", "privileges", reader});
  ASSERT_EQ(read_only.status, 0) << read_only.err;
  EXPECT_EQ(read_only.out, "No write privileges found for " + roles[0] + " on Reader.\n");

  const CommandOutcome can_write = tarvex({"user", "privileges", writer});
  ASSERT_EQ(can_write.status, 0) << can_write.err;
  const auto lines = lines_of(can_write.out);
  const std::vector<std::string> expected = {
      "Write privileges found for " + roles[1] + " on Writer:",
      "  - 1 table it can insert into, update, delete from, or truncate"};
  EXPECT_EQ(lines, expected);

  // The outcome is recorded and shown in the database list, red for the writer.
  const CommandOutcome listed = tarvex({"database", "list"}, true);
  EXPECT_NE(listed.out.find("read-only (checked)"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find(test::sgr_of("31", "read-only (CAN WRITE)")), std::string::npos)
      << listed.out;
}

}  // namespace
}  // namespace tarvex::cli
