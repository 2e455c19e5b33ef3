// The SQLite schema reader: catalogue statements through query::sqlite.
#include "engine/schema_sqlite.h"

#include <utility>

namespace tarvex::schema {
namespace {

// substr compares the first seven characters literally, so the internal sqlite_ tables are left
// out; unlike in LIKE, the underscore here is no wildcard. The type filter also drops indexes and
// triggers.
constexpr std::string_view kTablesSql =
    "SELECT name, type FROM sqlite_schema\n"
    "    WHERE type IN ('table', 'view') AND substr(name, 1, 7) <> 'sqlite_'\n"
    "    ORDER BY name";
// = compares names with the column's default collation, so case must match. An empty result is
// what sqlite_table reports as not_found.
constexpr std::string_view kKindSql =
    "SELECT type FROM sqlite_schema\n"
    "    WHERE name = ?1 AND type IN ('table', 'view')";
// pragma_table_info leaves generated columns out; pragma_table_xinfo marks
// them hidden 2 (virtual) and 3 (stored), and a virtual table's own hidden
// columns 1.
constexpr std::string_view kColumnsSql =
    "SELECT name, type, \"notnull\", dflt_value, pk\n"
    "    FROM pragma_table_xinfo(?1)\n"
    "    WHERE hidden <> 1\n"
    "    ORDER BY cid";
// origin is 'pk' for the index behind a PRIMARY KEY. The join gives one row per key column,
// ordered by seqno within each index name, which read_indexes relies on to group the rows.
constexpr std::string_view kIndexesSql =
    "SELECT list.name, list.\"unique\", list.origin, info.name\n"
    "    FROM pragma_index_list(?1) AS list\n"
    "    JOIN pragma_index_info(list.name) AS info\n"
    "    ORDER BY list.name, info.seqno";
// Ordering by id and then seq keeps each constraint's column pairs adjacent and in order, and
// read_foreign_keys starts a new key at each new id.
constexpr std::string_view kForeignKeysSql =
    "SELECT id, \"table\", \"from\", \"to\", on_update, on_delete\n"
    "    FROM pragma_foreign_key_list(?1)\n"
    "    ORDER BY id, seq";

// Reads `row` as `width` cells and hands them to `read`, which fills `out`.
template <class Read>
std::expected<void, Error> each_row(const QueryResult& result, std::size_t width, Read&& read) {
  for (std::span<const QueryCell> row : result.rows) {
    auto cells = schema::cells(row, width);
    if (!cells) return std::unexpected(std::move(cells.error()));
    // The first failing row stops the loop, and its error is returned as is; rows before it are
    // already in the caller's vector. An empty result succeeds and adds nothing.
    if (auto done = read(*cells); !done) return done;
  }
  return {};
}

// Evaluates the expression once. On error it returns from the enclosing function or lambda, so it
// fits only where the return type accepts std::unexpected, as in every reader lambda here.
#define TARVEX_TRY_ASSIGN(target, expression)                   \
  do {                                                          \
    auto tarvex_value_ = (expression);                          \
    if (!tarvex_value_) {                                       \
      return std::unexpected(std::move(tarvex_value_.error())); \
    }                                                           \
    (target) = std::move(*tarvex_value_);                       \
  } while (false)

// pk is 0 for a column outside the primary key and otherwise its 1-based place in it, so 0 leaves
// primary_key empty. notnull must be exactly 0 or 1 to pass sqlite_flag.
std::expected<void, Error> read_columns(const QueryResult& result, std::vector<Column>& out) {
  return each_row(result, 5, [&](std::span<const QueryCell> c) -> std::expected<void, Error> {
    Column column;
    TARVEX_TRY_ASSIGN(column.name, text(c[0]));
    TARVEX_TRY_ASSIGN(column.type, text(c[1]));
    bool not_null = false;
    TARVEX_TRY_ASSIGN(not_null, sqlite_flag(c[2]));
    column.nullable = !not_null;
    TARVEX_TRY_ASSIGN(column.default_value, optional_text(c[3]));
    std::int64_t pk = 0;
    TARVEX_TRY_ASSIGN(pk, integer(c[4]));
    if (pk != 0) column.primary_key = pk;
    out.push_back(std::move(column));
    return {};
  });
}

// Consecutive rows of one index name make one index, its key columns in
// order; an expression key has no column name.
std::expected<void, Error> read_indexes(const QueryResult& result, std::vector<Index>& out) {
  return each_row(result, 4, [&](std::span<const QueryCell> c) -> std::expected<void, Error> {
    EscapedText name;
    TARVEX_TRY_ASSIGN(name, text(c[0]));
    if (out.empty() || out.back().name != name) {
      Index index;
      index.name = std::move(name);
      TARVEX_TRY_ASSIGN(index.unique, sqlite_flag(c[1]));
      EscapedText origin;
      TARVEX_TRY_ASSIGN(origin, text(c[2]));
      // Only the first row of an index supplies unique and origin. Any origin other than pk, such
      // as c or u, counts as not primary.
      index.primary = origin.as_str() == "pk";
      out.push_back(std::move(index));
    }
    std::optional<EscapedText> column;
    TARVEX_TRY_ASSIGN(column, optional_text(c[3]));
    out.back().columns.push_back(std::move(column));
    return {};
  });
}

// Consecutive rows of one id make one foreign key; a parent column is absent
// where the constraint refers to the parent's primary key.
std::expected<void, Error> read_foreign_keys(const QueryResult& result,
                                             std::vector<ForeignKey>& out) {
  // The id is tracked here because ForeignKey keeps none. The key's name and the referenced schema
  // stay as default-constructed.
  std::optional<std::int64_t> last_id;
  return each_row(result, 6, [&](std::span<const QueryCell> c) -> std::expected<void, Error> {
    std::int64_t id = 0;
    TARVEX_TRY_ASSIGN(id, integer(c[0]));
    if (!last_id || *last_id != id) {
      ForeignKey key;
      // Cell 5 is on_delete and cell 4 is on_update, read in the reverse of their column order.
      TARVEX_TRY_ASSIGN(key.referenced_table.name, text(c[1]));
      TARVEX_TRY_ASSIGN(key.on_delete, sqlite_action(c[5]));
      TARVEX_TRY_ASSIGN(key.on_update, sqlite_action(c[4]));
      out.push_back(std::move(key));
      last_id = id;
    }
    EscapedText from;
    TARVEX_TRY_ASSIGN(from, text(c[2]));
    std::optional<EscapedText> to;
    TARVEX_TRY_ASSIGN(to, optional_text(c[3]));
    out.back().columns.push_back(std::move(from));
    out.back().referenced_columns.push_back(std::move(to));
    return {};
  });
}

}  // namespace

// Only the integers 0 and 1 are flags; any other value or kind is refused.
std::expected<bool, Error> sqlite_flag(const QueryCell& cell) {
  if (cell.kind() == QueryCell::Kind::Integer) {
    if (cell.as_integer() == 0) return false;
    if (cell.as_integer() == 1) return true;
  }
  return std::unexpected(unexpected_value());
}

std::expected<TableKind, Error> sqlite_kind(const QueryCell& cell) {
  if (cell.kind() == QueryCell::Kind::Text) {
    if (cell.as_text() == "table") return TableKind::Table;
    if (cell.as_text() == "view") return TableKind::View;
  }
  return std::unexpected(unexpected_value());
}

std::expected<ReferentialAction, Error> sqlite_action(const QueryCell& cell) {
  if (cell.kind() == QueryCell::Kind::Text) {
    const std::string_view t = cell.as_text();
    if (t == "NO ACTION") return ReferentialAction::NoAction;
    if (t == "RESTRICT") return ReferentialAction::Restrict;
    if (t == "CASCADE") return ReferentialAction::Cascade;
    if (t == "SET NULL") return ReferentialAction::SetNull;
    if (t == "SET DEFAULT") return ReferentialAction::SetDefault;
  }
  return std::unexpected(unexpected_value());
}

std::expected<QueryResult, Error> run_sqlite(std::string_view path, std::string_view sql,
                                             const QueryParameters& parameters,
                                             QueryTimeout timeout) {
  return query::sqlite(path, sql, parameters, timeout, Allowed::All, QueryCancel());
}

std::expected<std::vector<TableRef>, Error> sqlite_tables(std::string_view path,
                                                          QueryTimeout timeout) {
  // Rows keep the name order of kTablesSql, and one bad row fails the whole listing.
  auto result = run_sqlite(path, kTablesSql, {}, timeout);
  if (!result) return std::unexpected(std::move(result.error()));
  std::vector<TableRef> tables;
  auto read = each_row(*result, 2, [&](std::span<const QueryCell> c) -> std::expected<void, Error> {
    TableRef table;
    TARVEX_TRY_ASSIGN(table.name.name, text(c[0]));
    TARVEX_TRY_ASSIGN(table.kind, sqlite_kind(c[1]));
    tables.push_back(std::move(table));
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return tables;
}

std::expected<TableSchema, Error> sqlite_table(std::string_view path, std::string_view name,
                                               QueryTimeout timeout) {
  const QueryParameters parameters = QueryParameters::text({name});
  // All four statements run in this order before any row is parsed. An empty kind result returns
  // not_found before the other three run.
  QueryResult results[4];
  const std::string_view statements[4] = {kKindSql, kColumnsSql, kIndexesSql, kForeignKeysSql};
  for (std::size_t i = 0; i < 4; ++i) {
    auto result = run_sqlite(path, statements[i], parameters, timeout);
    if (!result) return std::unexpected(std::move(result.error()));
    if (i == 0 && result->rows.empty()) return std::unexpected(not_found());
    results[i] = std::move(*result);
  }

  TableSchema schema;
  // rows[0] exists because an empty kind result has already returned not_found.
  auto kind_row = cells(results[0].rows[0], 1);
  if (!kind_row) return std::unexpected(std::move(kind_row.error()));
  auto kind = sqlite_kind((*kind_row)[0]);
  if (!kind) return std::unexpected(std::move(kind.error()));
  // The schema is left empty, and the name comes from the argument.
  schema.table = TableRef{TableName{std::nullopt, escape::text(name)}, *kind};

  if (auto read = read_columns(results[1], schema.columns); !read) {
    return std::unexpected(std::move(read.error()));
  }
  if (auto read = read_indexes(results[2], schema.indexes); !read) {
    return std::unexpected(std::move(read.error()));
  }
  if (auto read = read_foreign_keys(results[3], schema.foreign_keys); !read) {
    return std::unexpected(std::move(read.error()));
  }
  return schema;
}

}  // namespace tarvex::schema
#undef TARVEX_TRY_ASSIGN
