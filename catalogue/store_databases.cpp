// DatabaseStore's saved databases and users. Keyring writes come first and
// are undone when the metadata write after them fails; removals change the
// metadata first and the keyring after. Each such pair runs under a
// termination hold, so Ctrl-C, SIGTERM or SIGHUP end the program after it,
// never between its halves.
//
// What a hold cannot cover (kill -9, a power cut) can leave an added
// database's items without its rows. Adding and removing a database sweep
// those up, holding the catalogue's write lock: an add takes that lock before
// its first keyring write and keeps it until its rows are committed or its
// items removed again, so an item of ours that no row names while the lock
// is held belongs to no add still under way, in this process or another.
// Only ids this catalogue made are looked at (their last bytes say so): the
// keyring is shared with every other catalogue of the user.
#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "catalogue/databases.h"
#include "catalogue/metadata_statements.h"
#include "catalogue/permissions.h"
#include "catalogue/store.h"
#include "util/termination.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace tarvex {
namespace {

constexpr std::string_view save_metadata_failed = "Could not save database metadata";
constexpr std::string_view add_orphaned =
    "Could not save metadata or remove its keyring entry; orphaned credential account";
constexpr std::string_view read_database_failed = "Could not read the saved database";
constexpr std::string_view database_not_found = "Saved database not found";
constexpr std::string_view list_failed = "Could not list database metadata";
constexpr std::string_view no_credential = "This database has no credential for that role";

std::expected<void, Error> bind_all(sqlite3_stmt* stmt,
                                    std::initializer_list<std::optional<std::string_view>> values,
                                    std::string_view message) {
  int index = 0;
  for (const auto& value : values) {
    if (auto bound = metadata::bind(stmt, ++index, value); !bound) {
      return std::unexpected(error::sqlite(message, bound.error()));
    }
  }
  return {};
}

// Prepares, binds and runs a statement that returns no rows.
std::expected<int, Error> change(sqlite3* db, std::string_view sql,
                                 std::initializer_list<std::optional<std::string_view>> values,
                                 std::string_view message) {
  auto stmt = metadata::prepare(db, sql);
  if (!stmt) return std::unexpected(error::sqlite(message, stmt.error()));
  if (auto bound = bind_all(stmt->get(), values, message); !bound) {
    return std::unexpected(bound.error());
  }
  if (auto done = metadata::run(stmt->get()); !done) {
    return std::unexpected(error::sqlite(message, done.error()));
  }
  return sqlite3_changes(db);
}

// The first column of the one row a statement with a single parameter
// returns, none without a row.
std::expected<std::optional<std::string>, Error> single_text(sqlite3* db, std::string_view sql,
                                                             std::string_view id,
                                                             std::string_view message) {
  auto stmt = metadata::prepare(db, sql);
  if (!stmt) return std::unexpected(error::sqlite(message, stmt.error()));
  if (auto bound = bind_all(stmt->get(), {id}, message); !bound) {
    return std::unexpected(bound.error());
  }
  auto row = metadata::step(stmt->get());
  if (!row) return std::unexpected(error::sqlite(message, row.error()));
  if (!*row) return std::optional<std::string>();
  return metadata::text(stmt->get(), 0);
}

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
    return std::unexpected(error::hide("SQLite path must be valid UTF-8"));
  }
  auto details = databases::sqlite_details_json(SqliteDetails{canonical.native()});
  if (!details) return std::unexpected(details.error());
  return Prepared{std::move(*details), "sqlite", std::nullopt};
}

// A new database id, ending in the catalogue's mark.
std::expected<std::string, Error> new_id(const std::array<std::uint8_t, 4>& mark) {
  auto bytes = uuid::generate_bytes();
  if (!bytes) return std::unexpected(error::hide(save_metadata_failed));
  std::copy(mark.begin(), mark.end(), bytes->end() - static_cast<std::ptrdiff_t>(mark.size()));
  return uuid::format(*bytes);
}

// Writes the rows in the open transaction.
std::expected<void, Error> insert_database(sqlite3* db, std::string_view id, std::string_view name,
                                           const Prepared& prepared,
                                           std::optional<std::string_view> group_id,
                                           const keychain::Item& item) {
  const auto failed = save_metadata_failed;
  auto inserted =
      change(db, "INSERT INTO databases (id, name, type, group_id) VALUES (?1, ?2, ?3, ?4)",
             {id, name, prepared.type, group_id}, failed);
  if (!inserted) return std::unexpected(inserted.error());
  inserted = change(db,
                    "INSERT INTO connection_details (database_id, schema_version, details) "
                    "VALUES (?1, 1, ?2)",
                    {id, prepared.details}, failed);
  if (!inserted) return std::unexpected(inserted.error());
  if (prepared.url) {
    inserted = change(db,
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
      return std::unexpected(error::sqlite(list_failed, SqliteFailure{}));
  }
}

}  // namespace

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
  auto id = new_id(id_mark_);
  if (!id) return std::unexpected(id.error());
  auto prepared = prepare_target(target);
  if (!prepared) return std::unexpected(prepared.error());
  const keychain::Item item = CredentialRole(CredentialRole::Read).reference(*id);

  // A new id has no marker to clear: a production database needs nothing of
  // the keyring, and a SQLite one can be saved without it.
  const bool marked = environment == Environment::Local;

  // Held until this ends, the undo included: see the top of the file.
  auto transaction = metadata::Transaction::begin(db());
  if (!transaction) {
    return std::unexpected(error::sqlite(save_metadata_failed, transaction.error()));
  }
  const termination::Hold hold;
  if (prepared->url) {
    if (auto saved = credentials::save(keychain(), item, *prepared->url); !saved) {
      return std::unexpected(saved.error());
    }
  }
  if (marked) {
    if (auto saved = permissions::save(keychain(), *id, environment); !saved) {
      // The URL must not outlive the database it was written for.
      if (prepared->url && !credentials::remove(keychain(), item)) {
        return std::unexpected(error::identifier(add_orphaned, item.account));
      }
      return std::unexpected(saved.error());
    }
  }
  auto stored = insert_database(db(), *id, *trimmed, *prepared, group_id, item);
  if (stored) {
    // Only an add whose own items the keyring took looks for left-overs, so
    // that one that does not answer is not waited for again; the rows just
    // written keep this database's items out of it.
    if (prepared->url || marked) remove_orphaned_items();
    if (auto committed = transaction->commit(); !committed) {
      stored = std::unexpected(error::sqlite(save_metadata_failed, committed.error()));
    }
  }
  if (!stored) {
    // Both undo steps are tried: a marker left behind must not keep the URL
    // in place too.
    std::expected<void, Error> unmarked;
    if (marked) unmarked = permissions::remove(keychain(), *id);
    if (prepared->url && !credentials::remove(keychain(), item)) {
      return std::unexpected(error::identifier(add_orphaned, item.account));
    }
    if (!unmarked) return std::unexpected(unmarked.error());
    return std::unexpected(stored.error());
  }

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
  {
    // Groups and databases come from one snapshot: another handle that moves
    // or removes groups in between must not leave a database whose group is
    // missing from the groups read. The keyring is read after the snapshot
    // ends, so no writer waits on it.
    auto snapshot = metadata::Transaction::read(db());
    if (!snapshot) return std::unexpected(error::sqlite(list_failed, snapshot.error()));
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
        "'$.read_only'), u.checked_at FROM databases d "
        "LEFT JOIN database_users u ON u.database_id = d.id "
        "WHERE ?1 IS NULL OR d.group_id IN (SELECT id FROM scope) "
        "ORDER BY d.created_at, d.id, u.role");
    if (!stmt) return std::unexpected(error::sqlite(list_failed, stmt.error()));
    if (auto bound = bind_all(stmt->get(), {group_id}, list_failed); !bound) {
      return std::unexpected(bound.error());
    }
    for (;;) {
      auto row = metadata::step(stmt->get());
      if (!row) return std::unexpected(error::sqlite(list_failed, row.error()));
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
    }
  }
  if (out.empty()) return Listing{std::move(out), std::nullopt};
  // One read of every marker, however many databases are listed.
  permissions::Environments environments = permissions::load_all(keychain());
  for (Database& database : out) database.environment = environments.of(database.id);
  return Listing{std::move(out), environments.unreadable()};
}

std::expected<EscapedText, Error> DatabaseStore::remove(std::string_view id) {
  constexpr std::string_view remove_failed = "Could not remove the saved database";
  auto transaction = metadata::Transaction::begin(db());
  if (!transaction) return std::unexpected(error::sqlite(remove_failed, transaction.error()));
  auto name =
      single_text(db(), "SELECT name FROM databases WHERE id = ?1", id, read_database_failed);
  if (!name) return std::unexpected(name.error());
  if (!*name) return std::unexpected(error::hide(database_not_found));
  // Only a PostgreSQL database, or one with users, can hold credentials.
  auto credentialed =
      single_text(db(),
                  "SELECT 1 FROM databases WHERE id = ?1 AND (type = 'postgres' OR EXISTS "
                  "(SELECT 1 FROM database_users WHERE database_id = ?1))",
                  id, read_database_failed);
  if (!credentialed) return std::unexpected(credentialed.error());
  // A keyring that cannot be reached or is locked would keep every item of
  // the database: nothing is changed then.
  if (auto reachable = keychain().can_remove(permissions::item(id)); !reachable) {
    return std::unexpected(reachable.error());
  }
  remove_orphaned_items();
  const termination::Hold hold;
  auto deleted = change(db(), "DELETE FROM databases WHERE id = ?1", {id}, remove_failed);
  if (!deleted) return std::unexpected(deleted.error());
  if (auto committed = transaction->commit(); !committed) {
    return std::unexpected(error::sqlite(remove_failed, committed.error()));
  }
  // Derived from the id rather than read from the deleted rows, so an item an
  // earlier failure left behind goes too.
  for (CredentialRole role : {CredentialRole::Read, CredentialRole::Write}) {
    const keychain::Item item = role.reference(id);
    if (auto removed = credentials::remove_if_present(keychain(), item); !removed) {
      if (!*credentialed) return std::unexpected(removed.error());
      return std::unexpected(error::identifier(
          "Removed the database but could not remove a keyring entry; orphaned credential "
          "account",
          item.account));
    }
  }
  if (auto unmarked = permissions::remove(keychain(), id); !unmarked) {
    return std::unexpected(unmarked.error());
  }
  return escape::text(**name);
}

std::expected<std::optional<keychain::Item>, Error> DatabaseStore::saved_credential(
    std::string_view id, CredentialRole role) const {
  constexpr std::string_view failed = "Could not read the saved credential";
  auto stmt = metadata::prepare(db(),
                                "SELECT keychain_service, keychain_account FROM database_users "
                                "WHERE database_id = ?1 AND role = ?2");
  if (!stmt) return std::unexpected(error::sqlite(failed, stmt.error()));
  if (auto bound = bind_all(stmt->get(), {id, role.as_str()}, failed); !bound) {
    return std::unexpected(bound.error());
  }
  auto row = metadata::step(stmt->get());
  if (!row) return std::unexpected(error::sqlite(failed, row.error()));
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
  if (!*item) return std::unexpected(error::hide(no_credential));
  return std::move(**item);
}

std::expected<std::string, Error> DatabaseStore::database_type(std::string_view id) const {
  auto type =
      single_text(db(), "SELECT type FROM databases WHERE id = ?1", id, read_database_failed);
  if (!type) return std::unexpected(type.error());
  if (!*type) return std::unexpected(error::hide(database_not_found));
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
  std::optional<keychain::Item> dropped;
  if (role == CredentialRole::Write) {
    auto read_item = credential(id, CredentialRole::Read);
    if (!read_item) return std::unexpected(read_item.error());
    auto read_url = credentials::load(keychain(), *read_item);
    if (!read_url) return std::unexpected(read_url.error());
    if (auto same = databases::same_target(*read_url, url); !same) {
      return std::unexpected(same.error());
    }
  } else {
    auto write_item = saved_credential(id, CredentialRole::Write);
    if (!write_item) return std::unexpected(write_item.error());
    if (*write_item) {
      auto write_url = credentials::load(keychain(), **write_item);
      if (!write_url) return std::unexpected(write_url.error());
      if (auto same = databases::same_target(url, *write_url, CredentialRole::Read); !same) {
        return std::unexpected(same.error());
      }
    }
    dropped = std::move(*write_item);
  }

  const keychain::Item item = role.reference(id);
  // Kept so that a failed metadata write can put the earlier URL back rather
  // than delete a user that was working. An unreadable value counts as none.
  auto previous = credentials::load(keychain(), item);
  constexpr std::string_view failed = "Could not save the user";
  const termination::Hold hold;
  // The last check is cleared, in a commit of its own, before the URL is
  // replaced: an end the hold cannot stop (kill -9) between the keyring and
  // the catalogue then leaves no check beside a URL it was not made for. It
  // is put back when the earlier URL is.
  auto verdict = take_verdict(id, role, failed);
  if (!verdict) return std::unexpected(verdict.error());
  const auto restore_verdict = [&] {
    if (verdict->privileges || verdict->checked_at) {
      (void)change(db(),
                   "UPDATE database_users SET privileges = ?3, checked_at = ?4 "
                   "WHERE database_id = ?1 AND role = ?2",
                   {id, role.as_str(), verdict->privileges, verdict->checked_at}, failed);
    }
  };
  if (auto saved = credentials::save(keychain(), item, url); !saved) {
    restore_verdict();
    return std::unexpected(saved.error());
  }

  auto stored = [&]() -> std::expected<void, Error> {
    auto transaction = metadata::Transaction::begin(db());
    if (!transaction) return std::unexpected(error::sqlite(failed, transaction.error()));
    auto upserted = change(db(),
                           "INSERT INTO database_users (database_id, role, keychain_service, "
                           "keychain_account) VALUES (?1, ?2, ?3, ?4) "
                           "ON CONFLICT (database_id, role) DO UPDATE SET "
                           "keychain_service = excluded.keychain_service, "
                           "keychain_account = excluded.keychain_account, "
                           "privileges = NULL, checked_at = NULL",
                           {id, role.as_str(), item.service, item.account}, failed);
    if (!upserted) return std::unexpected(upserted.error());
    if (dropped) {
      auto deleted =
          change(db(), "DELETE FROM database_users WHERE database_id = ?1 AND role = 'write'", {id},
                 failed);
      if (!deleted) return std::unexpected(deleted.error());
    }
    if (auto committed = transaction->commit(); !committed) {
      return std::unexpected(error::sqlite(failed, committed.error()));
    }
    return {};
  }();
  if (!stored) {
    auto undone = previous ? credentials::save(keychain(), item, *previous)
                           : credentials::remove(keychain(), item);
    if (!undone) {
      return std::unexpected(error::identifier(
          "Could not save the user or remove its keyring entry; orphaned credential account",
          item.account));
    }
    if (previous) restore_verdict();
    return std::unexpected(stored.error());
  }
  if (dropped) {
    if (!credentials::remove(keychain(), *dropped)) {
      return std::unexpected(error::identifier(
          "Replaced the read-only user but could not remove the write user's keyring entry; "
          "orphaned credential account",
          dropped->account));
    }
    return true;
  }
  return false;
}

std::expected<DatabaseStore::Verdict, Error> DatabaseStore::take_verdict(std::string_view id,
                                                                         CredentialRole role,
                                                                         std::string_view message) {
  Verdict verdict;
  {
    auto stmt = metadata::prepare(db(),
                                  "SELECT privileges, checked_at FROM database_users "
                                  "WHERE database_id = ?1 AND role = ?2");
    if (!stmt) return std::unexpected(error::sqlite(message, stmt.error()));
    if (auto bound = bind_all(stmt->get(), {id, role.as_str()}, message); !bound) {
      return std::unexpected(bound.error());
    }
    auto row = metadata::step(stmt->get());
    if (!row) return std::unexpected(error::sqlite(message, row.error()));
    if (!*row) return verdict;
    verdict.privileges = metadata::optional_text(stmt->get(), 0);
    verdict.checked_at = metadata::optional_text(stmt->get(), 1);
  }
  if (!verdict.privileges && !verdict.checked_at) return verdict;
  auto cleared = change(db(),
                        "UPDATE database_users SET privileges = NULL, checked_at = NULL "
                        "WHERE database_id = ?1 AND role = ?2",
                        {id, role.as_str()}, message);
  if (!cleared) return std::unexpected(cleared.error());
  return verdict;
}

std::expected<void, Error> DatabaseStore::remove_write_user(std::string_view id) {
  auto item = credential(id, CredentialRole::Write);
  if (!item) return std::unexpected(item.error());
  // As for a database: with no keyring to remove the URL from, the user stays.
  if (auto reachable = keychain().can_remove(*item); !reachable) {
    return std::unexpected(reachable.error());
  }
  const termination::Hold hold;
  auto deleted =
      change(db(), "DELETE FROM database_users WHERE database_id = ?1 AND role = 'write'", {id},
             "Could not remove the user");
  if (!deleted) return std::unexpected(deleted.error());
  if (!credentials::remove(keychain(), *item)) {
    return std::unexpected(error::identifier(
        "Removed the user but could not remove its keyring entry; orphaned credential account",
        item->account));
  }
  return {};
}

void DatabaseStore::remove_orphaned_items() const {
  for (const std::string_view service : {credentials::service, permissions::service}) {
    // The keyring has just answered this command, so a failed search is
    // most likely an item another process removed between finding it and
    // reading it: it is tried once more, and then left for another time.
    auto items = keychain().load_all(service);
    if (!items) items = keychain().load_all(service);
    if (!items) continue;
    for (const auto& entry : *items) {
      const std::string& account = entry.first;
      std::string_view id = account;
      if (service == credentials::service && id.ends_with(":write")) id.remove_suffix(6);
      const auto bytes = uuid::parse(id);
      if (!bytes || !uuid::is_v7(id) ||
          !std::equal(id_mark_.begin(), id_mark_.end(),
                      bytes->end() - static_cast<std::ptrdiff_t>(id_mark_.size()))) {
        continue;
      }
      auto row =
          single_text(db(), "SELECT 1 FROM databases WHERE id = ?1", id, read_database_failed);
      if (!row) return;  // what is saved cannot be told: nothing goes
      if (*row) continue;
      // One that stays is tried again by the next write.
      (void)keychain().remove_if_present(keychain::Item{std::string(service), account});
    }
  }
}

std::expected<void, Error> DatabaseStore::set_database_group(
    std::string_view id, std::optional<std::string_view> group_id) {
  if (group_id) {
    if (auto found = groups::require(db(), *group_id); !found) {
      return std::unexpected(found.error());
    }
  }
  auto changed = change(db(), "UPDATE databases SET group_id = ?1 WHERE id = ?2", {group_id, id},
                        "Could not move the saved database");
  if (!changed) return std::unexpected(changed.error());
  if (*changed != 1) return std::unexpected(error::hide(database_not_found));
  return {};
}

}  // namespace tarvex
