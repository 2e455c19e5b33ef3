// Test-only helpers for the saved-database tests: an in-memory keyring that
// can also fail every operation on one service, a store over a temporary data
// directory, and ways to look into the metadata and to make its writes fail.
// Included by tests only; one test thread at a time.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "catalogue/permissions.h"
#include "catalogue/store.h"
#include "testing/memory_keychain.h"
#include "testing/sqlite_file.h"
#include "testing/temp_dir.h"
#include "util/sqlite.h"

namespace tarvex::test {

using Operation = MemoryBackend::Operation;

// The in-memory keyring, which can be told to fail an operation on every item
// of a service (for ids generated inside the operation under test).
class Keyring final : public keychain::Backend {
 public:
  std::expected<void, keychain::Failure> store(const keychain::Item& item,
                                               std::string_view value) override {
    if (fails(Operation::Store, item)) return std::unexpected(keychain::Failure{});
    return memory.store(item, value);
  }
  std::expected<std::optional<std::string>, keychain::Failure> read(
      const keychain::Item& item) override {
    if (fails(Operation::Read, item)) return std::unexpected(keychain::Failure{});
    return memory.read(item);
  }
  std::expected<bool, keychain::Failure> remove(const keychain::Item& item) override {
    if (fails(Operation::Remove, item)) return std::unexpected(keychain::Failure{});
    return memory.remove(item);
  }
  std::expected<keychain::Values, keychain::Failure> read_all(std::string_view service) override {
    if (failing.contains({Operation::Read, std::string(service)})) {
      return std::unexpected(keychain::Failure{});
    }
    return memory.read_all(service);
  }

  void fail(Operation operation, std::string_view service) {
    failing.emplace(operation, std::string(service));
  }
  void heal() {
    failing.clear();
    memory.heal();
  }

  MemoryBackend memory;  // items, and failures of single items

 private:
  bool fails(Operation operation, const keychain::Item& item) const {
    return failing.contains({operation, item.service});
  }
  std::set<std::pair<Operation, std::string>> failing;
};

inline constexpr std::string_view kUrls = credentials::kService;
inline constexpr std::string_view kMarkers = permissions::kService;

inline keychain::Item url_item(std::string_view id, CredentialRole role = CredentialRole::Read) {
  return role.reference(id);
}
inline keychain::Item marker_item(std::string_view id) { return permissions::item(id); }

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { open(Caller::App); }

  void open(Caller caller) {
    store.reset();
    auto opened = DatabaseStore::open(temp.path() / "data", caller, keyring);
    ASSERT_TRUE(opened.has_value()) << opened.error().display();
    store.emplace(std::move(*opened));
  }

  // A file in the temporary folder, created with `sql` run in it.
  std::string sqlite_file(std::string_view name, const std::string& sql = "") {
    const auto path = temp.path() / name;
    make_sqlite_file(path, sql);
    return path.string();
  }

  void exec(const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(store->connection_for_testing(), sql.c_str(), nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(store->connection_for_testing());
  }

  // The one integer `sql` answers on the store's own connection.
  std::int64_t number(const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(store->connection_for_testing(), sql.c_str(), -1, &raw, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(store->connection_for_testing());
    sqlite::Statement stmt(raw);
    EXPECT_EQ(sqlite3_step(stmt.get()), SQLITE_ROW);
    return sqlite3_column_int64(stmt.get(), 0);
  }
  std::optional<std::string> text(const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(store->connection_for_testing(), sql.c_str(), -1, &raw, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(store->connection_for_testing());
    sqlite::Statement stmt(raw);
    if (sqlite3_step(stmt.get()) != SQLITE_ROW ||
        sqlite3_column_type(stmt.get(), 0) == SQLITE_NULL) {
      return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0)));
  }

  // Every metadata row of saved databases, counted across their tables.
  std::int64_t metadata_rows() {
    return number(
        "SELECT (SELECT count(*) FROM databases) + (SELECT count(*) FROM connection_details) + "
        "(SELECT count(*) FROM database_users)");
  }

  // Makes the store's own writes of `event` ("INSERT", "UPDATE", "DELETE")
  // on `table` fail, as a full disk or a lock would.
  void fail_metadata(std::string_view event, std::string_view table) {
    exec("CREATE TEMP TRIGGER IF NOT EXISTS fail_" + std::string(event) + "_" + std::string(table) +
         " BEFORE " + std::string(event) + " ON main." + std::string(table) +
         " BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
  }
  void heal_metadata(std::string_view event, std::string_view table) {
    exec("DROP TRIGGER IF EXISTS temp.fail_" + std::string(event) + "_" + std::string(table));
  }

  Database add_postgres(std::string_view url = "postgres://reader:pw@db.example.com/app",
                        Environment environment = Environment::Production) {
    auto added = store->add("pg", DatabaseTarget{DatabaseTarget::Postgres{std::string(url)}},
                            environment, std::nullopt);
    EXPECT_TRUE(added.has_value()) << added.error().display();
    return added.value_or(Database{"", {}, "", Environment::Production, {}, {}});
  }
  Database add_sqlite(std::string_view name = "lite") {
    auto added = store->add(name, DatabaseTarget{DatabaseTarget::Sqlite{sqlite_file("a.sqlite")}},
                            Environment::Local, std::nullopt);
    EXPECT_TRUE(added.has_value()) << added.error().display();
    return added.value_or(Database{"", {}, "", Environment::Production, {}, {}});
  }

  TempDir temp;
  std::shared_ptr<Keyring> keyring = std::make_shared<Keyring>();
  std::optional<DatabaseStore> store;
};

}  // namespace tarvex::test
