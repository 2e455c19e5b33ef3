// Saved PostgreSQL databases against the real test server: statements and
// schema reads run as the read user (also with a URL whose scheme is in
// capitals), and the privilege check of a read-only role, roles that can
// write directly or in one step, owners, holders of TRIGGER, MAINTAIN or an
// ADMIN option, roles that write through another role's functions, a
// foreign server, replication, large objects, objects others use, grant
// options or the system's own schemas, and a superuser, on whichever
// release the server is (each verdict borne out by the role then trying
// what it was found able to do), recorded in the metadata only for the user
// that was checked. Each test has databases and roles of its own, dropped
// afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <span>
#include <utility>

#include "testing/forwarding_keychain.h"
#include "testing/postgres_support.h"
#include "testing/store_support.h"
#include "util/uuid.h"

namespace tarvex {
namespace {

std::string encoded(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '-' ||
        c == '_' || c == '.') {
      out += c;
    } else {
      out += '%';
      out += kDigits[u >> 4];
      out += kDigits[u & 0x0F];
    }
  }
  return out;
}

class SavedPostgres : public test::StoreTest {
 protected:
  void SetUp() override {
    if (test::postgres_server() == nullptr) TARVEX_MISSING_SERVICE_("PostgreSQL");
    server = test::postgres_server();
    test::StoreTest::SetUp();
    store->set_tls_trust(test::trust_of(*server));
    version = test::server_version(*server);
    database = test::unique_name("tarvex_saved");
    ASSERT_NO_FATAL_FAILURE(test::admin(*server, "CREATE DATABASE " + database));
    created = true;
  }
  void TearDown() override {
    if (!created) return;
    databases.push_back(database);
    for (const auto& made : databases) {
      test::admin(*server, "DROP DATABASE IF EXISTS " + made + " WITH (FORCE)");
    }
    for (const auto& role : roles) test::admin(*server, "DROP ROLE IF EXISTS " + role);
  }

  // Runs `sql` as the superuser inside this test's database: the server's
  // error, or empty when it succeeded.
  std::string in_database(const std::string& sql) {
    return test::attempt(
        fmt::format("host={} port={} user={} password={} dbname={} sslmode=verify-full "
                    "sslrootcert={} options='-c client_min_messages=warning'",
                    server->host, server->port, server->user, server->password, database,
                    server->ca_file),
        sql);
  }
  void admin(const std::string& sql) { ASSERT_EQ(in_database(sql), "") << sql; }

  // A login role with a random password and the given attributes that may
  // connect to the database; its URL.
  std::string role(std::string_view prefix, std::string_view scheme = "postgres",
                   std::string_view attributes = "") {
    const std::string name = test::unique_name(prefix);
    const std::string password = uuid::generate().value();
    test::admin(*server,
                fmt::format("CREATE ROLE {} LOGIN {} PASSWORD '{}'", name, attributes, password));
    roles.push_back(name);
    admin("GRANT CONNECT ON DATABASE " + database + " TO " + name);
    return url(scheme, name, password);
  }
  std::string url(std::string_view scheme, std::string_view user, std::string_view password) {
    return fmt::format("{}://{}:{}@{}:{}/{}?sslmode=require", scheme, encoded(user),
                       encoded(password), server->host, server->port, database);
  }
  std::string superuser_url() { return url("postgres", server->user, server->password); }

  Database save(const std::string& read_url) {
    auto added = store->add("pg", DatabaseTarget{DatabaseTarget::Postgres{read_url}},
                            Environment::Local, std::nullopt);
    EXPECT_TRUE(added.has_value()) << added.error().display();
    return added.value_or(Database{"", {}, "", Environment::Production, {}, {}});
  }
  std::expected<QueryResult, Error> run(std::string_view id, std::string_view sql) {
    return store->query(id, sql, QueryParameters{}, QueryTimeout{}, QueryCancel{});
  }
  std::vector<std::string> found(const UserPrivileges& p) {
    std::vector<std::string> out;
    out.reserve(p.write_privileges.size());
    for (const auto& t : p.write_privileges) out.push_back(t.as_str());
    return out;
  }

  // A role's case of the privilege check. The role is made with
  // `attributes` and given `grant` (run as the superuser in the test's
  // database); a release that lacks the grant's form refuses it with an
  // error holding `refused`. Once checked, the role runs `act`, which
  // succeeds exactly when the check found something. In every text the
  // role's name stands as {0}, the database's as {db}, the server's port as
  // {port}, and the login writer's name and password (see login_writer) as
  // {writer} and {password}; `makes` names the roles a case creates, by what
  // follows that name.
  struct Case {
    const char* prefix;
    const char* attributes;
    std::string grant;
    std::vector<std::string> found;
    std::string act;
    std::string refused = {};
    std::vector<std::string> makes = {};
  };
  void check(std::span<const Case> cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.prefix);
      const std::string read_url = role(c.prefix, "postgres", c.attributes);
      const std::string name = roles.back();
      for (const std::string& suffix : c.makes) roles.push_back(name + suffix);
      auto named = [&](const std::string& text) {
        return fmt::format(fmt::runtime(text), name, fmt::arg("db", database),
                           fmt::arg("port", server->port), fmt::arg("writer", writer_login),
                           fmt::arg("password", writer_password));
      };
      if (!c.grant.empty()) {
        const std::string failed = in_database(named(c.grant));
        if (c.refused.empty()) {
          ASSERT_EQ(failed, "") << named(c.grant);
        } else {
          EXPECT_NE(failed.find(c.refused), std::string::npos)
              << "this release takes " << named(c.grant) << " and says: " << failed;
        }
      }
      const Database db = save(read_url);
      auto checked = store->privileges(db.id, QueryTimeout{});
      ASSERT_TRUE(checked.has_value()) << checked.error().display();
      EXPECT_EQ(checked->user.as_str(), name);
      EXPECT_EQ(found(*checked), c.found);
      EXPECT_EQ(checked->read_only(), c.found.empty());
      EXPECT_EQ(store->list().value().back().users[0].read_only, c.found.empty());
      if (!c.act.empty()) {
        const std::string failed = test::attempt(read_url, named(c.act));
        EXPECT_EQ(failed.empty(), !c.found.empty())
            << named(c.act) << ": " << (failed.empty() ? "done" : failed);
      }
    }
  }

  // A role that can write the table items, which the fixture makes beside
  // the materialized view shown and the trigger function nothing(); its
  // name.
  std::string writer_and_fixture() {
    const std::string writer = test::unique_name("tarvex_writer");
    test::admin(*server, "CREATE ROLE " + writer + " NOLOGIN");
    roles.push_back(writer);
    admin(
        "CREATE TABLE items (id integer); CREATE MATERIALIZED VIEW shown AS SELECT 1 AS one; "
        "CREATE FUNCTION nothing() RETURNS trigger LANGUAGE plpgsql AS "
        "$$BEGIN RETURN NEW; END$$; "
        "GRANT INSERT ON items TO " +
        writer);
    return writer;
  }

  // Each case in a database of its own made by `fixture` (run as the
  // superuser, with the same names as a case's texts but {0}), so that what
  // one case leaves, a function every role may run or a large object, is not
  // seen by the next.
  void check_apart(std::span<const Case> cases, const std::string& fixture) {
    for (const Case& c : cases) {
      databases.push_back(database);
      database = test::unique_name("tarvex_apart");
      ASSERT_NO_FATAL_FAILURE(test::admin(*server, "CREATE DATABASE " + database));
      admin(fmt::format(fmt::runtime(fixture), "", fmt::arg("db", database),
                        fmt::arg("port", server->port), fmt::arg("writer", writer_login),
                        fmt::arg("password", writer_password)));
      check({&c, 1});
    }
  }

  // A role that can log in and insert into items wherever a fixture grants
  // it, with a password a user mapping can log in with.
  void login_writer() {
    writer_login = test::unique_name("tarvex_login_writer");
    writer_password = uuid::generate().value();
    test::admin(*server,
                fmt::format("CREATE ROLE {} LOGIN PASSWORD '{}'", writer_login, writer_password));
    roles.push_back(writer_login);
  }

  // What a role that may do anything there finds in the server's own
  // schemas, which hold the same on every minor release: pg_catalog's
  // views, and the objects other objects of the system use.
  int catalog_views() const {
    return version >= 180000 ? 80 : version >= 170000 ? 78 : version >= 160000 ? 76 : 75;
  }
  int system_objects() const { return version >= 180000 ? 50 : 49; }

  // The fragments a release adds: `texts` from `release` on, else none.
  std::vector<std::string> from(int release, std::vector<std::string> texts) const {
    return version >= release ? texts : std::vector<std::string>{};
  }
  static std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  }

  const test::PostgresServer* server = nullptr;
  int version = 0;
  std::string database;
  std::vector<std::string> roles;
  std::vector<std::string> databases;  // besides `database`
  std::string writer_login;
  std::string writer_password;
  bool created = false;
};

TEST_F(SavedPostgres, StatementsRunAsTheReadUser) {
  for (const char* scheme : {"postgres", "POSTGRESQL"}) {
    SCOPED_TRACE(scheme);
    const std::string read_url = role("tarvex_reader", scheme);
    const Database db = save(read_url);
    ASSERT_TRUE(store->set_user(db.id, CredentialRole::Write, superuser_url()).has_value());

    auto who = run(db.id, "SELECT current_user");
    ASSERT_TRUE(who.has_value()) << who.error().display();
    EXPECT_EQ(who->rows[0][0].plain(), roles.back());
  }
}

TEST_F(SavedPostgres, SchemasAreDescribedWithPublicAsTheDefault) {
  const std::string read_url = role("tarvex_reader");
  const std::string reader = roles.back();
  admin(
      "CREATE TABLE public.items (id integer PRIMARY KEY, name text NOT NULL); "
      "CREATE SCHEMA sales; CREATE TABLE sales.items (order_id bigint, total numeric); "
      "GRANT USAGE ON SCHEMA sales TO " +
      reader +
      "; "
      "GRANT SELECT ON ALL TABLES IN SCHEMA public, sales TO " +
      reader);
  const Database db = save(read_url);

  auto tables = store->tables(db.id, QueryTimeout{});
  ASSERT_TRUE(tables.has_value()) << tables.error().display();
  ASSERT_EQ(tables->size(), 2u);

  auto plain = store->table(db.id, "items", QueryTimeout{});
  ASSERT_TRUE(plain.has_value()) << plain.error().display();
  EXPECT_EQ(plain->table.name.schema, escape::text("public"));
  ASSERT_EQ(plain->columns.size(), 2u);
  EXPECT_EQ(plain->columns[1].name.as_str(), "name");

  auto qualified = store->table(db.id, "sales.items", QueryTimeout{});
  ASSERT_TRUE(qualified.has_value()) << qualified.error().display();
  EXPECT_EQ(qualified->table.name.schema, escape::text("sales"));
  EXPECT_EQ(qualified->columns[0].name.as_str(), "order_id");

  EXPECT_EQ(store->table(db.id, "missing", QueryTimeout{}).error().message(), "Table not found");
}

TEST_F(SavedPostgres, PrivilegesOfAReadOnlyRoleAreRecorded) {
  const std::string read_url = role("tarvex_reader");
  const std::string reader = roles.back();
  admin("CREATE TABLE items (id integer); GRANT SELECT ON items TO " + reader);
  const Database db = save(read_url);

  auto checked = store->privileges(db.id, QueryTimeout{});
  ASSERT_TRUE(checked.has_value()) << checked.error().display();
  EXPECT_EQ(checked->user.as_str(), reader);
  EXPECT_TRUE(checked->read_only());
  EXPECT_TRUE(checked->write_privileges.empty());

  EXPECT_EQ(text("SELECT privileges FROM database_users WHERE role = 'read'"),
            R"({"user":")" + reader + R"(","read_only":true,"write_privileges":[]})");
  const auto at = text("SELECT checked_at FROM database_users WHERE role = 'read'");
  ASSERT_TRUE(at.has_value());
  // UTC with milliseconds: 9 stands for any digit.
  const std::string_view shape = "9999-99-99T99:99:99.999Z";
  bool shaped = at->size() == shape.size();
  for (std::size_t i = 0; shaped && i < shape.size(); ++i) {
    const char c = (*at)[i];
    shaped = shape[i] == '9' ? c >= '0' && c <= '9' : c == shape[i];
  }
  EXPECT_TRUE(shaped) << *at;
  EXPECT_EQ(store->list().value()[0].users[0], (CredentialSummary{CredentialRole::Read, true, at}));

  // A check that fails leaves the earlier one in place.
  test::admin(*server, "ALTER ROLE " + reader + " PASSWORD 'changed-elsewhere'");
  auto failed = store->privileges(db.id, QueryTimeout{});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "Could not connect to PostgreSQL");
  EXPECT_EQ(text("SELECT checked_at FROM database_users WHERE role = 'read'"), at);
}

TEST_F(SavedPostgres, PrivilegesOfARoleThatCanWriteOneTable) {
  const std::string read_url = role("tarvex_writer");
  const std::string writer = roles.back();
  admin(
      "CREATE TABLE items (id integer); CREATE TABLE other (id integer); "
      "GRANT SELECT ON items, other TO " +
      writer +
      "; "
      "GRANT UPDATE ON items TO " +
      writer);
  const Database db = save(read_url);

  auto checked = store->privileges(db.id, QueryTimeout{});
  ASSERT_TRUE(checked.has_value()) << checked.error().display();
  EXPECT_FALSE(checked->read_only());
  EXPECT_EQ(
      found(*checked),
      std::vector<std::string>{"1 table it can insert into, update, delete from, or truncate"})
      << "only the table it can write";
  EXPECT_EQ(store->list().value()[0].users[0].read_only, false);
}

TEST_F(SavedPostgres, PrivilegesOfASuperuser) {
  const Database db = save(superuser_url());
  admin("CREATE TABLE items (id integer); CREATE SEQUENCE counter; CREATE SCHEMA pgdata");
  auto checked = store->privileges(db.id, QueryTimeout{});
  ASSERT_TRUE(checked.has_value()) << checked.error().display();
  EXPECT_FALSE(checked->read_only());
  // Its own table, sequence and schemas come with the system's: the 64
  // tables of pg_catalog and 4 of information_schema, 3 views that write the
  // catalogs, the schemas pg_catalog, information_schema and pg_toast to
  // create in (the server refuses to drop the first and the last), the views
  // of both, and the system's objects that others of its own use.
  const int views = catalog_views();
  const std::vector<std::string> expected = joined(
      {{"superuser, which bypasses every privilege check", "member of pg_write_all_data",
        "72 tables it can insert into, update, delete from, or truncate",
        "1 sequence it can advance", "5 schemas it can create objects in",
        "can create schemas in this database", "can create roles and grant itself other roles",
        "member of pg_execute_server_program, which runs programs on the server",
        "member of pg_write_server_files, which writes files on the server",
        "can create databases"},
       from(170000, {"member of pg_maintain, which maintains every table and materialized view",
                     "69 tables it can lock, vacuum, cluster, or reindex"}),
       {fmt::format("{} tables it can create triggers on", 70 + views),
        fmt::format("{} tables it owns and can drop or grant itself privileges on", 134 + views),
        "1 sequence it owns and can drop or grant itself privileges on",
        "3 schemas it owns and can drop with everything in it",
        "can replicate and create replication slots",
        fmt::format("{} other objects it owns and can alter or drop", system_objects())}});
  EXPECT_EQ(found(*checked), expected)
      << "public and pgdata are its schemas, information_schema the system's it can drop";
}

// Roles that hold no write privilege of their own but can write in one step:
// by becoming a role that can, by granting themselves one, by reaching the
// server's files and programs, or by creating a database. The plain reader
// is the one that stays read-only; a materialized view is never a table it
// can write.
TEST_F(SavedPostgres, PrivilegesOfRolesThatCanBecomeOrGrantAWriter) {
  const std::string table = "1 table it can insert into, update, delete from, or truncate";
  const std::string writer = writer_and_fixture();
  // From 16 CREATEROLE no longer reaches other roles' privileges.
  const std::string creates_roles =
      version >= 160000 ? "can create roles, and alter or drop those it holds with ADMIN OPTION"
                        : "can create roles and grant itself other roles";
  // As a superuser it has the system's schemas too (see PrivilegesOfASuperuser).
  const int views = catalog_views();
  const std::vector<std::string> superuser_member = joined(
      {{"member of the superuser role " + server->user + ", which bypasses every privilege check",
        "member of pg_write_all_data",
        "72 tables it can insert into, update, delete from, or truncate",
        "4 schemas it can create objects in", "can create schemas in this database",
        "can create roles and grant itself other roles",
        "member of pg_execute_server_program, which runs programs on the server",
        "member of pg_write_server_files, which writes files on the server",
        "can create databases"},
       from(170000, {"member of pg_maintain, which maintains every table and materialized view",
                     "69 tables it can lock, vacuum, cluster, or reindex",
                     "1 materialized view it can refresh"}),
       {fmt::format("{} tables it can create triggers on", 70 + views),
        fmt::format("{} tables it owns and can drop or grant itself privileges on", 135 + views),
        "2 schemas it owns and can drop with everything in it",
        "can replicate and create replication slots",
        fmt::format("{} other objects it owns and can alter or drop", system_objects())}});

  const Case cases[] = {
      {"tarvex_reader", "", "GRANT SELECT ON items TO {0}", {}, "INSERT INTO items VALUES (1)"},
      {"tarvex_cr", "CREATEROLE", "", {creates_roles}, "CREATE ROLE {0}_made", {}, {"_made"}},
      {"tarvex_ni",
       "NOINHERIT",
       "GRANT " + writer + " TO {0}",
       {table},
       "SET ROLE " + writer + "; INSERT INTO items VALUES (1)"},
      // Its items, information_schema's 4 tables and 3 views that pass
      // writes on to the catalogs.
      {"tarvex_wad",
       "NOINHERIT",
       "GRANT pg_write_all_data TO {0}",
       {"member of pg_write_all_data",
        "8 tables it can insert into, update, delete from, or truncate"},
       "SET ROLE pg_write_all_data; INSERT INTO items VALUES (1)"},
      {"tarvex_esp",
       "",
       "GRANT pg_execute_server_program TO {0}",
       {"member of pg_execute_server_program, which runs programs on the server"},
       // A program that reads what it is sent: one that exits first fails the
       // COPY with a broken pipe whenever the server writes after it is gone.
       "COPY (SELECT 1) TO PROGRAM 'cat >/dev/null'"},
      {"tarvex_wsf",
       "",
       "GRANT pg_write_server_files TO {0}",
       {"member of pg_write_server_files, which writes files on the server"},
       "COPY (SELECT 1) TO '/dev/null'"},
      {"tarvex_cdb", "CREATEDB", "", {"can create databases"}, ""},
      {"tarvex_sm", "", "GRANT " + server->user + " TO {0}", superuser_member,
       "SET ROLE " + server->user},
  };
  check(cases);
}

// Roles whose only way to change the database is one the server gives
// owners, the TRIGGER and MAINTAIN privileges, or an ADMIN option; an ADMIN
// option counts only where the role can reach it.
TEST_F(SavedPostgres, PrivilegesOfOwnersTriggersMaintainersAndAdministrators) {
  const std::string table = "1 table it can insert into, update, delete from, or truncate";
  const std::string owned_table = "1 table it owns and can drop or grant itself privileges on";
  const std::string writer = writer_and_fixture();
  // MAINTAIN and pg_maintain come with 17; a membership's INHERIT and SET
  // options with 16.
  const std::vector<std::string> maintains = from(
      170000,
      {"1 table it can lock, vacuum, cluster, or reindex", "1 materialized view it can refresh"});
  // pg_maintain maintains the system's tables too.
  const std::vector<std::string> maintains_all =
      from(170000, {"member of pg_maintain, which maintains every table and materialized view",
                    "69 tables it can lock, vacuum, cluster, or reindex",
                    "1 materialized view it can refresh"});
  const std::string maintain =
      "BEGIN; LOCK TABLE items IN ACCESS EXCLUSIVE MODE; "
      "REFRESH MATERIALIZED VIEW shown; COMMIT";
  const std::string before_17 = version >= 170000 ? "" : "maintain";
  const std::string before_16 = version >= 160000 ? "" : "syntax error";
  const std::string admin_to_mid =
      "CREATE ROLE {0}_mid NOLOGIN; GRANT " + writer +
      " TO {0}_mid WITH ADMIN TRUE, INHERIT FALSE, SET FALSE; GRANT {0}_mid TO {0} ";
  const std::vector<std::string> from_16 = from(160000, {table});

  const Case cases[] = {
      {"tarvex_trigger",
       "",
       "GRANT TRIGGER ON items TO {0}",
       {"1 table it can create triggers on"},
       "CREATE TRIGGER {0}_t BEFORE INSERT ON items FOR EACH ROW EXECUTE FUNCTION nothing()"},
      {"tarvex_table_owner",
       "",
       "CREATE TABLE {0}_t (id integer); ALTER TABLE {0}_t OWNER TO {0}; "
       "REVOKE ALL ON {0}_t FROM {0}",
       {owned_table},
       "GRANT INSERT ON {0}_t TO {0}; INSERT INTO {0}_t VALUES (1); DROP TABLE {0}_t"},
      {"tarvex_view_owner",
       "",
       "CREATE VIEW {0}_v AS SELECT 1 AS one; ALTER VIEW {0}_v OWNER TO {0}; "
       "REVOKE ALL ON {0}_v FROM {0}",
       {owned_table},
       "DROP VIEW {0}_v"},
      {"tarvex_sequence_owner",
       "",
       "CREATE SEQUENCE {0}_q; ALTER SEQUENCE {0}_q OWNER TO {0}; "
       "REVOKE ALL ON SEQUENCE {0}_q FROM {0}",
       {"1 sequence it owns and can drop or grant itself privileges on"},
       "GRANT USAGE ON SEQUENCE {0}_q TO {0}; SELECT nextval('{0}_q')"},
      {"tarvex_schema_owner",
       "",
       "CREATE SCHEMA {0}_s AUTHORIZATION {0}; REVOKE CREATE ON SCHEMA {0}_s FROM {0}; "
       "CREATE TABLE {0}_s.kept (id integer)",
       {"1 schema it owns and can drop with everything in it"},
       "DROP SCHEMA {0}_s CASCADE"},
      {"tarvex_maintain", "", "GRANT MAINTAIN ON items, shown TO {0}", maintains, maintain,
       before_17},
      {"tarvex_pg_maintain", "", "GRANT pg_maintain TO {0}", maintains_all, maintain,
       version >= 170000 ? "" : "pg_maintain"},
      // The ADMIN option is held by a role this one can neither inherit
      // from nor become.
      {"tarvex_far",
       "",
       admin_to_mid + "WITH INHERIT FALSE, SET FALSE",
       {},
       "GRANT " + writer + " TO {0}",
       before_16,
       {"_mid"}},
      {"tarvex_inherits_admin",
       "",
       admin_to_mid + "WITH INHERIT TRUE, SET FALSE",
       from_16,
       "GRANT " + writer + " TO {0}; SET ROLE " + writer + "; INSERT INTO items VALUES (1)",
       before_16,
       {"_mid"}},
      {"tarvex_sets_admin",
       "",
       admin_to_mid + "WITH INHERIT FALSE, SET TRUE",
       from_16,
       "SET ROLE {0}_mid; GRANT " + writer + " TO {0}; RESET ROLE; SET ROLE " + writer +
           "; INSERT INTO items VALUES (1)",
       before_16,
       {"_mid"}},
      {"tarvex_admin_member",
       "",
       "CREATE ROLE {0}_mid NOLOGIN; GRANT " + writer +
           " TO {0}_mid WITH ADMIN OPTION; GRANT {0}_mid TO {0}",
       {table},
       "SET ROLE " + writer + "; INSERT INTO items VALUES (1)",
       {},
       {"_mid"}},
  };
  check(cases);
}

// Roles that change something through what others made: a function that
// runs as its owner, a foreign server that logs in as another user,
// replication, large objects, an object of theirs that others use, a grant
// option, or a grant in the system's own schemas; and the shapes beside them
// that give nothing, each in a database of its own. An ADMIN option on a
// superuser role gives nothing either: only a superuser may grant one.
TEST_F(SavedPostgres, PrivilegesOfRolesThatWriteThroughWhatOthersMade) {
  login_writer();
  const std::string function = "1 function it can run with the rights of a role that can write";
  const std::string server_text = "1 foreign server it can connect through as another user";
  const std::string large_object = "1 large object it can change";
  const std::string other_object = "1 other object it owns and can alter or drop";
  const std::string insert = "INSERT INTO items VALUES (1)";
  // A function {0}_f() that inserts into items, with `security`.
  auto inserting = [&](const std::string& security) {
    return "CREATE FUNCTION {0}_f() RETURNS void LANGUAGE sql " + security + " AS '" + insert +
           "'; ";
  };
  // A server {0}_s of `wrapper` that connects to this database.
  auto server_of = [](const std::string& wrapper) {
    return "CREATE EXTENSION dblink; CREATE EXTENSION postgres_fdw; "
           "CREATE SERVER {0}_s FOREIGN DATA WRAPPER " +
           wrapper + " OPTIONS (host '127.0.0.1', port '{port}', dbname '{db}'); ";
  };
  const std::string mapping = "OPTIONS (user '{writer}', password '{password}'); ";
  const std::string through_server = "SELECT dblink_exec('{0}_s', '" + insert + "')";
  const std::string large = "SELECT lo_from_bytea(4242, 'x'); ";
  const std::string before_16 = version >= 160000 ? "" : "syntax error";

  const Case cases[] = {
      // Every default of a fresh database, and roles that read or watch.
      {"tarvex_fresh", "", "", {}, "CREATE TABLE {0}_t (id integer)"},
      {"tarvex_read_all", "", "GRANT pg_read_all_data TO {0}", {}, insert},
      {"tarvex_monitor", "", "GRANT pg_monitor TO {0}", {}, insert},
      // A function every role may run: as its caller, as a writer, as a
      // superuser through a role the caller inherits, as a role that cannot
      // write.
      {"tarvex_invoker",
       "",
       inserting("") + "ALTER FUNCTION {0}_f() OWNER TO {writer}",
       {},
       "SELECT {0}_f()"},
      {"tarvex_definer",
       "",
       inserting("SECURITY DEFINER") + "ALTER FUNCTION {0}_f() OWNER TO {writer}",
       {function},
       "SELECT {0}_f()"},
      {"tarvex_definer_superuser",
       "",
       "CREATE PROCEDURE {0}_p() LANGUAGE sql SECURITY DEFINER AS '" + insert +
           "'; REVOKE EXECUTE ON PROCEDURE {0}_p() FROM PUBLIC; CREATE ROLE {0}_mid NOLOGIN; "
           "GRANT EXECUTE ON PROCEDURE {0}_p() TO {0}_mid; GRANT {0}_mid TO {0}",
       {function},
       "CALL {0}_p()",
       {},
       {"_mid"}},
      {"tarvex_definer_reader",
       "",
       "CREATE ROLE {0}_own NOLOGIN; " + inserting("SECURITY DEFINER") +
           "ALTER FUNCTION {0}_f() OWNER TO {0}_own",
       {},
       "SELECT {0}_f()",
       {},
       {"_own"}},
      // A server it may use with a mapping for it or for everyone, whatever
      // the wrapper; one it may not use, and one whose mapping is another's.
      {"tarvex_dblink",
       "",
       server_of("dblink_fdw") + "CREATE USER MAPPING FOR {0} SERVER {0}_s " + mapping +
           "GRANT USAGE ON FOREIGN SERVER {0}_s TO {0}",
       {server_text},
       through_server},
      {"tarvex_fdw_public",
       "",
       server_of("postgres_fdw") + "CREATE USER MAPPING FOR PUBLIC SERVER {0}_s " + mapping +
           "GRANT USAGE ON FOREIGN SERVER {0}_s TO {0}",
       {server_text},
       through_server},
      {"tarvex_mapping_no_usage",
       "",
       server_of("dblink_fdw") + "CREATE USER MAPPING FOR {0} SERVER {0}_s " + mapping,
       {},
       through_server},
      {"tarvex_mapping_of_another",
       "",
       server_of("dblink_fdw") + "CREATE USER MAPPING FOR {writer} SERVER {0}_s " + mapping +
           "GRANT USAGE ON FOREIGN SERVER {0}_s TO {0}",
       {},
       through_server},
      {"tarvex_replication",
       "REPLICATION",
       "",
       {"can replicate and create replication slots"},
       "SELECT pg_create_physical_replication_slot('{0}', true); "
       "SELECT pg_drop_replication_slot('{0}')"},
      // Large objects it owns, may read and update, or may change as anyone
      // may with lo_compat_privileges on; one it may only update (writing
      // reads it too), one it may only read.
      {"tarvex_lo_owner",
       "",
       large + "ALTER LARGE OBJECT 4242 OWNER TO {0}",
       {large_object},
       "SELECT lo_unlink(4242)"},
      {"tarvex_lo_update",
       "",
       large + "GRANT SELECT, UPDATE ON LARGE OBJECT 4242 TO {0}",
       {large_object},
       "SELECT lo_put(4242, 0, 'y')"},
      {"tarvex_lo_update_only",
       "",
       large + "GRANT UPDATE ON LARGE OBJECT 4242 TO {0}",
       {},
       "SELECT lo_put(4242, 0, 'y')"},
      {"tarvex_lo_compat",
       "",
       large + "ALTER ROLE {0} SET lo_compat_privileges = on",
       {large_object},
       "SELECT lo_unlink(4242)"},
      {"tarvex_lo_select",
       "",
       large + "GRANT SELECT ON LARGE OBJECT 4242 TO {0}",
       {},
       "SELECT lo_put(4242, 0, 'y')"},
      // What it owns that the superuser's tables use: the type of a column,
      // the function of a default, the server of a foreign table.
      {"tarvex_enum_owner",
       "",
       "CREATE TYPE {0}_e AS ENUM ('a'); ALTER TYPE {0}_e OWNER TO {0}; "
       "CREATE TABLE {0}_t (v {0}_e); INSERT INTO {0}_t VALUES ('a')",
       {other_object},
       "ALTER TYPE {0}_e RENAME VALUE 'a' TO 'b'"},
      {"tarvex_default_owner",
       "",
       "CREATE FUNCTION {0}_d() RETURNS integer LANGUAGE sql AS 'SELECT 1'; "
       "ALTER FUNCTION {0}_d() OWNER TO {0}; CREATE TABLE {0}_t (v integer DEFAULT {0}_d())",
       {other_object},
       "DROP FUNCTION {0}_d() CASCADE"},
      {"tarvex_server_owner",
       "",
       "CREATE EXTENSION postgres_fdw; CREATE SERVER {0}_s FOREIGN DATA WRAPPER postgres_fdw; "
       "ALTER SERVER {0}_s OWNER TO {0}; CREATE FOREIGN TABLE {0}_f (id integer) SERVER {0}_s",
       {other_object},
       "DROP SERVER {0}_s CASCADE"},
      {"tarvex_grant_option",
       "",
       "GRANT SELECT ON items TO {0} WITH GRANT OPTION",
       {"1 table it can grant others access to"},
       "GRANT SELECT ON items TO PUBLIC"},
      // The system's own schemas, where a superuser granted a write.
      {"tarvex_system_table",
       "",
       "GRANT INSERT ON information_schema.sql_features TO {0}",
       {"1 table it can insert into, update, delete from, or truncate"},
       "INSERT INTO information_schema.sql_features (feature_id) VALUES ('x')"},
      {"tarvex_system_schema",
       "",
       "GRANT CREATE ON SCHEMA information_schema TO {0}",
       {"1 schema it can create objects in"},
       "CREATE TABLE information_schema.{0}_t (id integer)"},
      {"tarvex_catalog_schema",
       "",
       "GRANT CREATE ON SCHEMA pg_catalog TO {0}",
       {"1 schema it can create objects in"},
       "CREATE FUNCTION pg_catalog.{0}_f() RETURNS integer LANGUAGE sql AS 'SELECT 1'"},
      {"tarvex_admin_superuser",
       "",
       "CREATE ROLE {0}_su SUPERUSER NOLOGIN; "
       "GRANT {0}_su TO {0} WITH ADMIN TRUE, INHERIT FALSE, SET FALSE",
       {},
       "GRANT {0}_su TO {0}",
       before_16,
       {"_su"}},
  };
  check_apart(cases, "CREATE TABLE items (id integer); GRANT INSERT ON items TO {writer}");
}

// A keyring that runs `between` once, right after the first read of `item`
// has been answered from the real one: whatever it does happens after the
// check has loaded the URL and before it records its verdict.
class InterruptedKeyring final : public keychain::ForwardingBackend {
 public:
  InterruptedKeyring(std::shared_ptr<keychain::Backend> inner, keychain::Item item,
                     std::function<void()> between)
      : ForwardingBackend(std::move(inner)), item_(std::move(item)), between_(std::move(between)) {}

  std::expected<std::optional<std::string>, keychain::Failure> read(
      const keychain::Item& item) override {
    auto value = ForwardingBackend::read(item);
    if (item == item_ && between_) std::exchange(between_, nullptr)();
    return value;
  }

 private:
  keychain::Item item_;
  std::function<void()> between_;
};

TEST_F(SavedPostgres, AVerdictIsNotRecordedForAUserSavedWhileTheCheckRan) {
  const std::string read_url = role("tarvex_reader");
  const Database db = save(read_url);
  ASSERT_TRUE(store->privileges(db.id, QueryTimeout{}).has_value());
  ASSERT_EQ(store->list().value()[0].users[0].read_only, true);

  // While the check runs as the reader, another command saves the superuser
  // as the read user.
  auto racing = std::make_shared<InterruptedKeyring>(keyring, test::url_item(db.id), [&] {
    auto replaced = store->set_user(db.id, CredentialRole::Read, superuser_url());
    EXPECT_TRUE(replaced.has_value()) << replaced.error().display();
  });
  auto checking = DatabaseStore::open(temp.path() / "data", Caller::Cli, racing);
  ASSERT_TRUE(checking.has_value()) << checking.error().display();
  checking->set_tls_trust(test::trust_of(*server));

  auto checked = checking->privileges(db.id, QueryTimeout{});
  ASSERT_TRUE(checked.has_value()) << checked.error().display();
  EXPECT_EQ(checked->user.as_str(), roles.back()) << "the reader was the one checked";
  EXPECT_TRUE(checked->read_only());
  const CredentialSummary listed = store->list().value()[0].users[0];
  EXPECT_EQ(listed.read_only, std::nullopt) << "the superuser saved meanwhile was never checked";
  EXPECT_EQ(listed.checked_at, std::nullopt);

  // Checked again, the superuser's own verdict is recorded.
  auto again = checking->privileges(db.id, QueryTimeout{});
  ASSERT_TRUE(again.has_value()) << again.error().display();
  EXPECT_EQ(store->list().value()[0].users[0].read_only, false);
}

TEST_F(SavedPostgres, PrivilegesOfASqliteDatabaseAreNotChecked) {
  const Database lite = add_sqlite();
  keyring->fail(test::Operation::Read, test::kUrls);
  EXPECT_EQ(store->privileges(lite.id, QueryTimeout{}).error(),
            error::message("Privilege checks currently support PostgreSQL databases only"));
}

}  // namespace
}  // namespace tarvex
