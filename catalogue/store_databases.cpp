// DatabaseStore's saved databases and users. Keyring writes come first and
// are undone when the metadata write after them fails; removals change the
// metadata first and the keyring after. Each such pair is recorded as an
// intent before the keyring is touched and runs under a termination hold, so
// Ctrl-C, SIGTERM, SIGHUP or SIGQUIT end the program after it, never between
// its halves; what a hold cannot cover (kill -9, a power cut) the next
// writing command settles (keyring_items.h).
#include <filesystem>
#include <map>
#include <system_error>

#include "catalogue/databases.h"
#include "catalogue/keyring_items.h"
#include "catalogue/metadata_statements.h"
#include "catalogue/permissions.h"
#include "catalogue/store.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace tarvex {
namespace {

constexpr std::string_view kSaveMetadataFailed = "Could not save database metadata";
constexpr std::string_view kAddNotUndone = "Could not save metadata or remove its keyring entry";
constexpr std::string_view kRemoveNotDone =
    "Removed the database but could not remove a keyring entry";
constexpr std::string_view kUserNotUndone = "Could not save the user or remove its keyring entry";
constexpr std::string_view kWriteUserNotRemoved =
    "Replaced the read-only user but could not remove the write user's keyring entry";
constexpr std::string_view kUserNotRemoved =
    "Removed the user but could not remove its keyring entry";
constexpr std::string_view kSaveUserFailed = "Could not save the user";
constexpr std::string_view kListFailed = "Could not list database metadata";
constexpr std::string_view kNoCredential = "This database has no credential for that role";

// What adding writes, worked out before anything is written.
struct Prepared {
  std::string details;
  std::string type;
  std::optional<std::string> url;
};

std::expected<Prepared, Error> prepare_target(const DatabaseTarget& target) {
  if (const auto* postgres = std::get_if<DatabaseTarget::Postgres>(&target.value)) {
    if (auto valid = databases::validate_url(postgres->url); !valid) {
      return std::unexpected(valid.error());
    }
    return Prepared{"{}", "postgres", postgres->url};
  }
  const auto& sqlite = std::get<DatabaseTarget::Sqlite>(target.value);
  std::error_code ec;
  const auto canonical = std::filesystem::canonical(sqlite.path, ec);
  if (ec) {
    return std::unexpected(error::hide("SQLite file must already exist and be accessible"));
  }
  if (!std::filesystem::is_regular_file(canonical, ec) || ec) {
    return std::unexpected(error::hide("SQLite path must refer to a regular file"));
  }
  if (!utf8::valid(canonical.native())) {
    return std::unexpected(error::hide(databases::kPathNotUtf8));
  }
  auto details = databases::sqlite_details_json(SqliteDetails{canonical.native()});
  if (!details) return std::unexpected(details.error());
  return Prepared{std::move(*details), "sqlite", std::nullopt};
}

// A new database id.
std::expected<std::string, Error> new_id() {
  auto id = uuid::generate();
  if (!id) return std::unexpected(error::hide(kSaveMetadataFailed));
  return std::move(*id);
}

// Writes the rows in the open transaction.
std::expected<void, Error> insert_database(sqlite3* db, std::string_view id, std::string_view name,
                                           const Prepared& prepared,
                                           std::optional<std::string_view> group_id,
                                           const keychain::Item& item) {
  const auto failed = kSaveMetadataFailed;
  auto inserted = metadata::change(
      db, "INSERT INTO databases (id, name, type, group_id) VALUES (?1, ?2, ?3, ?4)",
      {id, name, prepared.type, group_id}, failed);
  if (!inserted) return std::unexpected(inserted.error());
  inserted =
      metadata::change(db,
                       "INSERT INTO connection_details (database_id, schema_version, details) "
                       "VALUES (?1, 1, ?2)",
                       {id, prepared.details}, failed);
  if (!inserted) return std::unexpected(inserted.error());
  if (prepared.url) {
    inserted = metadata::change(db,
                                "INSERT INTO database_users (database_id, role, keychain_service, "
                                "keychain_account) VALUES (?1, 'read', ?2, ?3)",
                                {id, item.service, item.account}, failed);
    if (!inserted) return std::unexpected(inserted.error());
  }
  return {};
}

// A list row's read_only value: an integer, or nothing for NULL.
std::expected<std::optional<std::int64_t>, Error> optional_integer(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
      return std::optional<std::int64_t>();
    case SQLITE_INTEGER:
      return std::optional<std::int64_t>(sqlite3_column_int64(stmt, column));
    default:
      return std::unexpected(error::sqlite(kListFailed, SqliteFailure{}));
  }
}

}  // namespace

void DatabaseStore::forget_stale_checks(std::vector<Database>& databases,
                                        const std::vector<Check>& checks) const {
  if (checks.empty()) return;
  // A check whose key or URL cannot be read cannot be told to be the URL's.
  auto key = keyring_items::fingerprint_key_value(keychain(), false);
  for (const Check& check : checks) {
    Database& database = databases[check.database];
    CredentialSummary& user = database.users[check.user];
    // A found write is a warning: it is shown whether or not it can be told
    // to be the saved URL's.
    if (user.read_only == false) continue;
    if (key && *key && check.fingerprint) {
      const keychain::Item item = user.role.reference(database.id);
      auto url = keychain().find(item);
      if (url && *url && keyring_items::fingerprint(**key, item, **url) == *check.fingerprint) {
        continue;
      }
    }
    user.read_only.reset();
    user.checked_at.reset();
  }
}

std::expected<Database, Error> DatabaseStore::add(std::string_view name,
                                                  const DatabaseTarget& target,
                                                  Environment environment,
                                                  std::optional<std::string_view> group_id) {
  auto trimmed = databases::parse_name(name);
  if (!trimmed) return std::unexpected(trimmed.error());
  std::optional<Group> group;
  if (group_id) {
    auto loaded = groups::load(db(), *group_id);
    if (!loaded) return std::unexpected(loaded.error());
    group = std::move(*loaded);
  }
  auto id = new_id();
  if (!id) return std::unexpected(id.error());
  auto prepared = prepare_target(target);
  if (!prepared) return std::unexpected(prepared.error());
  const keychain::Item item = CredentialRole(CredentialRole::Read).reference(*id);

  // A new id has no marker to clear: a production database needs nothing of
  // the keyring, and a SQLite one can be saved without it.
  keyring_items::Change change{
      .database_id = *id,
      .saves = {},
      .removals = {},
      .check = {},
      .rows = [&] { return insert_database(db(), *id, *trimmed, *prepared, group_id, item); },
      .message = kSaveMetadataFailed};
  if (prepared->url) change.saves.push_back({item, *prepared->url, kAddNotUndone});
  if (environment == Environment::Local) {
    change.saves.push_back(
        {permissions::item(*id), std::string(Environment(Environment::Local).as_str()), {}});
  }
  auto stored = keyring_items::apply(db(), keychain(), change);
  if (!stored) return std::unexpected(stored.error());

  Database database{*id, escape::text(*trimmed), prepared->type, environment, std::move(group), {}};
  if (prepared->url) {
    database.users.push_back(CredentialSummary{CredentialRole::Read, std::nullopt, std::nullopt});
  }
  return database;
}

std::expected<std::vector<Database>, Error> DatabaseStore::list(
    std::optional<std::string_view> group_id) const {
  auto found = listing(group_id);
  if (!found) return std::unexpected(std::move(found.error()));
  return std::move(found->databases);
}

std::expected<DatabaseStore::Listing, Error> DatabaseStore::listing(
    std::optional<std::string_view> group_id) const {
  std::vector<Database> out;
  std::vector<Check> checked;
  {
    // Groups and databases come from one snapshot: another handle that moves
    // or removes groups in between must not leave a database whose group is
    // missing from the groups read. The keyring is read after the snapshot
    // ends, so no writer waits on it.
    auto snapshot = metadata::Transaction::read(db());
    if (!snapshot) return std::unexpected(error::sqlite(kListFailed, snapshot.error()));
    if (group_id) {
      if (auto found = groups::require(db(), *group_id); !found) {
        return std::unexpected(found.error());
      }
    }
    auto all_groups = groups::list(db());
    if (!all_groups) return std::unexpected(all_groups.error());
    std::map<std::string, Group, std::less<>> by_id;
    for (auto& group : *all_groups) by_id.emplace(group.id, std::move(group));

    auto stmt = metadata::prepare(
        db(),
        "WITH RECURSIVE scope(id) AS (SELECT id FROM database_groups WHERE id = ?1 "
        "UNION SELECT g.id FROM database_groups g JOIN scope s ON g.parent_id = s.id) "
        "SELECT d.id, d.name, d.type, d.group_id, u.role, json_extract(u.privileges, "
        "'$.read_only'), u.checked_at, u.credential_fingerprint FROM databases d "
        "LEFT JOIN database_users u ON u.database_id = d.id "
        "WHERE ?1 IS NULL OR d.group_id IN (SELECT id FROM scope) "
        "ORDER BY d.created_at, d.id, u.role");
    if (!stmt) return std::unexpected(error::sqlite(kListFailed, stmt.error()));
    if (auto bound = metadata::bind(stmt->get(), 1, group_id); !bound) {
      return std::unexpected(error::sqlite(kListFailed, bound.error()));
    }
    for (;;) {
      auto row = metadata::step(stmt->get());
      if (!row) return std::unexpected(error::sqlite(kListFailed, row.error()));
      if (!*row) break;
      sqlite3_stmt* s = stmt->get();
      std::string id = metadata::text(s, 0);
      auto read_only = optional_integer(s, 5);
      if (!read_only) return std::unexpected(read_only.error());

      if (out.empty() || out.back().id != id) {
        Database database{id,
                          escape::text(metadata::text(s, 1)),
                          metadata::text(s, 2),
                          Environment::Production,
                          std::nullopt,
                          {}};
        if (auto group = metadata::optional_text(s, 3)) {
          auto found = by_id.find(*group);
          if (found == by_id.end()) {
            return std::unexpected(error::hide("Saved database's group not found"));
          }
          database.group = found->second;
        }
        out.push_back(std::move(database));
      }
      auto role_text = metadata::optional_text(s, 4);
      if (!role_text) continue;
      auto role = CredentialRole::parse(*role_text);
      if (!role) return std::unexpected(role.error());
      std::optional<bool> flag;
      if (*read_only) flag = **read_only != 0;
      out.back().users.push_back(CredentialSummary{*role, flag, metadata::optional_text(s, 6)});
      if (flag)
        checked.push_back(
            {out.size() - 1, out.back().users.size() - 1, metadata::optional_text(s, 7)});
    }
  }
  forget_stale_checks(out, checked);
  if (out.empty()) return Listing{std::move(out), std::nullopt};
  // One read of every marker, however many databases are listed.
  permissions::Environments environments = permissions::load_all(keychain());
  for (Database& database : out) database.environment = environments.of(database.id);
  return Listing{std::move(out), environments.unreadable()};
}

std::expected<EscapedText, Error> DatabaseStore::remove(std::string_view id) {
  constexpr std::string_view kRemoveFailed = "Could not remove the saved database";
  // A keyring that cannot be reached or is locked would keep every item of
  // the database: nothing is changed then.
  if (auto reachable = keychain().can_remove(permissions::item(id)); !reachable) {
    return std::unexpected(reachable.error());
  }
  std::optional<std::string> name;
  // Derived from the id rather than read from the deleted rows, so an item an
  // earlier failure left behind goes too.
  auto removed = keyring_items::apply(
      db(), keychain(),
      keyring_items::Change{
          .database_id = id,
          .saves = {},
          .removals = {{CredentialRole(CredentialRole::Read).reference(id), kRemoveNotDone},
                       {CredentialRole(CredentialRole::Write).reference(id), kRemoveNotDone},
                       {permissions::item(id), {}}},
          .check = [&]() -> std::expected<void, Error> {
            auto found = metadata::single_text(db(), "SELECT name FROM databases WHERE id = ?1",
                                               {id}, databases::kReadFailed);
            if (!found) return std::unexpected(found.error());
            if (!*found) return std::unexpected(error::hide(databases::kNotFound));
            name = std::move(*found);
            return {};
          },
          .rows = [&]() -> std::expected<void, Error> {
            auto deleted =
                metadata::change(db(), "DELETE FROM databases WHERE id = ?1", {id}, kRemoveFailed);
            if (!deleted) return std::unexpected(deleted.error());
            return {};
          },
          .message = kRemoveFailed});
  if (!removed) return std::unexpected(removed.error());
  return escape::text(*name);
}

std::expected<std::optional<keychain::Item>, Error> DatabaseStore::saved_credential(
    std::string_view id, CredentialRole role) const {
  constexpr std::string_view kFailed = "Could not read the saved credential";
  auto stmt = metadata::statement(db(),
                                  "SELECT keychain_service, keychain_account FROM database_users "
                                  "WHERE database_id = ?1 AND role = ?2",
                                  {id, role.as_str()}, kFailed);
  if (!stmt) return std::unexpected(stmt.error());
  auto row = metadata::step(stmt->get());
  if (!row) return std::unexpected(error::sqlite(kFailed, row.error()));
  if (!*row) return std::optional<keychain::Item>();
  keychain::Item item{metadata::text(stmt->get(), 0), metadata::text(stmt->get(), 1)};
  if (auto verified = credentials::verify(item, role, id); !verified) {
    return std::unexpected(verified.error());
  }
  return std::optional<keychain::Item>(std::move(item));
}

std::expected<keychain::Item, Error> DatabaseStore::credential(std::string_view id,
                                                               CredentialRole role) const {
  auto item = saved_credential(id, role);
  if (!item) return std::unexpected(item.error());
  if (!*item) return std::unexpected(error::hide(kNoCredential));
  return std::move(**item);
}

std::expected<std::string, Error> DatabaseStore::database_type(std::string_view id) const {
  auto type = metadata::single_text(db(), "SELECT type FROM databases WHERE id = ?1", {id},
                                    databases::kReadFailed);
  if (!type) return std::unexpected(type.error());
  if (!*type) return std::unexpected(error::hide(databases::kNotFound));
  return std::move(**type);
}

std::expected<bool, Error> DatabaseStore::set_user(std::string_view id, CredentialRole role,
                                                   std::string_view url) {
  if (auto valid = databases::validate_url(url); !valid) return std::unexpected(valid.error());
  auto type = database_type(id);
  if (!type) return std::unexpected(type.error());
  if (*type != "postgres") {
    return std::unexpected(error::hide("Only PostgreSQL databases have users to configure"));
  }
  // The other user's target, read with the rows as they are: the write user
  // must reach the read user's database, and a read user for another one is
  // refused while a write user is saved.
  const auto same_target = [&]() -> std::expected<void, Error> {
    if (role == CredentialRole::Write) {
      auto read_item = credential(id, CredentialRole::Read);
      if (!read_item) return std::unexpected(read_item.error());
      auto read_url = credentials::load(keychain(), *read_item);
      if (!read_url) return std::unexpected(read_url.error());
      return databases::same_target(*read_url, url);
    }
    auto write_item = saved_credential(id, CredentialRole::Write);
    if (!write_item) return std::unexpected(write_item.error());
    if (!*write_item) return {};
    auto write_url = credentials::load(keychain(), **write_item);
    if (!write_url) return std::unexpected(write_url.error());
    return databases::same_target(url, *write_url, CredentialRole::Read);
  };

  const keychain::Item item = role.reference(id);
  const keychain::Item write_item = CredentialRole(CredentialRole::Write).reference(id);
  bool dropped = false;
  keyring_items::Change change{
      .database_id = id,
      .saves = {{item, std::string(url), kUserNotUndone}},
      .removals = {},
      .check = same_target,
      .rows = [&]() -> std::expected<void, Error> {
        // Again under this lock: another command may have saved the other
        // user meanwhile. A replaced user has to be checked again.
        if (auto same = same_target(); !same) return same;
        auto upserted =
            metadata::change(db(),
                             "INSERT INTO database_users (database_id, role, "
                             "keychain_service, keychain_account) VALUES (?1, ?2, ?3, ?4) "
                             "ON CONFLICT (database_id, role) DO UPDATE SET "
                             "keychain_service = excluded.keychain_service, "
                             "keychain_account = excluded.keychain_account, "
                             "privileges = NULL, checked_at = NULL, "
                             "credential_fingerprint = NULL",
                             {id, role.as_str(), item.service, item.account}, kSaveUserFailed);
        if (!upserted) return std::unexpected(upserted.error());
        if (role == CredentialRole::Write) return {};
        auto deleted = metadata::change(
            db(), "DELETE FROM database_users WHERE database_id = ?1 AND role = 'write'", {id},
            kSaveUserFailed);
        if (!deleted) return std::unexpected(deleted.error());
        dropped = *deleted > 0;
        return {};
      },
      .message = kSaveUserFailed};
  // A new read user drops the write user, whose URL goes once the rows do.
  if (role == CredentialRole::Read) {
    change.removals.push_back({write_item, kWriteUserNotRemoved, true});
  }
  auto stored = keyring_items::apply(db(), keychain(), change);
  if (!stored) return std::unexpected(stored.error());
  return dropped;
}

std::expected<void, Error> DatabaseStore::remove_write_user(std::string_view id) {
  constexpr std::string_view kFailed = "Could not remove the user";
  auto item = credential(id, CredentialRole::Write);
  if (!item) return std::unexpected(item.error());
  // As for a database: with no keyring to remove the URL from, the user stays.
  if (auto reachable = keychain().can_remove(*item); !reachable) {
    return std::unexpected(reachable.error());
  }
  return keyring_items::apply(
      db(), keychain(),
      keyring_items::Change{
          .database_id = id,
          .saves = {},
          .removals = {{*item, kUserNotRemoved}},
          .check = {},
          .rows = [&]() -> std::expected<void, Error> {
            auto deleted = metadata::change(
                db(), "DELETE FROM database_users WHERE database_id = ?1 AND role = 'write'", {id},
                kFailed);
            if (!deleted) return std::unexpected(deleted.error());
            // Another command (a new read user, the database's removal) took
            // it first.
            if (*deleted == 0) return std::unexpected(error::hide(kNoCredential));
            return {};
          },
          .message = kFailed});
}

std::expected<void, Error> DatabaseStore::set_database_group(
    std::string_view id, std::optional<std::string_view> group_id) {
  if (group_id) {
    if (auto found = groups::require(db(), *group_id); !found) {
      return std::unexpected(found.error());
    }
  }
  auto changed = metadata::change(db(), "UPDATE databases SET group_id = ?1 WHERE id = ?2",
                                  {group_id, id}, "Could not move the saved database");
  if (!changed) return std::unexpected(changed.error());
  if (*changed != 1) return std::unexpected(error::hide(databases::kNotFound));
  return {};
}

}  // namespace tarvex
