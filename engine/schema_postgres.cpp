/*
 * Reads the PostgreSQL catalogue into the schema model. Listing runs one statement. Describing a
 * table runs four parameterised statements one after another through run_postgres: kind, columns,
 * index key columns and foreign-key column pairs. Each row's width is checked with schema::cells
 * and its cells are converted by the text, flag and code readers; the first failing cell ends the
 * whole read. The index and foreign-key statements return one row per key column, ordered so that
 * the rows of one index or key are adjacent, and indexes and foreign_keys fold each such run into
 * one entry. Nothing is kept between calls.
 */
#include "engine/schema_postgres.h"

#include <utility>

#include "engine/escape.h"
#include "engine/query_postgres.h"

namespace tarvex::schema {
namespace {

// An unescaped underscore in LIKE matches any character, so the escaped pattern pg\_% drops only
// schemas whose names literally start with pg_. The relkind filter keeps tables, partitioned
// tables, views and materialized views, and leaves out indexes, sequences and other relations.
constexpr std::string_view kTables =
    "SELECT n.nspname, c.relname, c.relkind\n"
    "    FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace\n"
    "    WHERE c.relkind IN ('r', 'p', 'v', 'm')\n"
    "    AND n.nspname <> 'information_schema' AND n.nspname NOT LIKE 'pg\\_%'\n"
    "    ORDER BY n.nspname, c.relname";

// Schema and name are compared with =, so the match is exact and case-sensitive. A sequence such
// as child_id_seq has another relkind and yields no row, which postgres_table reports as
// not_found.
constexpr std::string_view kKind =
    "SELECT c.relkind\n"
    "    FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace\n"
    "    WHERE n.nspname = $1 AND c.relname = $2 AND c.relkind IN ('r', 'p', 'v', 'm')";

// A generated column keeps its expression where defaults are kept; it is no
// default. From 18 attnotnull also marks a NOT NULL constraint added NOT
// VALID, which rows written before it may break, so such a column stays
// nullable until the constraint is validated (a primary key cannot be made
// over it).
constexpr std::string_view kColumns =
    "SELECT a.attname, format_type(a.atttypid, a.atttypmod),\n"
    "    a.attnotnull AND NOT EXISTS (SELECT 1 FROM pg_constraint v\n"
    "        WHERE v.conrelid = a.attrelid AND v.contype = 'n' AND NOT v.convalidated\n"
    "        AND a.attnum = ANY (v.conkey)),\n"
    "    CASE WHEN a.attgenerated = '' THEN pg_get_expr(d.adbin, d.adrelid) END,\n"
    "    (SELECT array_position(k.conkey, a.attnum) FROM pg_constraint k\n"
    "        WHERE k.conrelid = c.oid AND k.contype = 'p')\n"
    "    FROM pg_attribute a\n"
    "    JOIN pg_class c ON c.oid = a.attrelid\n"
    "    JOIN pg_namespace n ON n.oid = c.relnamespace\n"
    "    LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum\n"
    "    WHERE n.nspname = $1 AND c.relname = $2 AND a.attnum > 0 AND NOT a.attisdropped\n"
    "    ORDER BY a.attnum";

// Cross-joining generate_series(1, indnkeyatts) gives one row per key column, and pg_get_indexdef
// at that position returns the column or its expression, so INCLUDE columns never appear. For
// example, an index on (lower(y), x) INCLUDE (z) gives two rows, lower(y) then x. Ordering by
// index name keeps each index's rows adjacent for indexes().
constexpr std::string_view kIndexes =
    "SELECT i.relname, x.indisunique, x.indisprimary,\n"
    "    pg_get_indexdef(x.indexrelid, keys.position, true)\n"
    "    FROM pg_index x\n"
    "    JOIN pg_class c ON c.oid = x.indrelid\n"
    "    JOIN pg_namespace n ON n.oid = c.relnamespace\n"
    "    JOIN pg_class i ON i.oid = x.indexrelid\n"
    "    CROSS JOIN generate_series(1, x.indnkeyatts) AS keys(position)\n"
    "    WHERE n.nspname = $1 AND c.relname = $2\n"
    "    ORDER BY i.relname, keys.position";

// For each partition of the referenced table the server clones a key on the
// referencing table itself, with the declared key as its parent; those clones
// stay out. A partition's key inherited from its parent table has its parent
// on another table and stays.
constexpr std::string_view kForeignKeys =
    "SELECT k.conname, a.attname, fn.nspname, f.relname, fa.attname,\n"
    "    k.confdeltype, k.confupdtype\n"
    "    FROM pg_constraint k\n"
    "    JOIN pg_class c ON c.oid = k.conrelid\n"
    "    JOIN pg_namespace n ON n.oid = c.relnamespace\n"
    "    JOIN pg_class f ON f.oid = k.confrelid\n"
    "    JOIN pg_namespace fn ON fn.oid = f.relnamespace\n"
    "    CROSS JOIN generate_subscripts(k.conkey, 1) AS keys(position)\n"
    "    JOIN pg_attribute a ON a.attrelid = k.conrelid AND a.attnum = k.conkey[keys.position]\n"
    "    JOIN pg_attribute fa ON fa.attrelid = k.confrelid\n"
    "        AND fa.attnum = k.confkey[keys.position]\n"
    "    WHERE k.contype = 'f' AND n.nspname = $1 AND c.relname = $2\n"
    "    AND NOT EXISTS (SELECT 1 FROM pg_constraint p\n"
    "        WHERE p.oid = k.conparentid AND p.conrelid = k.conrelid)\n"
    "    ORDER BY k.conname, keys.position";

// The one-letter text of a "char" catalogue column.
std::expected<std::string_view, Error> code(const QueryCell& cell) {
  // A cell of any other kind is refused; callers then compare the text against their own letters.
  if (cell.kind() != QueryCell::Kind::Text) return std::unexpected(unexpected_value());
  return cell.as_text();
}

// All five cells are converted before any is checked, and the checks run in cell order, so the
// error returned belongs to the lowest failing cell. The statement reports NOT NULL, which is
// stored inverted as nullable. The fifth cell is the column's 1-based place in the primary key, or
// NULL when it is no key member: for PRIMARY KEY (y, x), y gets 1 and x gets 2.
std::expected<Column, Error> column(std::span<const QueryCell> row) {
  auto cells = schema::cells(row, 5);
  if (!cells) return std::unexpected(std::move(cells.error()));
  auto name = text((*cells)[0]);
  auto type = text((*cells)[1]);
  auto not_null = postgres_flag((*cells)[2]);
  auto default_value = optional_text((*cells)[3]);
  auto key = optional_integer((*cells)[4]);
  if (!name) return std::unexpected(std::move(name.error()));
  if (!type) return std::unexpected(std::move(type.error()));
  if (!not_null) return std::unexpected(std::move(not_null.error()));
  if (!default_value) return std::unexpected(std::move(default_value.error()));
  if (!key) return std::unexpected(std::move(key.error()));
  return Column{std::move(*name), std::move(*type), !*not_null, std::move(*default_value), *key};
}

// A row whose name differs from the last entry's starts a new Index, and only that first row's
// unique and primary flags are read. This relies on kIndexes ordering by index name. An empty
// result gives an empty vector.
std::expected<std::vector<Index>, Error> indexes(const QueryRows& rows) {
  std::vector<Index> out;
  for (std::span<const QueryCell> row : rows) {
    auto cells = schema::cells(row, 4);
    if (!cells) return std::unexpected(std::move(cells.error()));
    auto name = text((*cells)[0]);
    if (!name) return std::unexpected(std::move(name.error()));
    if (out.empty() || out.back().name != *name) {
      auto unique = postgres_flag((*cells)[1]);
      if (!unique) return std::unexpected(std::move(unique.error()));
      auto primary = postgres_flag((*cells)[2]);
      if (!primary) return std::unexpected(std::move(primary.error()));
      out.push_back(Index{std::move(*name), *unique, *primary, {}});
    }
    // Every row, the first one included, appends its key text, so the columns follow keys.position
    // order.
    auto key = text((*cells)[3]);
    if (!key) return std::unexpected(std::move(key.error()));
    out.back().columns.emplace_back(std::move(*key));
  }
  return out;
}

// Folds rows the same way as indexes, keyed by constraint name. The first row of a name supplies
// the referenced schema, the referenced table and both actions. Each row then adds one referencing
// column and the referenced column at the same position, which keeps the two lists paired and
// equal in length. Cell 5 holds confdeltype and cell 6 holds confupdtype, so on_delete is read
// before on_update.
std::expected<std::vector<ForeignKey>, Error> foreign_keys(const QueryRows& rows) {
  std::vector<ForeignKey> out;
  for (std::span<const QueryCell> row : rows) {
    auto cells = schema::cells(row, 7);
    if (!cells) return std::unexpected(std::move(cells.error()));
    auto name = text((*cells)[0]);
    if (!name) return std::unexpected(std::move(name.error()));
    if (out.empty() || out.back().name != *name) {
      auto schema = text((*cells)[2]);
      if (!schema) return std::unexpected(std::move(schema.error()));
      auto table = text((*cells)[3]);
      if (!table) return std::unexpected(std::move(table.error()));
      auto on_delete = postgres_action((*cells)[5]);
      if (!on_delete) return std::unexpected(std::move(on_delete.error()));
      auto on_update = postgres_action((*cells)[6]);
      if (!on_update) return std::unexpected(std::move(on_update.error()));
      ForeignKey key;
      key.name = std::move(*name);
      key.referenced_table = TableName{std::move(*schema), std::move(*table)};
      key.on_update = *on_update;
      key.on_delete = *on_delete;
      out.push_back(std::move(key));
    }
    auto from = text((*cells)[1]);
    if (!from) return std::unexpected(std::move(from.error()));
    auto to = text((*cells)[4]);
    if (!to) return std::unexpected(std::move(to.error()));
    out.back().columns.push_back(std::move(*from));
    out.back().referenced_columns.emplace_back(std::move(*to));
  }
  return out;
}

}  // namespace

std::expected<QueryResult, Error> run_postgres(std::string_view url, std::string_view sql,
                                               const QueryParameters& parameters,
                                               QueryTimeout timeout,
                                               const postgres::TlsSettings& trust) {
  return query::postgres(url, sql, parameters, timeout, Allowed::All, QueryCancel(), trust);
}

std::expected<bool, Error> postgres_flag(const QueryCell& cell) {
  if (cell.kind() == QueryCell::Kind::Boolean) return cell.as_boolean();
  if (cell.kind() == QueryCell::Kind::Text) {
    if (cell.as_text() == "t") return true;
    if (cell.as_text() == "f") return false;
  }
  return std::unexpected(unexpected_value());
}

// A partitioned table and its partitions are both reported as Table. Any other relkind, such as i
// for an index, gives unexpected_value.
std::expected<TableKind, Error> postgres_kind(const QueryCell& cell) {
  auto c = code(cell);
  if (!c) return std::unexpected(std::move(c.error()));
  if (*c == "r" || *c == "p") return TableKind::Table;
  if (*c == "v") return TableKind::View;
  if (*c == "m") return TableKind::MaterializedView;
  return std::unexpected(unexpected_value());
}

// The letters are those of confupdtype and confdeltype: a no action, r restrict, c cascade, n set
// null, d set default.
std::expected<ReferentialAction, Error> postgres_action(const QueryCell& cell) {
  auto c = code(cell);
  if (!c) return std::unexpected(std::move(c.error()));
  if (*c == "a") return ReferentialAction::NoAction;
  if (*c == "r") return ReferentialAction::Restrict;
  if (*c == "c") return ReferentialAction::Cascade;
  if (*c == "n") return ReferentialAction::SetNull;
  if (*c == "d") return ReferentialAction::SetDefault;
  return std::unexpected(unexpected_value());
}

// Rows keep the order of kTables. One row of the wrong width or with an unreadable cell fails the
// whole listing; no row is skipped.
std::expected<std::vector<TableRef>, Error> postgres_tables(std::string_view url,
                                                            QueryTimeout timeout,
                                                            const postgres::TlsSettings& trust) {
  auto result = run_postgres(url, kTables, QueryParameters(), timeout, trust);
  if (!result) return std::unexpected(std::move(result.error()));
  std::vector<TableRef> tables;
  for (std::span<const QueryCell> row : result->rows) {
    auto cells = schema::cells(row, 3);
    if (!cells) return std::unexpected(std::move(cells.error()));
    auto schema = text((*cells)[0]);
    if (!schema) return std::unexpected(std::move(schema.error()));
    auto name = text((*cells)[1]);
    if (!name) return std::unexpected(std::move(name.error()));
    auto kind = postgres_kind((*cells)[2]);
    if (!kind) return std::unexpected(std::move(kind.error()));
    tables.push_back(TableRef{TableName{std::move(*schema), std::move(*name)}, *kind});
  }
  return tables;
}

std::expected<TableSchema, Error> postgres_table(std::string_view url, std::string_view schema,
                                                 std::string_view name, QueryTimeout timeout,
                                                 const postgres::TlsSettings& trust) {
  // The same (schema, name) pair is bound as text to all four statements.
  const auto parameters = QueryParameters::text({schema, name});
  // The kind is read first, so a missing relation returns not_found before the other three
  // statements run. pg_class allows one relation per name within a schema, so only the first row
  // is read.
  auto kind_rows = run_postgres(url, kKind, parameters, timeout, trust);
  if (!kind_rows) return std::unexpected(std::move(kind_rows.error()));
  if (kind_rows->rows.empty()) return std::unexpected(not_found());
  auto kind_cells = schema::cells(kind_rows->rows[0], 1);
  if (!kind_cells) return std::unexpected(std::move(kind_cells.error()));
  auto kind = postgres_kind((*kind_cells)[0]);
  if (!kind) return std::unexpected(std::move(kind.error()));

  // These three statements run in turn, and the first failure returns before any row is parsed.
  auto column_rows = run_postgres(url, kColumns, parameters, timeout, trust);
  if (!column_rows) return std::unexpected(std::move(column_rows.error()));
  auto index_rows = run_postgres(url, kIndexes, parameters, timeout, trust);
  if (!index_rows) return std::unexpected(std::move(index_rows.error()));
  auto key_rows = run_postgres(url, kForeignKeys, parameters, timeout, trust);
  if (!key_rows) return std::unexpected(std::move(key_rows.error()));

  TableSchema table;
  // The name is rebuilt from the caller's arguments rather than from the catalogue; kKind matched
  // them exactly, so the text is the same.
  table.table = TableRef{TableName{escape::text(schema), escape::text(name)}, *kind};
  for (std::span<const QueryCell> row : column_rows->rows) {
    auto c = column(row);
    if (!c) return std::unexpected(std::move(c.error()));
    table.columns.push_back(std::move(*c));
  }
  auto found_indexes = indexes(index_rows->rows);
  if (!found_indexes) return std::unexpected(std::move(found_indexes.error()));
  table.indexes = std::move(*found_indexes);
  auto found_keys = foreign_keys(key_rows->rows);
  if (!found_keys) return std::unexpected(std::move(found_keys.error()));
  table.foreign_keys = std::move(*found_keys);
  return table;
}

}  // namespace tarvex::schema
