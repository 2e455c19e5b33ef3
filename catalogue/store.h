// DatabaseStore: the catalogue handle, one connection to the metadata
// database, the keyring and the caller that opened it. Every operation on
// saved databases, groups, users, column widths, the history and links is a
// method of it. It keeps no cache: each call reads the metadata database and
// the keyring afresh.
// Owned by one thread; not to be shared. Dropping it closes the connection.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "catalogue/access_rules.h"
#include "catalogue/groups.h"
#include "catalogue/keychain.h"
#include "engine/error.h"
#include "engine/escape.h"

// For the saved-database, target, history, width and privilege operations.
#include <cstdint>
#include <span>
#include <string>

#include "catalogue/credentials.h"
#include "catalogue/databases.h"
#include "catalogue/privileges.h"
#include "catalogue/queries.h"
#include "catalogue/widths.h"
#include "engine/cancel.h"
#include "engine/dialect.h"
#include "engine/parameters.h"
#include "engine/postgres_tls.h"
#include "engine/query.h"
#include "engine/schema.h"

struct sqlite3;

namespace tarvex {

class DatabaseStore {
 public:
  // Opens (creating and migrating) the metadata database in the data
  // directory, with the Secret Service as the keyring.
  static std::expected<DatabaseStore, Error> open(const std::filesystem::path& data_dir,
                                                  Caller caller);
  // The same with the given keyring (tests hand in an in-memory one).
  static std::expected<DatabaseStore, Error> open(const std::filesystem::path& data_dir,
                                                  Caller caller,
                                                  std::shared_ptr<keychain::Backend> keyring);

  DatabaseStore(DatabaseStore&&) noexcept = default;
  DatabaseStore& operator=(DatabaseStore&&) noexcept = default;
  DatabaseStore(const DatabaseStore&) = delete;
  DatabaseStore& operator=(const DatabaseStore&) = delete;
  ~DatabaseStore() = default;

  // The metadata connection, for tests that inspect or damage the file.
  sqlite3* connection_for_testing() const { return db(); }
  const Keychain& keychain() const { return keychain_; }
  Caller caller() const { return caller_; }

  // Groups.

  // Every group in path order.
  std::expected<std::vector<Group>, Error> groups() const;
  // Adds a group under the parent (none: top level) with the checked name.
  std::expected<Group, Error> add_group(std::string_view name,
                                        std::optional<std::string_view> parent_id);
  std::expected<Group, Error> rename_group(std::string_view id, std::string_view name);
  // None moves the group to the top level.
  std::expected<Group, Error> move_group(std::string_view id,
                                         std::optional<std::string_view> parent_id);
  // Removes an empty group; its name.
  std::expected<EscapedText, Error> remove_group(std::string_view id);

  // ---- Saved databases, users, targets, history, widths, links, privileges.

  // The CA certificates that verify PostgreSQL servers (the system bundle
  // unless set).
  void set_tls_trust(postgres::TlsSettings trust) { trust_ = std::move(trust); }
  const postgres::TlsSettings& tls_trust() const { return trust_; }

  // Saves a database: its URL in the keyring first (PostgreSQL), then its
  // environment marker, then the metadata; on failure the keyring writes are
  // undone (an undo that fails names the orphaned account).
  std::expected<Database, Error> add(std::string_view name, const DatabaseTarget& target,
                                     Environment environment,
                                     std::optional<std::string_view> group_id);
  // All saved databases (oldest first), or those in the group and every group
  // below it.
  std::expected<std::vector<Database>, Error> list(
      std::optional<std::string_view> group_id = std::nullopt) const;
  // The same, and why every database shows as production when the keyring
  // could not give the environment markers (its failure).
  struct Listing {
    std::vector<Database> databases;
    std::optional<Error> environments_unreadable;
  };
  std::expected<Listing, Error> listing(
      std::optional<std::string_view> group_id = std::nullopt) const;
  // Removes the metadata first, then the URL items and the environment
  // marker; the removed database's name.
  std::expected<EscapedText, Error> remove(std::string_view id);
  // Saves the URL of a user (keyring, then metadata). Setting the read user
  // drops the write user; true when it did.
  std::expected<bool, Error> set_user(std::string_view id, CredentialRole role,
                                      std::string_view url);
  std::expected<void, Error> remove_write_user(std::string_view id);
  // The verified item of the role's user, none when there is no such user.
  std::expected<std::optional<keychain::Item>, Error> saved_credential(std::string_view id,
                                                                       CredentialRole role) const;
  // The same; a missing user is an error.
  std::expected<keychain::Item, Error> credential(std::string_view id, CredentialRole role) const;
  // None takes the database out of any group.
  std::expected<void, Error> set_database_group(std::string_view id,
                                                std::optional<std::string_view> group_id);
  // The stored type text.
  std::expected<std::string, Error> database_type(std::string_view id) const;

  // Where the database lives, read afresh.
  std::expected<Target, Error> target(std::string_view id) const;
  // Nothing when the caller may perform the access on the database.
  std::expected<void, Error> require(std::string_view id, Access access) const;
  // Runs one read-only statement under the caller's environment rules, as the
  // read user.
  std::expected<QueryResult, Error> query(std::string_view id, std::string_view sql,
                                          const QueryParameters& parameters, QueryTimeout timeout,
                                          const QueryCancel& cancel) const;
  std::expected<std::vector<TableRef>, Error> tables(std::string_view id,
                                                     QueryTimeout timeout) const;
  // "table" or "schema.table" ("public" when PostgreSQL is given no schema).
  std::expected<TableSchema, Error> table(std::string_view id, std::string_view name,
                                          QueryTimeout timeout) const;
  std::expected<SqlDialect, Error> dialect(std::string_view id) const;
  std::expected<EscapedText, Error> database_name(std::string_view id) const;
  // The application link of a table typed as "table" or "schema.table".
  std::expected<std::string, Error> table_link(std::string_view id,
                                               std::string_view table_name) const;

  std::expected<std::vector<widths::ColumnWidth>, Error> column_widths(
      std::string_view id, std::span<const std::string> columns) const;
  std::expected<void, Error> set_column_width(std::string_view id,
                                              std::span<const std::string> columns,
                                              std::uint32_t position, std::uint32_t width);
  // The history entry's id (the same for the same SQL on the same database).
  std::expected<std::string, Error> save_query(std::string_view id, std::string_view sql);
  std::expected<SavedQuery, Error> saved_query(std::string_view query_id) const;

  // Checks what the read user may change and records the outcome, unless
  // another read user was saved while the check ran.
  std::expected<UserPrivileges, Error> privileges(std::string_view id, QueryTimeout timeout);

  // ---- End of the saved-database operations.

 private:
  // Closes the metadata connection; defined where SQLite is seen.
  struct Close {
    void operator()(sqlite3* db) const noexcept;
  };

  DatabaseStore(sqlite3* connection, Keychain keychain, Caller caller)
      : connection_(connection), keychain_(std::move(keychain)), caller_(caller) {}

  // A listed user whose recorded check found it read-only, bound to another
  // URL than the one saved now (or to none, or to one that cannot be told),
  // shows as not checked; a check that found writes shows as it is.
  struct Check {
    std::size_t database;
    std::size_t user;
    std::optional<std::string> fingerprint;
  };
  void forget_stale_checks(std::vector<Database>& databases,
                           const std::vector<Check>& checks) const;

  // require(id, Access::ReadSchema), without reading the environment when
  // the caller may read a schema in every one.
  std::expected<void, Error> require_schema(std::string_view id) const;

  sqlite3* db() const { return connection_.get(); }

  std::unique_ptr<sqlite3, Close> connection_;
  Keychain keychain_;
  Caller caller_;
  postgres::TlsSettings trust_;
};

}  // namespace tarvex
