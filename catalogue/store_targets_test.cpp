// Saved databases resolved to their targets and run through the engine: the
// not-found sentences kept apart, stored details and types that cannot be
// used, the caller's environment rules, nothing cached between calls, and
// table links.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "catalogue/deeplink.h"
#include "testing/counting_keychain.h"
#include "testing/store_support.h"

namespace tarvex {
namespace {

using test::marker_item;
using test::url_item;

// A well-formed id that no test saves, so every lookup by it misses.
constexpr const char* kUnsaved = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
// The sentence from target(), whose join needs both the database row and its connection details;
// query, tables and table reach it through resolve.
constexpr const char* kNoTarget = "Saved database or connection details not found";
// The sentence from lookups of the databases row alone: dialect, database_name, and table_link
// through dialect.
constexpr const char* kNoDatabase = "Saved database not found";
constexpr const char* kUnsupported =
    "Tarvex currently supports SQLite and PostgreSQL databases only";
// Returned when a SQLite table name carries a schema part, even "main".
constexpr const char* kNotQualified = "SQLite table names are not schema-qualified";
// Two columns and three rows named a, b and c: the tests below expect a count of 3, two columns
// and "c" as the third row.
constexpr const char* kTableSql =
    "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL); "
    "INSERT INTO items (name) VALUES ('a'), ('b'), ('c');";

class Targets : public test::StoreTest {
 protected:
  Database add_items(Environment environment) {
    // files_ numbers each file, so two databases added in one test never share a file; all of them
    // are named "items".
    const std::string file = sqlite_file("items" + std::to_string(++files_) + ".sqlite", kTableSql);
    auto added = store->add("items", DatabaseTarget{DatabaseTarget::Sqlite{file}}, environment,
                            std::nullopt);
    EXPECT_TRUE(added.has_value()) << added.error().display();
    return *added;
  }
  // Runs a statement with no parameters, the default timeout and no cancel.
  std::expected<QueryResult, Error> run(std::string_view id, std::string_view sql) {
    return store->query(id, sql, QueryParameters{}, QueryTimeout{}, QueryCancel{});
  }
  int files_ = 0;
};

// Under both callers an unsaved id gives the not-found sentences. A count passes the command
// line's production rule, so its error comes from the lookup.
TEST_F(Targets, AnIdThatIsNotSaved) {
  for (Caller caller : {Caller::App, Caller::Cli}) {
    SCOPED_TRACE(static_cast<int>(caller));
    open(caller);
    EXPECT_EQ(run(kUnsaved, "SELECT count(*) FROM t").error(), error::message(kNoTarget));
    EXPECT_EQ(store->tables(kUnsaved, QueryTimeout{}).error(), error::message(kNoTarget));
    EXPECT_EQ(store->table(kUnsaved, "t", QueryTimeout{}).error(), error::message(kNoTarget));
    EXPECT_EQ(store->target(kUnsaved).error(), error::message(kNoTarget));
    // The dialect is read from the databases row alone, so its sentence is the shorter one;
    // table_link reaches it through dialect.
    EXPECT_EQ(store->dialect(kUnsaved).error(), error::message(kNoDatabase));
    EXPECT_EQ(store->database_name(kUnsaved).error(), error::message(kNoDatabase));
    EXPECT_EQ(store->table_link(kUnsaved, "t").error(), error::message(kNoDatabase));
  }
  // The name is read before anything else, whatever the id.
  EXPECT_EQ(store->table(kUnsaved, "a.b.c", QueryTimeout{}).error().message(),
            "Expected a table name, or a schema-qualified schema.table");
  // An empty name is refused before the dialect is looked up, so the name error wins over the
  // not-found one.
  EXPECT_EQ(store->table_link(kUnsaved, "").error().message(),
            "Table name must not be empty or contain control, invisible, or line-breaking "
            "characters");
}

TEST_F(Targets, SqliteDatabaseRunsStatementsAndDescribesTables) {
  const Database db = add_items(Environment::Local);
  auto result = run(db.id, "SELECT name FROM items ORDER BY id");
  ASSERT_TRUE(result.has_value()) << result.error().display();
  ASSERT_EQ(result->rows.size(), 3u);
  EXPECT_EQ(result->rows[2][0].plain(), "c");

  auto tables = store->tables(db.id, QueryTimeout{});
  ASSERT_TRUE(tables.has_value()) << tables.error().display();
  ASSERT_EQ(tables->size(), 1u);
  EXPECT_EQ((*tables)[0].name.name.as_str(), "items");

  auto table = store->table(db.id, "items", QueryTimeout{});
  ASSERT_TRUE(table.has_value()) << table.error().display();
  EXPECT_EQ(table->columns.size(), 2u);
  // Parsing accepts schema.table, but SQLite refuses a schema part.
  EXPECT_EQ(store->table(db.id, "main.items", QueryTimeout{}).error(),
            error::message(kNotQualified));

  EXPECT_EQ(store->dialect(db.id).value(), SqlDialect::Sqlite);
  // The saved name comes back escaped; plain "items" is unchanged by that.
  EXPECT_EQ(store->database_name(db.id).value().as_str(), "items");
}

// The command line on a production database may only count rows and read schemas, and the app is
// not bound by the environment.
TEST_F(Targets, TheCommandLineIsBoundByTheEnvironment) {
  const Database production = add_items(Environment::Production);
  const Database local = add_items(Environment::Local);
  open(Caller::Cli);

  auto refused = run(production.id, "SELECT name FROM items");
  ASSERT_FALSE(refused.has_value());
  // Only part of the sentence is matched; the full text is checked in the next test.
  EXPECT_NE(refused.error().message().find("environment allows counting rows"), std::string::npos)
      << refused.error().display();
  auto counted = run(production.id, "SELECT count(*) FROM items");
  ASSERT_TRUE(counted.has_value()) << counted.error().display();
  // Three rows, from kTableSql.
  EXPECT_EQ(counted->rows[0][0], QueryCell::integer(3));
  EXPECT_TRUE(store->tables(production.id, QueryTimeout{}).has_value());
  EXPECT_TRUE(store->table(production.id, "items", QueryTimeout{}).has_value());
  // The counting rule passes CountRows and refuses ReadRows with its own sentence.
  EXPECT_TRUE(store->require(production.id, Access::CountRows).has_value());
  EXPECT_EQ(store->require(production.id, Access::ReadRows).error(),
            error::message("This database's environment does not allow reading its rows"));

  EXPECT_TRUE(run(local.id, "SELECT name FROM items").has_value());

  // Reopening as the app lifts the rule for the same production database.
  open(Caller::App);
  EXPECT_TRUE(run(production.id, "SELECT name FROM items").has_value());
  EXPECT_TRUE(store->require(production.id, Access::WriteChanges).has_value());
}

// Production by the rule either way; only a marker the keyring could not
// give makes the refusal name the keyring, and an access that production
// allows anyway says nothing.
TEST_F(Targets, ARefusalBecauseTheMarkerCouldNotBeReadSaysSo) {
  const Database local = add_items(Environment::Local);
  const Database production = add_items(Environment::Production);
  open(Caller::Cli);
  constexpr const char* kCounting =
      "This database's environment allows counting rows, not reading them: select nothing but "
      "count(*)";
  constexpr const char* kSo =
      ", so the database's environment could not be read and it is "
      "treated as production";
  // trouble breaks the keyring after a healthy run; detail is the explanation the refusal must
  // carry, or none.
  struct Case {
    const char* name;
    std::function<void()> trouble;
    const Database* database;
    std::optional<std::string> detail;
  };
  // Invalid text in the marker still counts as production, but the keyring did answer, so no
  // explanation of it is given.
  const Case cases[] = {
      {"a production database", [] {}, &production, std::nullopt},
      {"keyring unreachable", [&] { keyring->memory.disconnect(); }, &local,
       std::string("The keyring could not be reached") + kSo},
      {"keyring refuses", [&] { keyring->memory.fail_all(test::Operation::Read); }, &local,
       std::string("The keyring refused") + kSo},
      {"marker not text", [&] { keyring->memory.put(marker_item(local.id), "local\xff"); }, &local,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // heal undoes the previous case's trouble, and the healthy local run proves the baseline
    // before the next trouble is applied.
    keyring->heal();
    ASSERT_TRUE(run(local.id, "SELECT name FROM items").has_value());
    c.trouble();
    auto refused = run(c.database->id, "SELECT name FROM items");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), kCounting);
    // The detail is compared as an optional string, so "no detail" is checked as strictly as its
    // text.
    EXPECT_EQ(
        refused.error().detail() ? std::optional(refused.error().detail()->as_str()) : std::nullopt,
        c.detail);
    auto rows = store->require(c.database->id, Access::ReadRows);
    ASSERT_FALSE(rows.has_value());
    EXPECT_EQ(rows.error().detail() ? std::optional(rows.error().detail()->as_str()) : std::nullopt,
              c.detail);
    // Schema reads skip the marker, and production allows counting, so neither is refused under
    // any case's trouble.
    EXPECT_TRUE(store->tables(c.database->id, QueryTimeout{}).has_value());
    EXPECT_TRUE(run(c.database->id, "SELECT count(*) FROM items").has_value());
  }
  // The last case left bytes that are not valid text in local's marker; this restores it.
  keyring->memory.put(marker_item(local.id), "local");
}

// Each call reads the marker and the stored details again, so changes made between calls show at
// once.
TEST_F(Targets, NothingIsCachedBetweenCalls) {
  const Database db = add_items(Environment::Production);
  open(Caller::Cli);
  EXPECT_FALSE(run(db.id, "SELECT name FROM items").has_value());
  // The other program marks it local: the next call sees it.
  keyring->memory.put(marker_item(db.id), "local");
  EXPECT_TRUE(run(db.id, "SELECT name FROM items").has_value());
  // "Local" with a capital is not read as local, so the database counts as production again and a
  // plain select is refused.
  keyring->memory.put(marker_item(db.id), "Local");
  EXPECT_FALSE(run(db.id, "SELECT name FROM items").has_value());

  // The file moves away: the stored path is still the target, and the engine
  // refuses it.
  const auto path = std::get<Target::Sqlite>(store->target(db.id).value().value).path;
  // The path comes from the stored details; renaming the file leaves them unchanged.
  std::filesystem::rename(path, path + ".moved");
  EXPECT_EQ(std::get<Target::Sqlite>(store->target(db.id).value().value).path, path);
  // The marker still makes this production, so only a count is tried, and it fails in the engine
  // because the file is gone.
  EXPECT_FALSE(run(db.id, "SELECT count(*) FROM items").has_value());

  ASSERT_TRUE(store->remove(db.id).has_value());
  // After removal the id is unsaved, giving the not-found sentence.
  EXPECT_EQ(run(db.id, "SELECT count(*) FROM items").error(), error::message(kNoTarget));
}

// Each case edits the metadata inside a savepoint and rolls it back, so the cases do not affect
// each other.
TEST_F(Targets, StoredDetailsAndTypesThatCannotBeUsed) {
  const Database db = add_items(Environment::Local);
  const std::string path = std::get<Target::Sqlite>(store->target(db.id).value().value).path;
  const std::string where = " WHERE database_id = '" + db.id + "'";
  struct Case {
    std::string sql;
    // A null message means the edit must still resolve to the stored path.
    const char* message;  // null: resolves to the stored path
  };
  // An extra field is ignored, while a missing, doubled or non-text path is refused. Version 2 is
  // unsupported, and 4294967296 overflows the uint32 range, so target() reports a read failure
  // before it checks the version. Type text is matched exactly, and a missing details row fails
  // the join.
  const Case cases[] = {
      {"UPDATE connection_details SET details = '{\"path\":\"" + path + "\",\"x\":[1]}'" + where,
       nullptr},
      {"UPDATE connection_details SET details = '{\"p\":\"" + path + "\"}'" + where,
       "Invalid saved SQLite connection details"},
      {"UPDATE connection_details SET details = '{\"path\":\"/elsewhere\",\"path\":\"" + path +
           "\"}'" + where,
       "Invalid saved SQLite connection details"},
      {"UPDATE connection_details SET details = '{\"path\":7}'" + where,
       "Invalid saved SQLite connection details"},
      {"UPDATE connection_details SET schema_version = 2, details = '{}'" + where,
       "Unsupported connection details schema version"},
      {"UPDATE connection_details SET schema_version = 4294967296" + where,
       "Could not read the saved database"},
      {"UPDATE databases SET type = 'SQLite' WHERE id = '" + db.id + "'", kUnsupported},
      {"UPDATE databases SET type = 'mysql' WHERE id = '" + db.id + "'", kUnsupported},
      {"DELETE FROM connection_details" + where, kNoTarget},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    exec("SAVEPOINT s");
    exec(c.sql);
    auto target = store->target(db.id);
    if (c.message) {
      ASSERT_FALSE(target.has_value());
      EXPECT_EQ(target.error(), error::message(c.message));
      // query gets the same error, because resolve goes through target().
      EXPECT_EQ(run(db.id, "SELECT 1").error(), error::message(c.message));
    } else {
      ASSERT_TRUE(target.has_value()) << target.error().display();
      EXPECT_EQ(*target, Target{Target::Sqlite{path}});
    }
    exec("ROLLBACK TO s; RELEASE s");
  }
  // This edit is not rolled back: dialect reads the type alone and refuses "SQLite" too.
  exec("UPDATE databases SET type = 'SQLite'");
  EXPECT_EQ(store->dialect(db.id).error(), error::message(kUnsupported));
}

// The target is the read user's URL even after a write user is saved.
TEST_F(Targets, PostgresTargetIsTheReadUsersUrl) {
  const Database db = add_postgres("postgres://reader:pw@db.example.com/app");
  ASSERT_TRUE(
      store->set_user(db.id, CredentialRole::Write, "postgres://writer:x@db.example.com/app")
          .has_value());
  EXPECT_EQ(store->target(db.id).value(),
            Target{Target::Postgres{"postgres://reader:pw@db.example.com/app"}});

  // The item deleted outside the program: the target cannot be resolved,
  // as its connection details are missing; the dialect still can be.
  keyring->memory.remove(url_item(db.id));
  EXPECT_EQ(store->target(db.id).error(), error::message(kNoTarget));
  EXPECT_EQ(store->dialect(db.id).value(), SqlDialect::Postgres);
  // Without any users row the credential lookup itself fails, with the role sentence.
  exec("DELETE FROM database_users");
  EXPECT_EQ(store->target(db.id).error(),
            error::message("This database has no credential for that role"));
}

// Every call reads each secret it needs once: the marker, and for
// PostgreSQL the read user's URL.
TEST_F(Targets, EachCallReadsTheKeyringOncePerSecretItNeeds) {
  const Database lite = add_items(Environment::Local);
  // Nothing listens on port 1: the engine fails at once, after the reads.
  const Database pg = add_postgres("postgres://reader:pw@127.0.0.1:1/app", Environment::Local);
  // A second store on the same data, as the command line, reads the keyring through a backend that
  // counts each call.
  auto counting = std::make_shared<test::CountingBackend>(keyring);
  auto counted = DatabaseStore::open(temp.path() / "data", Caller::Cli, counting);
  ASSERT_TRUE(counted.has_value()) << counted.error().display();

  using Calls = test::CountingBackend::Calls;
  struct Case {
    const char* what;
    std::function<bool()> call;
    Calls calls;
  };
  // A SQLite query reads only the marker. Schema reads on SQLite read nothing, while on PostgreSQL
  // they read the URL once. A PostgreSQL query reads the marker and then the URL. The PostgreSQL
  // calls are expected to fail, so success is their negation.
  const Case cases[] = {
      {"a SQLite query",
       [&] {
         return counted->query(lite.id, "SELECT count(*) FROM items", {}, {}, {}).has_value();
       },
       Calls{.read = 1}},
      // Every environment allows reading a schema: no marker is read for it.
      {"a SQLite table list", [&] { return counted->tables(lite.id, {}).has_value(); }, Calls{}},
      {"a SQLite table", [&] { return counted->table(lite.id, "items", {}).has_value(); }, Calls{}},
      {"a PostgreSQL table list", [&] { return !counted->tables(pg.id, {}).has_value(); },
       Calls{.read = 1}},
      {"a PostgreSQL target", [&] { return counted->target(pg.id).has_value(); }, Calls{.read = 1}},
      {"a PostgreSQL query",
       [&] { return !counted->query(pg.id, "SELECT 1", {}, {}, {}).has_value(); },
       Calls{.read = 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Counts are reset so each case sees only its own reads.
    counting->calls = {};
    EXPECT_TRUE(c.call());
    EXPECT_EQ(counting->calls, c.calls);
  }
}

// Links percent-encode the name. SQLite links have no schema part, an unqualified PostgreSQL name
// gets the public schema, and a PostgreSQL link parses back to the same table.
TEST_F(Targets, TableLinks) {
  const Database lite = add_items(Environment::Production);
  const Database pg = add_postgres();
  EXPECT_EQ(store->table_link(lite.id, "order items").value(),
            "tarvex://databases/" + lite.id + "/tables/order%20items");
  // The link path checks the name but not the environment, so a production database still gets
  // links.
  EXPECT_EQ(store->table_link(lite.id, "main.items").error(), error::message(kNotQualified));
  EXPECT_EQ(store->table_link(pg.id, "items").value(),
            "tarvex://databases/" + pg.id + "/schemas/public/tables/items");
  auto link = store->table_link(pg.id, "sales.order items").value();
  EXPECT_EQ(link, "tarvex://databases/" + pg.id + "/schemas/sales/tables/order%20items");
  EXPECT_EQ(deeplink::parse(link).value(),
            (Deeplink{Deeplink::Table{pg.id, "sales", "order items"}}));
}

}  // namespace
}  // namespace tarvex
