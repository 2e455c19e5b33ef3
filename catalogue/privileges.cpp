#include "catalogue/privileges.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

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

// Objects are counted outside information_schema and the pg_ schemas (the
// underscore escaped, so a schema named "pgdata" counts).
constexpr std::string_view sql =
    "SELECT current_user AS user_name, "
    "EXISTS (SELECT 1 FROM pg_roles WHERE rolname = current_user AND rolsuper) AS is_superuser, "
    "EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'pg_write_all_data' "
    "AND pg_has_role(current_user, oid, 'USAGE')) AS writes_all_data, "
    "(SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
    "WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f') "
    "AND n.nspname <> 'information_schema' AND n.nspname NOT LIKE 'pg\\_%' "
    "AND (has_table_privilege(c.oid, 'INSERT') OR has_table_privilege(c.oid, 'UPDATE') "
    "OR has_table_privilege(c.oid, 'DELETE') OR has_table_privilege(c.oid, 'TRUNCATE') "
    "OR has_any_column_privilege(c.oid, 'INSERT') OR has_any_column_privilege(c.oid, 'UPDATE'))"
    ") AS writable_tables, "
    "(SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
    "WHERE c.relkind = 'S' "
    "AND n.nspname <> 'information_schema' AND n.nspname NOT LIKE 'pg\\_%' "
    "AND (has_sequence_privilege(c.oid, 'UPDATE') OR has_sequence_privilege(c.oid, 'USAGE'))"
    ") AS writable_sequences, "
    "(SELECT count(*) FROM pg_namespace n "
    "WHERE n.nspname <> 'information_schema' AND n.nspname NOT LIKE 'pg\\_%' "
    "AND has_schema_privilege(n.oid, 'CREATE')) AS creatable_schemas, "
    "has_database_privilege(current_database(), 'CREATE') AS creates_in_database";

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
  if (row.size() != 7)
    return std::unexpected(error::hide("The privilege check returned a short row"));

  std::vector<std::string> found;
  auto add_if = [&](const QueryCell& cell, std::string_view text) -> std::expected<void, Error> {
    auto set = flag(cell);
    if (!set) return std::unexpected(set.error());
    if (*set) found.emplace_back(text);
    return {};
  };
  if (auto r = add_if(row[1], "superuser, which bypasses every privilege check"); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = add_if(row[2], "member of pg_write_all_data"); !r) return std::unexpected(r.error());
  for (std::size_t i = 0; i < 3; ++i) {
    auto n = count(row[3 + i]);
    if (!n) return std::unexpected(n.error());
    if (*n > 0) {
      const Counted& c = counted[i];
      found.push_back(fmt::format("{} {} {}", *n, *n == 1 ? c.singular : c.plural, c.phrase));
    }
  }
  if (auto r = add_if(row[6], "can create schemas in this database"); !r) {
    return std::unexpected(r.error());
  }
  auto name = user(row[0]);
  if (!name) return std::unexpected(name.error());
  return UserPrivileges::make(std::move(*name), found);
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
