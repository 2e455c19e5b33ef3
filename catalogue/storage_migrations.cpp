#include <array>

#include "catalogue/storage.h"

namespace tarvex::storage {
namespace {

// Every timestamp column defaults to this (UTC, milliseconds, letter Z).
#define TARVEX_NOW "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')"

constexpr const char* kMigration1 =
    "CREATE TABLE databases ("
    " id TEXT PRIMARY KEY NOT NULL,"
    " name TEXT NOT NULL CHECK (length(trim(name)) > 0),"
    " type TEXT NOT NULL CHECK (length(trim(type)) > 0),"
    " created_at TEXT NOT NULL DEFAULT (" TARVEX_NOW
    "),"
    " updated_at TEXT NOT NULL DEFAULT (" TARVEX_NOW
    ")"
    ") STRICT;"
    "CREATE TABLE connection_details ("
    " database_id TEXT PRIMARY KEY NOT NULL REFERENCES databases(id) ON DELETE CASCADE,"
    " schema_version INTEGER NOT NULL DEFAULT 1 CHECK (schema_version > 0),"
    " details TEXT NOT NULL CHECK (json_valid(details) AND json_type(details) = 'object'),"
    " created_at TEXT NOT NULL DEFAULT (" TARVEX_NOW
    "),"
    " updated_at TEXT NOT NULL DEFAULT (" TARVEX_NOW
    ")"
    ") STRICT;"
    "CREATE TRIGGER databases_updated_at AFTER UPDATE OF name, type ON databases BEGIN"
    " UPDATE databases SET updated_at = " TARVEX_NOW
    " WHERE id = NEW.id;"
    " END;"
    "CREATE TRIGGER connection_details_updated_at"
    " AFTER UPDATE OF schema_version, details ON connection_details BEGIN"
    " UPDATE connection_details SET updated_at = " TARVEX_NOW
    " WHERE database_id = NEW.database_id;"
    " END;";

// Moves each database's credential reference out of its details into the
// users table; the keyring items themselves stay where they are.
constexpr const char* kMigration2 =
    "CREATE TABLE database_users ("
    " database_id TEXT NOT NULL REFERENCES databases(id) ON DELETE CASCADE,"
    " role TEXT NOT NULL CHECK (role IN ('read', 'write')),"
    " keychain_service TEXT NOT NULL CHECK (length(trim(keychain_service)) > 0),"
    " keychain_account TEXT NOT NULL CHECK (length(trim(keychain_account)) > 0),"
    " privileges TEXT CHECK (privileges IS NULL"
    " OR (json_valid(privileges) AND json_type(privileges) = 'object')),"
    " checked_at TEXT,"
    " created_at TEXT NOT NULL DEFAULT (" TARVEX_NOW
    "),"
    " updated_at TEXT NOT NULL DEFAULT (" TARVEX_NOW
    "),"
    " PRIMARY KEY (database_id, role)"
    ") STRICT;"
    "INSERT INTO database_users (database_id, role, keychain_service, keychain_account)"
    " SELECT database_id, 'read', json_extract(details, '$.keychain.service'),"
    " json_extract(details, '$.keychain.account')"
    " FROM connection_details"
    " WHERE json_extract(details, '$.keychain.service') IS NOT NULL"
    " AND json_extract(details, '$.keychain.account') IS NOT NULL;"
    "UPDATE connection_details SET details = json_remove(details, '$.keychain')"
    " WHERE json_extract(details, '$.keychain') IS NOT NULL;"
    "CREATE TRIGGER database_users_updated_at"
    " AFTER UPDATE OF keychain_service, keychain_account, privileges, checked_at"
    " ON database_users BEGIN"
    " UPDATE database_users SET updated_at = " TARVEX_NOW
    " WHERE database_id = NEW.database_id AND role = NEW.role;"
    " END;";

constexpr const char* kMigration3 =
    "CREATE TABLE queries ("
    " id TEXT PRIMARY KEY NOT NULL,"
    " database_id TEXT NOT NULL REFERENCES databases(id) ON DELETE CASCADE,"
    " sql TEXT NOT NULL CHECK (length(trim(sql)) > 0),"
    " created_at TEXT NOT NULL DEFAULT (" TARVEX_NOW
    "),"
    " updated_at TEXT NOT NULL DEFAULT (" TARVEX_NOW
    ")"
    ") STRICT;"
    "CREATE UNIQUE INDEX queries_database_sql ON queries (database_id, sql);"
    "CREATE INDEX queries_database_updated_at ON queries (database_id, updated_at);";

constexpr const char* kMigration4 =
    "CREATE TABLE column_widths ("
    " database_id TEXT NOT NULL REFERENCES databases(id) ON DELETE CASCADE,"
    " columns TEXT NOT NULL CHECK (json_valid(columns) AND json_type(columns) = 'array'),"
    " position INTEGER NOT NULL CHECK (position >= 0),"
    " width INTEGER NOT NULL CHECK (width > 0),"
    " updated_at TEXT NOT NULL DEFAULT (" TARVEX_NOW
    "),"
    " PRIMARY KEY (database_id, columns, position)"
    ") STRICT;";

// Groups. Sibling names are compared through coalesce because two NULL
// parents never compare equal; neither group reference cascades, so only an
// empty group can be deleted.
constexpr const char* kMigration5 =
    "CREATE TABLE database_groups ("
    " id TEXT PRIMARY KEY NOT NULL,"
    " name TEXT NOT NULL CHECK (length(trim(name)) > 0),"
    " parent_id TEXT REFERENCES database_groups(id),"
    " created_at TEXT NOT NULL DEFAULT (" TARVEX_NOW
    "),"
    " updated_at TEXT NOT NULL DEFAULT (" TARVEX_NOW
    "),"
    " CHECK (parent_id IS NULL OR parent_id != id)"
    ") STRICT;"
    "CREATE UNIQUE INDEX database_groups_sibling_names"
    " ON database_groups (coalesce(parent_id, ''), name);"
    "CREATE TRIGGER database_groups_updated_at AFTER UPDATE OF name, parent_id"
    " ON database_groups BEGIN"
    " UPDATE database_groups SET updated_at = " TARVEX_NOW
    " WHERE id = NEW.id;"
    " END;"
    "ALTER TABLE databases ADD COLUMN group_id TEXT REFERENCES database_groups(id);"
    "CREATE INDEX databases_group_id ON databases (group_id);"
    "DROP TRIGGER databases_updated_at;"
    "CREATE TRIGGER databases_updated_at AFTER UPDATE OF name, type, group_id ON databases BEGIN"
    " UPDATE databases SET updated_at = " TARVEX_NOW
    " WHERE id = NEW.id;"
    " END;";

// Verdicts of earlier privilege checks looked only at what a user holds
// itself, not at the roles it can become or grant itself: they are dropped,
// so those users show as not checked until they are checked again.
constexpr const char* kMigration6 =
    "UPDATE database_users SET privileges = NULL, checked_at = NULL"
    " WHERE privileges IS NOT NULL OR checked_at IS NOT NULL;";

// Verdicts recorded before ownership, the TRIGGER and MAINTAIN privileges
// and CREATEROLE from 16 on were counted, and while an ADMIN option counted
// even where the user could not reach it, are dropped the same way.
constexpr const char* kMigration7 =
    "UPDATE database_users SET privileges = NULL, checked_at = NULL"
    " WHERE privileges IS NOT NULL OR checked_at IS NOT NULL;";

// What a command is about to write to or remove from the keyring, recorded
// before it does and cleared once its rows are committed: the items the
// catalogue may remove when no row names them (see keyring_items.h). The
// owner names the process, so that one still under way is waited for.
constexpr const char* kMigration8 =
    "CREATE TABLE keyring_intents ("
    " database_id TEXT NOT NULL CHECK (length(trim(database_id)) > 0),"
    " keychain_service TEXT NOT NULL CHECK (length(trim(keychain_service)) > 0),"
    " keychain_account TEXT NOT NULL CHECK (length(trim(keychain_account)) > 0),"
    " owner TEXT NOT NULL,"
    " created_at TEXT NOT NULL DEFAULT (" TARVEX_NOW
    "),"
    " PRIMARY KEY (keychain_service, keychain_account, owner)"
    ") STRICT;";

// A privilege check's verdict is bound to the URL it checked by a keyed
// hash of that URL (the key in the keyring, so the file alone tells nothing
// of the password): a copy or a restored backup whose row no longer matches
// the URL saved shows the user as not checked. Verdicts recorded before have
// none and show so too, until checked again.
constexpr const char* kMigration9 =
    "ALTER TABLE database_users ADD COLUMN credential_fingerprint TEXT;";

// Verdicts recorded before functions run with their owner's rights,
// foreign servers, replication, large objects, owned objects others use,
// grant options and the system's own schemas were counted, and while an
// ADMIN option on a superuser role counted as reaching it, are dropped as
// in 6 and 7.
constexpr const char* kMigration10 =
    "UPDATE database_users SET privileges = NULL, checked_at = NULL,"
    " credential_fingerprint = NULL"
    " WHERE privileges IS NOT NULL OR checked_at IS NOT NULL"
    " OR credential_fingerprint IS NOT NULL;";

#undef TARVEX_NOW

constexpr std::array<const char*, 10> kAll = {kMigration1, kMigration2, kMigration3, kMigration4,
                                              kMigration5, kMigration6, kMigration7, kMigration8,
                                              kMigration9, kMigration10};

}  // namespace

std::span<const char* const> migrations() { return kAll; }

}  // namespace tarvex::storage
