#include "catalogue/privileges.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "engine/parameters.h"
#include "engine/query_postgres.h"
#include "engine/statement.h"

namespace tarvex {

UserPrivileges UserPrivileges::make(EscapedText user,
                                    const std::vector<std::string>& write_privileges) {
  UserPrivileges out{std::move(user), {}};
  for (const auto& text : write_privileges) out.write_privileges.push_back(escape::text(text));
  return out;
}

namespace privileges {
namespace {

// The roles the user can become, and the roles whose privileges those have.
// A membership lets its member become the role when it has the SET option
// and the member can be become, and pass its privileges on when it has the
// INHERIT option; an ADMIN option held by a role whose privileges the user
// has, or can take on, lets the user grant itself that role, so the role
// can be become too. The SET and INHERIT options exist from 16 on and are
// read through to_jsonb, which parses on every release; before 16 every
// membership can be SET along, and so every ADMIN option is within reach.
// Objects are counted outside information_schema and the pg_ schemas (the
// underscore escaped, so a schema named "pgdata" counts).
constexpr std::string_view kPrelude =
    "WITH RECURSIVE server(version) AS "
    "(SELECT current_setting('server_version_num')::integer), "
    "self AS (SELECT oid, rolsuper FROM pg_roles WHERE rolname = current_user), "
    "grants AS (SELECT m.member, m.roleid, m.admin_option, "
    "coalesce((to_jsonb(m) ->> 'set_option')::boolean, true) AS set_option, "
    "coalesce((to_jsonb(m) ->> 'inherit_option')::boolean, true) AS inherit_option "
    "FROM pg_auth_members m), "
    "membership(oid, becomes) AS (SELECT oid, true FROM self "
    "UNION "
    "SELECT g.roleid, (s.becomes AND g.set_option) OR g.admin_option "
    "FROM membership s JOIN grants g ON g.member = s.oid "
    "WHERE (s.becomes AND g.set_option) OR g.admin_option OR g.inherit_option), "
    "reach AS (SELECT DISTINCT r.oid, r.rolname, r.rolsuper, r.rolcreaterole, r.rolcreatedb "
    "FROM membership s JOIN pg_roles r ON r.oid = s.oid WHERE s.becomes), "
    "relations AS (SELECT c.oid, c.relkind, c.relowner "
    "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname <> 'information_schema' AND n.nspname NOT LIKE 'pg\\_%'), "
    "schemas AS (SELECT n.oid, n.nspowner FROM pg_namespace n "
    "WHERE n.nspname <> 'information_schema' AND n.nspname NOT LIKE 'pg\\_%') ";

constexpr std::string_view kUserColumn = "user_name";

// How a column's cell becomes a fragment.
enum class Reading {
  Flag,   // Boolean: the text when true
  Count,  // Integer: "n noun text" when n is above 0, the noun singular for 1
  Role,   // Text or NULL: the text with the role's name in place of {}
};

// One column of the check: its name, its expression and its fragment.
struct Column {
  std::string_view name;
  Reading reading;
  std::string_view text;
  std::string_view singular;
  std::string_view plural;
  std::string_view sql;
};

constexpr Column flag_column(std::string_view name, std::string_view text, std::string_view sql) {
  return {name, Reading::Flag, text, {}, {}, sql};
}
constexpr Column count_column(std::string_view name, std::string_view singular,
                              std::string_view plural, std::string_view text,
                              std::string_view sql) {
  return {name, Reading::Count, text, singular, plural, sql};
}
constexpr Column role_column(std::string_view name, std::string_view text, std::string_view sql) {
  return {name, Reading::Role, text, {}, {}, sql};
}

// In the order the fragments are listed. MAINTAIN is a privilege from 17 on;
// before that has_table_privilege refuses its name, so it is not asked.
constexpr Column kColumns[] = {
    flag_column("is_superuser", "superuser, which bypasses every privilege check",
                "EXISTS (SELECT 1 FROM self WHERE rolsuper)"),
    role_column("superuser_role",
                "member of the superuser role {}, which bypasses every privilege check",
                "(SELECT r.rolname::text FROM reach r "
                "WHERE r.rolsuper AND NOT EXISTS (SELECT 1 FROM self WHERE rolsuper) "
                "ORDER BY r.rolname LIMIT 1)"),
    flag_column("writes_all_data", "member of pg_write_all_data",
                "EXISTS (SELECT 1 FROM pg_roles x, reach r WHERE x.rolname = 'pg_write_all_data' "
                "AND pg_has_role(r.oid, x.oid, 'USAGE'))"),
    // A materialized view takes no writes, whatever it grants.
    count_column("writable_tables", "table", "tables",
                 "it can insert into, update, delete from, or truncate",
                 "(SELECT count(*) FROM relations c WHERE c.relkind IN ('r', 'p', 'v', 'f') "
                 "AND EXISTS (SELECT 1 FROM reach r "
                 "WHERE has_table_privilege(r.oid, c.oid, 'INSERT, UPDATE, DELETE, TRUNCATE') "
                 "OR has_any_column_privilege(r.oid, c.oid, 'INSERT, UPDATE')))"),
    count_column("writable_sequences", "sequence", "sequences", "it can advance",
                 "(SELECT count(*) FROM relations c WHERE c.relkind = 'S' "
                 "AND EXISTS (SELECT 1 FROM reach r "
                 "WHERE has_sequence_privilege(r.oid, c.oid, 'UPDATE, USAGE')))"),
    count_column("creatable_schemas", "schema", "schemas", "it can create objects in",
                 "(SELECT count(*) FROM schemas n WHERE EXISTS (SELECT 1 FROM reach r "
                 "WHERE has_schema_privilege(r.oid, n.oid, 'CREATE')))"),
    flag_column("creates_in_database", "can create schemas in this database",
                "EXISTS (SELECT 1 FROM reach r "
                "WHERE has_database_privilege(r.oid, current_database(), 'CREATE'))"),
    // Before 16 CREATEROLE grants any role but a superuser one, the
    // server's own roles included; from 16 only roles held WITH ADMIN
    // OPTION, which the memberships above already follow.
    flag_column("grants_roles", "can create roles and grant itself other roles",
                "EXISTS (SELECT 1 FROM reach r, server v "
                "WHERE r.rolsuper OR (r.rolcreaterole AND v.version < 160000))"),
    flag_column("creates_roles",
                "can create roles, and alter or drop those it holds with ADMIN OPTION",
                "EXISTS (SELECT 1 FROM reach r, server v "
                "WHERE r.rolcreaterole AND v.version >= 160000) "
                "AND NOT EXISTS (SELECT 1 FROM reach r WHERE r.rolsuper)"),
    flag_column("runs_programs",
                "member of pg_execute_server_program, which runs programs on the server",
                "EXISTS (SELECT 1 FROM pg_roles x, reach r "
                "WHERE x.rolname = 'pg_execute_server_program' "
                "AND pg_has_role(r.oid, x.oid, 'USAGE'))"),
    flag_column(
        "writes_server_files", "member of pg_write_server_files, which writes files on the server",
        "EXISTS (SELECT 1 FROM pg_roles x, reach r WHERE x.rolname = 'pg_write_server_files' "
        "AND pg_has_role(r.oid, x.oid, 'USAGE'))"),
    flag_column("creates_databases", "can create databases",
                "EXISTS (SELECT 1 FROM reach r WHERE r.rolcreatedb OR r.rolsuper)"),
    flag_column("maintains_all",
                "member of pg_maintain, which maintains every table and materialized view",
                "EXISTS (SELECT 1 FROM pg_roles x, reach r WHERE x.rolname = 'pg_maintain' "
                "AND pg_has_role(r.oid, x.oid, 'USAGE'))"),
    count_column("maintainable_tables", "table", "tables",
                 "it can lock, vacuum, cluster, or reindex",
                 "(SELECT count(*) FROM relations c, server v WHERE c.relkind IN ('r', 'p') "
                 "AND CASE WHEN v.version >= 170000 THEN EXISTS (SELECT 1 FROM reach r "
                 "WHERE has_table_privilege(r.oid, c.oid, 'MAINTAIN')) ELSE false END)"),
    count_column("refreshable_views", "materialized view", "materialized views", "it can refresh",
                 "(SELECT count(*) FROM relations c, server v WHERE c.relkind = 'm' "
                 "AND CASE WHEN v.version >= 170000 THEN EXISTS (SELECT 1 FROM reach r "
                 "WHERE has_table_privilege(r.oid, c.oid, 'MAINTAIN')) ELSE false END)"),
    count_column("trigger_tables", "table", "tables", "it can create triggers on",
                 "(SELECT count(*) FROM relations c WHERE c.relkind IN ('r', 'p', 'v', 'f') "
                 "AND EXISTS (SELECT 1 FROM reach r "
                 "WHERE has_table_privilege(r.oid, c.oid, 'TRIGGER')))"),
    // An owner holds whatever it revoked from itself again with one GRANT.
    count_column(
        "owned_tables", "table", "tables", "it owns and can drop or grant itself privileges on",
        "(SELECT count(*) FROM relations c WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f') "
        "AND EXISTS (SELECT 1 FROM reach r WHERE pg_has_role(r.oid, c.relowner, 'USAGE')))"),
    count_column(
        "owned_sequences", "sequence", "sequences",
        "it owns and can drop or grant itself privileges on",
        "(SELECT count(*) FROM relations c WHERE c.relkind = 'S' "
        "AND EXISTS (SELECT 1 FROM reach r WHERE pg_has_role(r.oid, c.relowner, 'USAGE')))"),
    // Dropping a schema drops what it holds, whoever owns that.
    count_column(
        "owned_schemas", "schema", "schemas", "it owns and can drop with everything in it",
        "(SELECT count(*) FROM schemas n "
        "WHERE EXISTS (SELECT 1 FROM reach r WHERE pg_has_role(r.oid, n.nspowner, 'USAGE')))"),
};

const std::string& check_sql() {
  static const std::string sql = [] {
    std::string out = fmt::format("{}SELECT current_user AS {}", kPrelude, kUserColumn);
    for (const Column& column : kColumns) out += fmt::format(", {} AS {}", column.sql, column.name);
    return out;
  }();
  return sql;
}

// The fragment a column's cell adds, if any; built escaped, as a role's name
// comes from the server already escaped.
std::expected<std::optional<EscapedText>, Error> fragment(const Column& column,
                                                          const QueryCell& cell) {
  switch (column.reading) {
    case Reading::Flag: {
      auto set = flag(cell);
      if (!set) return std::unexpected(set.error());
      if (!*set) return std::nullopt;
      return escape::text(column.text);
    }
    case Reading::Count: {
      auto n = count(cell);
      if (!n) return std::unexpected(n.error());
      if (*n <= 0) return std::nullopt;
      return escape::text(
          fmt::format("{} {} {}", *n, *n == 1 ? column.singular : column.plural, column.text));
    }
    case Reading::Role:
      if (cell.kind() == QueryCell::Kind::Null) return std::nullopt;
      if (cell.kind() != QueryCell::Kind::Text) return std::unexpected(unexpected_value());
      return EscapedText::from_escaped(fmt::format(fmt::runtime(column.text), cell.as_text()));
  }
  return std::unexpected(unexpected_value());
}

}  // namespace

Error unexpected_value() { return error::hide("The privilege check returned an unexpected value"); }

std::expected<bool, Error> flag(const QueryCell& cell) {
  if (cell.kind() != QueryCell::Kind::Boolean) return std::unexpected(unexpected_value());
  return cell.as_boolean();
}

std::expected<std::int64_t, Error> count(const QueryCell& cell) {
  if (cell.kind() != QueryCell::Kind::Integer) return std::unexpected(unexpected_value());
  return cell.as_integer();
}

std::expected<EscapedText, Error> user(const QueryCell& cell) {
  if (cell.kind() != QueryCell::Kind::Text) return std::unexpected(unexpected_value());
  return EscapedText::from_escaped(std::string(cell.as_text()));
}

std::expected<UserPrivileges, Error> inspect(const QueryResult& result) {
  if (result.rows.empty())
    return std::unexpected(error::hide("The privilege check returned no rows"));
  const auto row = result.rows[0];
  const Error short_row = error::hide("The privilege check returned a short row");
  if (row.size() != std::size(kColumns) + 1 || result.columns.size() != row.size()) {
    return std::unexpected(short_row);
  }
  auto cell = [&](std::string_view name) -> const QueryCell* {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (result.columns[i].as_str() == name) return &row[i];
    }
    return nullptr;
  };

  UserPrivileges out;
  for (const Column& column : kColumns) {
    const QueryCell* found = cell(column.name);
    if (found == nullptr) return std::unexpected(short_row);
    auto text = fragment(column, *found);
    if (!text) return std::unexpected(text.error());
    if (*text) out.write_privileges.push_back(std::move(**text));
  }
  const QueryCell* name = cell(kUserColumn);
  if (name == nullptr) return std::unexpected(short_row);
  auto escaped = user(*name);
  if (!escaped) return std::unexpected(escaped.error());
  out.user = std::move(*escaped);
  return out;
}

std::expected<UserPrivileges, Error> postgres(std::string_view connection_text,
                                              QueryTimeout timeout,
                                              const postgres::TlsSettings& trust) {
  auto result = query::postgres(connection_text, check_sql(), QueryParameters{}, timeout,
                                Allowed::All, QueryCancel{}, trust);
  if (!result) return std::unexpected(result.error());
  return inspect(*result);
}

std::expected<std::string, Error> to_json(const UserPrivileges& privileges) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["user"] = privileges.user.as_str();
  object["read_only"] = privileges.read_only();
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& text : privileges.write_privileges) list.push_back(text.as_str());
  object["write_privileges"] = std::move(list);
  try {
    return object.dump();
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(error::hide(kRecordFailed));
  }
}

}  // namespace privileges
}  // namespace tarvex
