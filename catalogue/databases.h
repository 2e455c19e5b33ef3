// Saved databases as the catalogue lists them (Database with its users), where
// a database to be added lives (DatabaseTarget) and where a saved one is
// resolved to for one use (Target), the stored details of a SQLite database,
// the rules for PostgreSQL connection URLs and for names, and where the
// catalogue keeps its files.
// Plain values and stateless functions; safe from any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "catalogue/access_rules.h"
#include "catalogue/credentials.h"
#include "catalogue/groups.h"
#include "engine/error.h"
#include "engine/escape.h"

namespace tarvex {

// One saved user of a database.
struct CredentialSummary {
  CredentialRole role;
  std::optional<bool> read_only;          // absent until a privilege check ran
  std::optional<std::string> checked_at;  // when that check ran
  friend bool operator==(const CredentialSummary&, const CredentialSummary&) = default;
};

// One saved database.
struct Database {
  std::string id;  // version-7 UUID, lower-case text
  EscapedText name;
  std::string type;  // as stored: "sqlite" or "postgres"
  Environment environment;
  std::optional<Group> group;
  std::vector<CredentialSummary> users;  // "read" before "write"
  friend bool operator==(const Database&, const Database&) = default;
};

// A database to be added, as the user gave it.
struct DatabaseTarget {
  struct Sqlite {
    std::string path;  // may be relative
  };
  struct Postgres {
    std::string url;
  };
  std::variant<Sqlite, Postgres> value;
};

// Where a saved database lives, resolved for one call.
struct Target {
  struct Sqlite {
    std::string path;  // canonical, as stored
    friend bool operator==(const Sqlite&, const Sqlite&) = default;
  };
  struct Postgres {
    std::string url;  // the read user's URL, as stored
    friend bool operator==(const Postgres&, const Postgres&) = default;
  };
  std::variant<Sqlite, Postgres> value;
  friend bool operator==(const Target&, const Target&) = default;
};

// The connection details of a SQLite database.
struct SqliteDetails {
  std::string path;  // canonical
};

namespace databases {

// A saved database's lookups: its row could not be read, there is none, or
// it has no row of connection details to resolve it with.
inline constexpr std::string_view kReadFailed = "Could not read the saved database";
inline constexpr std::string_view kNotFound = "Saved database not found";
inline constexpr std::string_view kTargetNotFound =
    "Saved database or connection details not found";

// The text without leading and trailing white space (Unicode White_Space);
// fails when nothing is left, when what is left holds a control, format,
// line- or paragraph-separator character, or when the text is not UTF-8.
// The one rule for the names of saved databases and groups, shared by the
// catalogue and the command-line tool.
std::expected<std::string, Error> parse_name(std::string_view text);

// Where the catalogue keeps its files: $XDG_DATA_HOME when set and absolute,
// else ~/.local/share ($HOME, else the password database), with "Tarvex"
// joined. Creates nothing.
std::expected<std::filesystem::path, Error> data_dir();

// Nothing when the text is a postgres:// or postgresql:// URL (any letter
// case) with a non-empty host, no fragment, no surrounding white space and no
// control character, else one refusal for all of these rules; and when the
// PostgreSQL client reads it as every use does, else "Invalid PostgreSQL
// connection string" (a bad percent sequence, an unknown parameter, an
// sslmode or connect_timeout the connection refuses).
std::expected<void, Error> validate_url(std::string_view text);

// Nothing when both URLs lead the PostgreSQL client to the same server and
// database, read as every connection reads them: every parameter counts,
// in the path and the query alike (host, hostaddr, port, dbname), with the
// client's defaults (port 5432, the database named after the user); user,
// password and the other parameters may differ. A service, or a list of
// hosts, addresses or ports, on either side is refused: what it reaches is
// known only when connecting. `changed` is the role whose URL is being set;
// the other one's is the saved one, which the refusals name accordingly.
std::expected<void, Error> same_target(std::string_view read_url, std::string_view write_url,
                                       CredentialRole changed = CredentialRole::Write);

// The URL as the PostgreSQL client is to be given it: the scheme in lower
// case, since the client only knows the lower-case schemes. Anything that
// does not start with a scheme is returned as it is.
std::string connection_text(std::string_view url);

inline constexpr std::string_view kPathNotUtf8 = "SQLite path must be valid UTF-8";

// {"path":"..."}, compact; fails only for a path that is not UTF-8
// (kPathNotUtf8).
std::expected<std::string, Error> sqlite_details_json(const SqliteDetails& details);

// The details read back: a JSON object with exactly one string member "path"
// (other members are ignored); anything else is "Invalid saved SQLite
// connection details".
std::expected<SqliteDetails, Error> parse_sqlite_details(std::string_view json);

}  // namespace databases
}  // namespace tarvex
