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

// The roles the user can become, and the roles whose privileges those have;
// the same for the owner of each SECURITY DEFINER function, whose rights its
// callers borrow. A membership lets its member become the role when it has
// the SET option and the member can be become, and pass its privileges on
// when it has the INHERIT option; an ADMIN option held by a role whose
// privileges the user has, or can take on, lets the user grant itself that
// role, so the role can be become too, unless the role is a superuser, which
// only a superuser may grant. The SET and INHERIT options exist from 16 on
// and are read through to_jsonb, which parses on every release; before 16
// every membership can be SET along. Objects are counted in every schema but
// the sessions' temporary ones, the system's own included.
constexpr std::string_view kPrelude =
    "WITH RECURSIVE server(version) AS "
    "(SELECT current_setting('server_version_num')::integer), "
    "self AS (SELECT oid, rolsuper FROM pg_roles WHERE rolname = current_user), "
    "definers AS (SELECT p.oid, p.proowner FROM pg_proc p WHERE p.prosecdef), "
    "grants AS (SELECT m.member, m.roleid, m.admin_option AND NOT g.rolsuper AS admin_option, "
    "coalesce((to_jsonb(m) ->> 'set_option')::boolean, true) AS set_option, "
    "coalesce((to_jsonb(m) ->> 'inherit_option')::boolean, true) AS inherit_option "
    "FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid), "
    "membership(start, oid, becomes) AS (SELECT s.oid, s.oid, true "
    "FROM (SELECT oid FROM self UNION SELECT proowner FROM definers) s "
    "UNION "
    "SELECT s.start, g.roleid, (s.becomes AND g.set_option) OR g.admin_option "
    "FROM membership s JOIN grants g ON g.member = s.oid "
    "WHERE (s.becomes AND g.set_option) OR g.admin_option OR g.inherit_option), "
    "reaches AS (SELECT DISTINCT s.start, r.oid, r.rolname, r.rolsuper, r.rolcreaterole, "
    "r.rolcreatedb, r.rolreplication FROM membership s JOIN pg_roles r ON r.oid = s.oid "
    "WHERE s.becomes), "
    "reach AS (SELECT r.oid, r.rolname, r.rolsuper, r.rolcreaterole, r.rolcreatedb, "
    "r.rolreplication FROM reaches r JOIN self ON r.start = self.oid), "
    "schemas AS (SELECT n.oid, n.nspowner, n.nspname FROM pg_namespace n "
    "WHERE n.nspname NOT LIKE 'pg\\_temp\\_%' AND n.nspname NOT LIKE 'pg\\_toast\\_temp\\_%'), "
    "relations AS (SELECT c.oid, c.relkind, c.relowner, c.relname, n.nspname "
    "FROM pg_class c JOIN schemas n ON n.oid = c.relnamespace), "
    // What an owner can alter or drop besides relations and schemas; a type
    // with its array type, which changes with it.
    "objects(catalog, oid, owner, array_type) AS ("
    "SELECT 'pg_type'::regclass::oid, t.oid, t.typowner, t.typarray FROM pg_type t "
    "JOIN schemas n ON n.oid = t.typnamespace WHERE t.typtype <> 'm' "
    "AND (t.typrelid = 0 OR EXISTS (SELECT 1 FROM pg_class c "
    "WHERE c.oid = t.typrelid AND c.relkind = 'c')) "
    "AND NOT EXISTS (SELECT 1 FROM pg_type e WHERE e.typarray = t.oid) "
    "UNION ALL SELECT 'pg_proc'::regclass::oid, o.oid, o.proowner, 0 FROM pg_proc o "
    "JOIN schemas n ON n.oid = o.pronamespace "
    "UNION ALL SELECT 'pg_collation'::regclass::oid, o.oid, o.collowner, 0 FROM pg_collation o "
    "JOIN schemas n ON n.oid = o.collnamespace "
    "UNION ALL SELECT 'pg_operator'::regclass::oid, o.oid, o.oprowner, 0 FROM pg_operator o "
    "JOIN schemas n ON n.oid = o.oprnamespace "
    "UNION ALL SELECT 'pg_opfamily'::regclass::oid, o.oid, o.opfowner, 0 FROM pg_opfamily o "
    "JOIN schemas n ON n.oid = o.opfnamespace "
    "UNION ALL SELECT 'pg_opclass'::regclass::oid, o.oid, o.opcowner, 0 FROM pg_opclass o "
    "JOIN schemas n ON n.oid = o.opcnamespace "
    "UNION ALL SELECT 'pg_ts_config'::regclass::oid, o.oid, o.cfgowner, 0 FROM pg_ts_config o "
    "JOIN schemas n ON n.oid = o.cfgnamespace "
    "UNION ALL SELECT 'pg_ts_dict'::regclass::oid, o.oid, o.dictowner, 0 FROM pg_ts_dict o "
    "JOIN schemas n ON n.oid = o.dictnamespace "
    "UNION ALL SELECT 'pg_foreign_server'::regclass::oid, o.oid, o.srvowner, 0 "
    "FROM pg_foreign_server o), ";

constexpr std::string_view kUserColumn = "user_name";

// How a column's cell becomes a fragment.
enum class Reading {
  Flag,   // Boolean: the text when true
  Count,  // Integer: "n noun text" when n is above 0, the noun singular for 1
  Role,   // Text or NULL: the text with the role's name in place of {}
};

// One column of the check: its name, its expression and its fragment. The
// expression is a Boolean for a Flag, the rows counted (what follows FROM)
// for a Count and a query of a name or NULL for a Role; in it {reach} stands
// for the roles looked at and {self} for the one they start from, so that
// the same column also tells whether a function's owner can write.
struct Column {
  std::string_view name;
  Reading reading;
  std::string_view text;
  std::string_view singular;
  std::string_view plural;
  std::string_view sql;
  bool asked_of_owners = true;
};

constexpr Column flag_column(std::string_view name, std::string_view text, std::string_view sql) {
  return {name, Reading::Flag, text, {}, {}, sql};
}
constexpr Column count_column(std::string_view name, std::string_view singular,
                              std::string_view plural, std::string_view text, std::string_view sql,
                              bool asked_of_owners = true) {
  return {name, Reading::Count, text, singular, plural, sql, asked_of_owners};
}
constexpr Column role_column(std::string_view name, std::string_view text, std::string_view sql) {
  return {name, Reading::Role, text, {}, {}, sql};
}

// In the order the fragments are listed. MAINTAIN is a privilege from 17 on;
// before that has_table_privilege refuses its name, so it is not asked.
constexpr Column kColumns[] = {
    flag_column("is_superuser", "superuser, which bypasses every privilege check",
                "EXISTS (SELECT 1 FROM {self} s WHERE s.rolsuper)"),
    role_column("superuser_role",
                "member of the superuser role {}, which bypasses every privilege check",
                "(SELECT r.rolname::text FROM {reach} r "
                "WHERE r.rolsuper AND NOT EXISTS (SELECT 1 FROM {self} s WHERE s.rolsuper) "
                "ORDER BY r.rolname LIMIT 1)"),
    flag_column("writes_all_data", "member of pg_write_all_data",
                "EXISTS (SELECT 1 FROM pg_roles x, {reach} r "
                "WHERE x.rolname = 'pg_write_all_data' AND pg_has_role(r.oid, x.oid, 'USAGE'))"),
    // A materialized view takes no writes, whatever it grants; nor do the
    // system's own views but those that pass writes on to its catalogs, and
    // pg_settings, whose UPDATE sets the session's own settings.
    count_column("writable_tables", "table", "tables",
                 "it can insert into, update, delete from, or truncate",
                 "relations c WHERE c.relkind IN ('r', 'p', 'v', 'f') "
                 "AND (c.relkind <> 'v' OR c.nspname NOT IN ('pg_catalog', 'information_schema') "
                 "OR ((pg_relation_is_updatable(c.oid, false) & 28) <> 0 "
                 "AND c.relname <> 'pg_settings')) "
                 "AND EXISTS (SELECT 1 FROM {reach} r "
                 "WHERE has_table_privilege(r.oid, c.oid, 'INSERT, UPDATE, DELETE, TRUNCATE') "
                 "OR has_any_column_privilege(r.oid, c.oid, 'INSERT, UPDATE'))"),
    count_column("writable_sequences", "sequence", "sequences", "it can advance",
                 "relations c WHERE c.relkind = 'S' AND EXISTS (SELECT 1 FROM {reach} r "
                 "WHERE has_sequence_privilege(r.oid, c.oid, 'UPDATE, USAGE'))"),
    count_column("creatable_schemas", "schema", "schemas", "it can create objects in",
                 "schemas n WHERE EXISTS (SELECT 1 FROM {reach} r "
                 "WHERE has_schema_privilege(r.oid, n.oid, 'CREATE'))"),
    flag_column("creates_in_database", "can create schemas in this database",
                "EXISTS (SELECT 1 FROM {reach} r "
                "WHERE has_database_privilege(r.oid, current_database(), 'CREATE'))"),
    // Before 16 CREATEROLE grants any role but a superuser one, the
    // server's own roles included; from 16 only roles held WITH ADMIN
    // OPTION, which the memberships above already follow.
    flag_column("grants_roles", "can create roles and grant itself other roles",
                "EXISTS (SELECT 1 FROM {reach} r, server v "
                "WHERE r.rolsuper OR (r.rolcreaterole AND v.version < 160000))"),
    flag_column("creates_roles",
                "can create roles, and alter or drop those it holds with ADMIN OPTION",
                "EXISTS (SELECT 1 FROM {reach} r, server v "
                "WHERE r.rolcreaterole AND v.version >= 160000) "
                "AND NOT EXISTS (SELECT 1 FROM {reach} r WHERE r.rolsuper)"),
    flag_column("runs_programs",
                "member of pg_execute_server_program, which runs programs on the server",
                "EXISTS (SELECT 1 FROM pg_roles x, {reach} r "
                "WHERE x.rolname = 'pg_execute_server_program' "
                "AND pg_has_role(r.oid, x.oid, 'USAGE'))"),
    flag_column("writes_server_files",
                "member of pg_write_server_files, which writes files on the server",
                "EXISTS (SELECT 1 FROM pg_roles x, {reach} r "
                "WHERE x.rolname = 'pg_write_server_files' "
                "AND pg_has_role(r.oid, x.oid, 'USAGE'))"),
    flag_column("creates_databases", "can create databases",
                "EXISTS (SELECT 1 FROM {reach} r WHERE r.rolcreatedb OR r.rolsuper)"),
    flag_column("maintains_all",
                "member of pg_maintain, which maintains every table and materialized view",
                "EXISTS (SELECT 1 FROM pg_roles x, {reach} r WHERE x.rolname = 'pg_maintain' "
                "AND pg_has_role(r.oid, x.oid, 'USAGE'))"),
    count_column("maintainable_tables", "table", "tables",
                 "it can lock, vacuum, cluster, or reindex",
                 "relations c, server v WHERE c.relkind IN ('r', 'p') "
                 "AND CASE WHEN v.version >= 170000 THEN EXISTS (SELECT 1 FROM {reach} r "
                 "WHERE has_table_privilege(r.oid, c.oid, 'MAINTAIN')) ELSE false END"),
    count_column("refreshable_views", "materialized view", "materialized views", "it can refresh",
                 "relations c, server v WHERE c.relkind = 'm' "
                 "AND CASE WHEN v.version >= 170000 THEN EXISTS (SELECT 1 FROM {reach} r "
                 "WHERE has_table_privilege(r.oid, c.oid, 'MAINTAIN')) ELSE false END"),
    // The system catalogs refuse triggers, whatever is granted on them.
    count_column("trigger_tables", "table", "tables", "it can create triggers on",
                 "relations c WHERE c.relkind IN ('r', 'p', 'v', 'f') "
                 "AND NOT (c.relkind = 'r' AND c.nspname = 'pg_catalog') "
                 "AND EXISTS (SELECT 1 FROM {reach} r "
                 "WHERE has_table_privilege(r.oid, c.oid, 'TRIGGER'))"),
    // An owner holds whatever it revoked from itself again with one GRANT.
    count_column("owned_tables", "table", "tables",
                 "it owns and can drop or grant itself privileges on",
                 "relations c WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f') "
                 "AND EXISTS (SELECT 1 FROM {reach} r "
                 "WHERE pg_has_role(r.oid, c.relowner, 'USAGE'))"),
    count_column("owned_sequences", "sequence", "sequences",
                 "it owns and can drop or grant itself privileges on",
                 "relations c WHERE c.relkind = 'S' AND EXISTS (SELECT 1 FROM {reach} r "
                 "WHERE pg_has_role(r.oid, c.relowner, 'USAGE'))"),
    // Dropping a schema drops what it holds, whoever owns that; the server
    // refuses to drop its own two.
    count_column("owned_schemas", "schema", "schemas", "it owns and can drop with everything in it",
                 "schemas n WHERE n.nspname NOT IN ('pg_catalog', 'pg_toast') "
                 "AND EXISTS (SELECT 1 FROM {reach} r "
                 "WHERE pg_has_role(r.oid, n.nspowner, 'USAGE'))"),
    // A function that runs as an owner the user cannot become, and that owner
    // can write: what its body does is not known here, so each such function
    // counts. Whether an owner can write is the other columns asked of it.
    count_column("definer_functions", "function", "functions",
                 "it can run with the rights of a role that can write",
                 "definers d WHERE d.proowner IN (SELECT oid FROM writers) "
                 "AND d.proowner NOT IN (SELECT r.oid FROM {reach} r) "
                 "AND EXISTS (SELECT 1 FROM {reach} r "
                 "WHERE has_function_privilege(r.oid, d.oid, 'EXECUTE'))",
                 false),
    // A user mapping the user can use (its own, or everyone's) logs in to a
    // server, often another one, whose rights for that login are not known
    // here, nor, for a role it can become, which login that is: each server
    // it can connect through counts.
    count_column("foreign_servers", "foreign server", "foreign servers",
                 "it can connect through as another user",
                 "pg_foreign_server s WHERE EXISTS (SELECT 1 FROM {reach} r, pg_user_mappings m "
                 "WHERE m.srvid = s.oid AND m.umuser IN (0, r.oid) "
                 "AND has_server_privilege(r.oid, s.oid, 'USAGE'))"),
    flag_column("replicates", "can replicate and create replication slots",
                "EXISTS (SELECT 1 FROM {reach} r WHERE r.rolreplication OR r.rolsuper)"),
    // Its owner may write and remove one; writing it takes both SELECT and
    // UPDATE, held by one role; with lo_compat_privileges on, anyone does
    // either to any.
    count_column("large_objects", "large object", "large objects", "it can change",
                 "pg_largeobject_metadata l "
                 "WHERE current_setting('lo_compat_privileges')::boolean "
                 "OR EXISTS (SELECT 1 FROM {reach} r "
                 "WHERE pg_has_role(r.oid, l.lomowner, 'USAGE') "
                 "OR (SELECT count(DISTINCT a.privilege_type) FROM aclexplode(l.lomacl) a "
                 "WHERE a.privilege_type IN ('SELECT', 'UPDATE') "
                 "AND (a.grantee = 0 OR pg_has_role(r.oid, a.grantee, 'USAGE'))) = 2)"),
    // Altering or dropping one (with CASCADE) changes or drops what uses it:
    // a column of its type, a default calling it, a foreign table on it.
    count_column("owned_objects", "other object", "other objects", "it owns and can alter or drop",
                 "objects o WHERE EXISTS (SELECT 1 FROM {reach} r "
                 "WHERE pg_has_role(r.oid, o.owner, 'USAGE')) "
                 "AND EXISTS (SELECT 1 FROM pg_depend d WHERE d.refclassid = o.catalog "
                 "AND d.refobjid IN (o.oid, o.array_type) AND d.deptype = 'n')"),
    // Privileges it can hand on, to anyone: a change of who may do what. An
    // owner holds every grant option, which its own fragment says already.
    count_column("grantable_tables", "table", "tables", "it can grant others access to",
                 "relations c, server v WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f') "
                 "AND NOT EXISTS (SELECT 1 FROM {reach} r "
                 "WHERE pg_has_role(r.oid, c.relowner, 'USAGE')) "
                 "AND EXISTS (SELECT 1 FROM {reach} r WHERE has_table_privilege(r.oid, c.oid, "
                 "'SELECT WITH GRANT OPTION, INSERT WITH GRANT OPTION, "
                 "UPDATE WITH GRANT OPTION, DELETE WITH GRANT OPTION, "
                 "TRUNCATE WITH GRANT OPTION, REFERENCES WITH GRANT OPTION, "
                 "TRIGGER WITH GRANT OPTION') "
                 "OR has_any_column_privilege(r.oid, c.oid, 'SELECT WITH GRANT OPTION, "
                 "INSERT WITH GRANT OPTION, UPDATE WITH GRANT OPTION, "
                 "REFERENCES WITH GRANT OPTION') "
                 "OR CASE WHEN v.version >= 170000 "
                 "THEN has_table_privilege(r.oid, c.oid, 'MAINTAIN WITH GRANT OPTION') "
                 "ELSE false END)"),
};

// A column's expression over the given roles: its cell for the user, or
// whether it finds anything, for a function's owner.
std::string expression(const Column& column, std::string_view reach, std::string_view self,
                       bool found) {
  const std::string sql =
      fmt::format(fmt::runtime(column.sql), fmt::arg("reach", reach), fmt::arg("self", self));
  switch (column.reading) {
    case Reading::Flag:
      return found ? fmt::format("({})", sql) : sql;
    case Reading::Count:
      return found ? fmt::format("EXISTS (SELECT 1 FROM {})", sql)
                   : fmt::format("(SELECT count(*) FROM {})", sql);
    case Reading::Role:
      return found ? fmt::format("({}) IS NOT NULL", sql) : sql;
  }
  return sql;
}

const std::string& check_sql() {
  static const std::string sql = [] {
    // The owners of SECURITY DEFINER functions that can write, each asked
    // what the user is asked, with the roles it can become (more than a
    // function's body can, which may not SET ROLE: the safe side).
    std::string writers;
    for (const Column& column : kColumns) {
      if (!column.asked_of_owners) continue;
      if (!writers.empty()) writers += " OR ";
      writers += expression(column, "(SELECT * FROM reaches x WHERE x.start = owner_role.oid)",
                            "(SELECT x.oid, x.rolsuper FROM pg_roles x "
                            "WHERE x.oid = owner_role.oid)",
                            true);
    }
    std::string out = fmt::format(
        "{}writers AS (SELECT owner_role.oid FROM (SELECT DISTINCT proowner AS oid "
        "FROM definers) owner_role WHERE {}) SELECT current_user AS {}",
        kPrelude, writers, kUserColumn);
    for (const Column& column : kColumns) {
      out += fmt::format(", {} AS {}", expression(column, "reach", "self", false), column.name);
    }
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
