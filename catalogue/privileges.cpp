#include "catalogue/privileges.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <utility>

#include "engine/parameters.h"
#include "engine/query_postgres.h"
#include "engine/statement.h"

namespace tarvex {

UserPrivileges UserPrivileges::make(EscapedText user,
                                    const std::vector<std::string>& write_privileges) {
  UserPrivileges out;
  out.user = std::move(user);
  for (const auto& text : write_privileges) out.write_privileges.push_back(escape::text(text));
  out.read_only = out.write_privileges.empty();
  return out;
}

namespace privileges {
namespace {

// The roles the user can become: itself, and every role reached through a
// membership it can SET ROLE along. Before 16 every membership allows that;
// from 16 on a membership needs its SET option, and a role the user holds
// WITH ADMIN OPTION (through any chain of memberships) counts too, since the
// user may grant it to itself. pg_auth_members.set_option exists only from 16
// on, so it is read through to_jsonb, which parses on every version.
// Every privilege is counted once, whichever of these roles holds it.
// Objects are counted outside information_schema and the pg_ schemas (the
// underscore escaped, so a schema named "pgdata" counts).
constexpr std::string_view sql =
    "WITH RECURSIVE membership(oid, becomes) AS ("
    "SELECT oid, true FROM pg_roles WHERE rolname = current_user "
    "UNION "
    "SELECT m.roleid, CASE WHEN current_setting('server_version_num')::integer >= 160000 "
    "THEN (s.becomes AND coalesce((to_jsonb(m) ->> 'set_option')::boolean, false)) "
    "OR m.admin_option ELSE true END "
    "FROM pg_auth_members m JOIN membership s ON m.member = s.oid), "
    "reach AS (SELECT DISTINCT r.oid, r.rolname, r.rolsuper, r.rolcreaterole, r.rolcreatedb "
    "FROM membership s JOIN pg_roles r ON r.oid = s.oid WHERE s.becomes) "
    "SELECT current_user AS user_name, "
    "EXISTS (SELECT 1 FROM pg_roles WHERE rolname = current_user AND rolsuper) AS is_superuser, "
    "EXISTS (SELECT 1 FROM pg_roles w, reach r WHERE w.rolname = 'pg_write_all_data' "
    "AND pg_has_role(r.oid, w.oid, 'USAGE')) AS writes_all_data, "
    "(SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
    "WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f') "
    "AND n.nspname <> 'information_schema' AND n.nspname NOT LIKE 'pg\\_%' "
    "AND EXISTS (SELECT 1 FROM reach r "
    "WHERE has_table_privilege(r.oid, c.oid, 'INSERT, UPDATE, DELETE, TRUNCATE') "
    "OR has_any_column_privilege(r.oid, c.oid, 'INSERT, UPDATE'))"
    ") AS writable_tables, "
    "(SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
    "WHERE c.relkind = 'S' "
    "AND n.nspname <> 'information_schema' AND n.nspname NOT LIKE 'pg\\_%' "
    "AND EXISTS (SELECT 1 FROM reach r "
    "WHERE has_sequence_privilege(r.oid, c.oid, 'UPDATE, USAGE'))"
    ") AS writable_sequences, "
    "(SELECT count(*) FROM pg_namespace n "
    "WHERE n.nspname <> 'information_schema' AND n.nspname NOT LIKE 'pg\\_%' "
    "AND EXISTS (SELECT 1 FROM reach r WHERE has_schema_privilege(r.oid, n.oid, 'CREATE'))"
    ") AS creatable_schemas, "
    "EXISTS (SELECT 1 FROM reach r "
    "WHERE has_database_privilege(r.oid, current_database(), 'CREATE')) AS creates_in_database, "
    "(SELECT r.rolname::text FROM reach r WHERE r.rolsuper AND r.rolname <> current_user "
    "ORDER BY r.rolname LIMIT 1) AS superuser_role, "
    "current_setting('server_version_num')::integer < 160000 "
    "AND EXISTS (SELECT 1 FROM reach r WHERE r.rolcreaterole OR r.rolsuper) AS grants_roles, "
    "EXISTS (SELECT 1 FROM pg_roles x, reach r WHERE x.rolname = 'pg_execute_server_program' "
    "AND pg_has_role(r.oid, x.oid, 'USAGE')) AS runs_programs, "
    "EXISTS (SELECT 1 FROM pg_roles x, reach r WHERE x.rolname = 'pg_write_server_files' "
    "AND pg_has_role(r.oid, x.oid, 'USAGE')) AS writes_server_files, "
    "EXISTS (SELECT 1 FROM reach r WHERE r.rolcreatedb OR r.rolsuper) AS creates_databases";

struct Counted {
  std::string_view singular;
  std::string_view plural;
  std::string_view phrase;
};

constexpr Counted counted[] = {
    {"table", "tables", "it can insert into, update, delete from, or truncate"},
    {"sequence", "sequences", "it can advance"},
    {"schema", "schemas", "it can create objects in"},
};

}  // namespace

Error unexpected() { return error::hide("The privilege check returned an unexpected value"); }

std::expected<bool, Error> flag(const QueryCell& cell) {
  if (cell.kind() != QueryCell::Kind::Boolean) return std::unexpected(unexpected());
  return cell.as_boolean();
}

std::expected<std::int64_t, Error> count(const QueryCell& cell) {
  if (cell.kind() != QueryCell::Kind::Integer) return std::unexpected(unexpected());
  return cell.as_integer();
}

std::expected<EscapedText, Error> user(const QueryCell& cell) {
  if (cell.kind() != QueryCell::Kind::Text) return std::unexpected(unexpected());
  return EscapedText::from_escaped(std::string(cell.as_text()));
}

std::expected<UserPrivileges, Error> inspect(const QueryResult& result) {
  if (result.rows.empty())
    return std::unexpected(error::hide("The privilege check returned no rows"));
  const auto row = result.rows[0];
  if (row.size() != 12)
    return std::unexpected(error::hide("The privilege check returned a short row"));

  // Built escaped: a role's name comes from the server already escaped.
  std::vector<EscapedText> found;
  auto add_if = [&](const QueryCell& cell, std::string_view text) -> std::expected<void, Error> {
    auto set = flag(cell);
    if (!set) return std::unexpected(set.error());
    if (*set) found.push_back(escape::text(text));
    return {};
  };
  auto superuser = flag(row[1]);
  if (!superuser) return std::unexpected(superuser.error());
  // The name of a superuser role the user can become, or NULL.
  const QueryCell& superuser_role = row[7];
  if (superuser_role.kind() != QueryCell::Kind::Null &&
      superuser_role.kind() != QueryCell::Kind::Text) {
    return std::unexpected(unexpected());
  }
  if (*superuser) {
    found.push_back(escape::text("superuser, which bypasses every privilege check"));
  } else if (superuser_role.kind() == QueryCell::Kind::Text) {
    found.push_back(EscapedText::from_escaped(
        fmt::format("member of the superuser role {}, which bypasses every privilege check",
                    superuser_role.as_text())));
  }
  if (auto r = add_if(row[2], "member of pg_write_all_data"); !r) return std::unexpected(r.error());
  for (std::size_t i = 0; i < 3; ++i) {
    auto n = count(row[3 + i]);
    if (!n) return std::unexpected(n.error());
    if (*n > 0) {
      const Counted& c = counted[i];
      found.push_back(
          escape::text(fmt::format("{} {} {}", *n, *n == 1 ? c.singular : c.plural, c.phrase)));
    }
  }
  constexpr std::pair<std::size_t, std::string_view> flagged[] = {
      {6, "can create schemas in this database"},
      {8, "can create roles and grant itself other roles"},
      {9, "member of pg_execute_server_program, which runs programs on the server"},
      {10, "member of pg_write_server_files, which writes files on the server"},
      {11, "can create databases"},
  };
  for (const auto& [cell, text] : flagged) {
    if (auto r = add_if(row[cell], text); !r) return std::unexpected(r.error());
  }
  auto name = user(row[0]);
  if (!name) return std::unexpected(name.error());
  UserPrivileges out;
  out.user = std::move(*name);
  out.write_privileges = std::move(found);
  out.read_only = out.write_privileges.empty();
  return out;
}

std::expected<UserPrivileges, Error> postgres(std::string_view connection_text,
                                              QueryTimeout timeout,
                                              const postgres::TlsSettings& trust) {
  auto result = query::postgres(connection_text, sql, QueryParameters{}, timeout, Allowed::All,
                                QueryCancel{}, trust);
  if (!result) return std::unexpected(result.error());
  return inspect(*result);
}

std::expected<std::string, Error> to_json(const UserPrivileges& privileges) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["user"] = privileges.user.as_str();
  object["read_only"] = privileges.read_only;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& text : privileges.write_privileges) list.push_back(text.as_str());
  object["write_privileges"] = std::move(list);
  try {
    return object.dump();
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(error::hide("Could not record the privilege check"));
  }
}

}  // namespace privileges
}  // namespace tarvex
