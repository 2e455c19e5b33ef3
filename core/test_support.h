// Test-only helpers for the core's tests: a data directory of the test's own
// (XDG_DATA_HOME points into a temporary folder), a catalogue handle on it
// for setting up saved databases, SQLite files, and a model showing a query
// screen. Included by tests only; set up on the test's main thread before
// any other thread starts.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "catalogue/store.h"
#include "core/model.h"
#include "testing/memory_keychain.h"
#include "testing/services.h"
#include "testing/sqlite_file.h"
#include "testing/temp_dir.h"
#include "wire/view_model.h"

namespace tarvex::test {

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("XDG_DATA_HOME", (temp.path() / "share").c_str(), 1); }

  // The application's data directory under XDG_DATA_HOME.
  std::filesystem::path data_dir() const { return temp.path() / "share" / "Tarvex"; }

  // A catalogue handle on the data directory (created on first use), with an
  // in-memory keyring: SQLite databases saved as production need nothing of
  // it when the application reads them.
  DatabaseStore& setup() {
    if (!setup_store) {
      auto opened = DatabaseStore::open(data_dir(), Caller::App, std::make_shared<MemoryBackend>());
      EXPECT_TRUE(opened.has_value()) << opened.error().display();
      setup_store.emplace(std::move(*opened));
    }
    return *setup_store;
  }

  // Runs SQL on the metadata database through the setup handle.
  void metadata(const std::string& sql) {
    ASSERT_EQ(
        sqlite3_exec(setup().connection_for_testing(), sql.c_str(), nullptr, nullptr, nullptr),
        SQLITE_OK)
        << sqlite3_errmsg(setup().connection_for_testing());
  }

  // A SQLite file in the temporary folder made by `sql`, saved in the
  // catalogue; its database id.
  std::string saved_sqlite(std::string_view name, const std::string& sql) {
    const auto path = temp.path() / name;
    make_sqlite_file(path, sql);
    return saved_file(name, path);
  }
  // The file at `path` saved in the catalogue as `name`; its database id.
  std::string saved_file(std::string_view name, const std::filesystem::path& path) {
    auto added = setup().add(name, DatabaseTarget{DatabaseTarget::Sqlite{path.string()}},
                             Environment::Production, std::nullopt);
    EXPECT_TRUE(added.has_value()) << added.error().display();
    return added ? added->id : std::string();
  }

  // A query screen on the database, in state Never, as the open screen.
  static void show_query(app::Model& model, std::string database_id,
                         wire::Dialect dialect = wire::Dialect::Sqlite, std::string sql = "") {
    wire::QueryScreen screen;
    screen.database_id = std::move(database_id);
    screen.dialect = dialect;
    screen.sql = std::move(sql);
    model.screen = wire::Screen::Query{std::move(screen)};
  }

  // The operation of the Query request that ends a started run's command.
  static wire::QueryOperation operation_of(const app::CoreCommand& command) {
    const auto* query =
        command.empty() ? nullptr : command.steps().back().effect.get_if<wire::Effect::Query>();
    EXPECT_NE(query, nullptr) << "the command asks for no query";
    return query != nullptr ? query->operation : wire::QueryOperation{};
  }

  // The error text of a failed run.
  static std::string error_of(const wire::QueryOutput& output) {
    const auto* failed = output.get_if<wire::QueryOutput::Failed>();
    return failed != nullptr ? failed->failure.error : "(the run did not fail)";
  }

  TempDir temp;
  std::optional<DatabaseStore> setup_store;
};

// A CoreTest with the test PostgreSQL server saved as a production database
// named `name`, through a store on the real (test) keyring, where the
// application reads the URL from. The server takes plain connections from
// this machine, so no CA needs trusting.
class PostgresCoreTest : public CoreTest {
 protected:
  explicit PostgresCoreTest(std::string name = "pg") : name_(std::move(name)) {}

  void SetUp() override {
    TARVEX_REQUIRE_KEYRING();
    TARVEX_REQUIRE_POSTGRES(server);
    CoreTest::SetUp();
    auto opened = DatabaseStore::open(data_dir(), Caller::App);
    ASSERT_TRUE(opened.has_value()) << opened.error().display();
    keyring_store.emplace(std::move(*opened));
    const std::string url = fmt::format("postgres://{}:{}@{}:{}/{}?sslmode=disable", server.user,
                                        server.password, server.host, server.port, server.database);
    auto added = keyring_store->add(name_, DatabaseTarget{DatabaseTarget::Postgres{url}},
                                    Environment::Production, std::nullopt);
    ASSERT_TRUE(added.has_value()) << added.error().display();
    database = added->id;
  }
  void TearDown() override {
    if (keyring_store && !database.empty()) (void)keyring_store->remove(database);
  }

  std::optional<DatabaseStore> keyring_store;
  std::string database;

 private:
  std::string name_;
};

}  // namespace tarvex::test
