// The wire types of events, effects, operations and answers, and the small
// records they share with the view model: plain values with value equality.
// Field and case order here is the order on the wire (see wire/schema.h).
// Like any value: safe to hand between threads, not to change from two.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "wire/shared_table.h"
#include "wire/table.h"

namespace tarvex::wire {

// An enumeration with payloads is a struct with one nested struct per case
// and `using Value = std::variant<...>` of them, in case-index order. This
// gives it the value, implicit construction from any case, the case index,
// case tests and equality.
template <class Case, class Value>
concept CaseOf = requires(Value& v) {
  // A case qualifies only if the variant can emplace a default-constructed alternative of exactly
  // that type once cv and reference are stripped. The enumeration type itself is never an
  // alternative, so this keeps the implicit constructor below from outbidding the copy constructor
  // for a non-const lvalue. It also means a case must be default-constructible.
  v.template emplace<std::remove_cvref_t<Case>>();
};

// Defaulting `Type()` value-initialises `value` to its first alternative, so a default `Event` is
// `Start` and a default `QueryRun` is `Never`. The defaulted `==` compares the variants: different
// case indices are unequal even when both cases are empty, and the same index compares the
// payloads. The macro ends without a semicolon; the one at the use site closes the `operator==`
// declaration.
#define TARVEX_WIRE_ENUM_BODY(Type)                                                 \
  Value value;                                                                      \
  Type() = default;                                                                 \
  /* Implicit: a case is a value of its enumeration. */                             \
  template <CaseOf<Value> Case>                                                     \
  Type(Case&& c) : value(std::forward<Case>(c)) {}                                  \
  std::uint32_t index() const { return static_cast<std::uint32_t>(value.index()); } \
  template <class Case>                                                             \
  bool is() const {                                                                 \
    return std::holds_alternative<Case>(value);                                     \
  }                                                                                 \
  template <class Case>                                                             \
  const Case* get_if() const {                                                      \
    return std::get_if<Case>(&value);                                               \
  }                                                                                 \
  bool operator==(const Type&) const = default

// Enumerations without payloads.
enum class Dialect : std::uint32_t { Sqlite, Postgres };
// A fixed `uint32_t` underlying type keeps each enumerator's value equal to its position:
// `Ascending` is 0 and `Descending` is 1.
enum class SortDirection : std::uint32_t { Ascending, Descending };
enum class UpdaterStart : std::uint32_t { Started, Missing };

// An absent schema and an empty schema are different values under `==`.
struct DatabaseTable {
  std::optional<std::string> schema = std::nullopt;  // absent for SQLite tables
  std::string name;
  bool operator==(const DatabaseTable&) const = default;
};

struct ColumnSort {
  // Index into the result's columns: 0 is the first column.
  std::uint32_t column = 0;  // result column, from 0
  SortDirection direction = SortDirection::Ascending;
  bool operator==(const ColumnSort&) const = default;
};

struct ColumnWidth {
  std::uint32_t column = 0;  // result column, from 0
  std::uint32_t width = 0;   // whole points
  bool operator==(const ColumnWidth&) const = default;
};

// Both fields default to zero, so `Page{}` is a zero limit at offset zero rather than "no paging";
// absence of paging is expressed by leaving `QueryShape::page` empty instead.
struct Page {
  std::uint64_t limit = 0;
  std::uint64_t offset = 0;
  bool operator==(const Page&) const = default;
};

// A default shape is not editable and has neither a sort nor a page. The defaulted `==` compares
// all three fields, including whether each optional is present.
struct QueryShape {
  bool editable = false;
  std::optional<ColumnSort> sort = std::nullopt;
  std::optional<Page> page = std::nullopt;
  bool operator==(const QueryShape&) const = default;
};

// A span in the SQL text given as a start and a length, not as two ends; its end is `start +
// length`.
struct SqlRange {
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  bool operator==(const SqlRange&) const = default;
};

// `title` and `error` are always present, though possibly empty, while `hint` and `range` may be
// absent.
struct QueryFailure {
  std::string title;
  std::optional<std::string> hint = std::nullopt;
  std::string error;
  std::optional<SqlRange> range = std::nullopt;
  bool operator==(const QueryFailure&) const = default;
};

// The case indices follow the variant order: `SortBy` 0, `Unsorted` 1, `NextPage` 2,
// `PreviousPage` 3. The three empty cases carry nothing but that index.
struct QueryEdit {
  struct SortBy {
    ColumnSort sort;
    bool operator==(const SortBy&) const = default;
  };
  struct Unsorted {
    bool operator==(const Unsorted&) const = default;
  };
  struct NextPage {
    bool operator==(const NextPage&) const = default;
  };
  struct PreviousPage {
    bool operator==(const PreviousPage&) const = default;
  };
  using Value = std::variant<SortBy, Unsorted, NextPage, PreviousPage>;
  // Supplies `value`, the implicit construction from any of the four cases, and the index, test
  // and equality members.
  TARVEX_WIRE_ENUM_BODY(QueryEdit);
};

// Answers.

struct TablesOutput {
  // `Loaded` is index 0 and `Failed` is index 1. An empty `tables` list is still `Loaded`, not a
  // failure.
  struct Loaded {
    std::vector<DatabaseTable> tables;  // tables and views
    bool operator==(const Loaded&) const = default;
  };
  struct Failed {
    std::string error;  // the failure's description
    bool operator==(const Failed&) const = default;
  };
  using Value = std::variant<Loaded, Failed>;
  TARVEX_WIRE_ENUM_BODY(TablesOutput);
};

struct QueryOutput {
  struct Ran {
    // The result table travels inside the `Ran` case; a failed run carries a `QueryFailure`
    // instead.
    SharedTable table;
    bool operator==(const Ran&) const = default;
  };
  struct Failed {
    QueryFailure failure;
    bool operator==(const Failed&) const = default;
  };
  using Value = std::variant<Ran, Failed>;
  TARVEX_WIRE_ENUM_BODY(QueryOutput);
};

// Only `Failed` carries data; `Cancelled` is told apart from it by its case index alone.
struct CancelOutput {
  struct Cancelled {
    bool operator==(const Cancelled&) const = default;
  };
  struct Failed {
    std::string error;
    bool operator==(const Failed&) const = default;
  };
  using Value = std::variant<Cancelled, Failed>;
  TARVEX_WIRE_ENUM_BODY(CancelOutput);
};

// Five outcomes in index order 0 to 4; only `Failed` carries text.
struct CliLink {
  struct Linked {
    bool operator==(const Linked&) const = default;
  };
  struct NotBundled {
    bool operator==(const NotBundled&) const = default;
  };
  struct NotInApplications {
    bool operator==(const NotInApplications&) const = default;
  };
  struct Declined {
    bool operator==(const Declined&) const = default;
  };
  struct Failed {
    std::string error;
    bool operator==(const Failed&) const = default;
  };
  using Value = std::variant<Linked, NotBundled, NotInApplications, Declined, Failed>;
  TARVEX_WIRE_ENUM_BODY(CliLink);
};

struct QueryAnswer {
  std::uint64_t run_id = 0;
  // Tells the two kinds of run apart when the answer comes back, since both arrive as the same
  // record.
  bool follow = false;  // true for a run of the open SQL, false for opening a table
  QueryOutput output;
  bool operator==(const QueryAnswer&) const = default;
};

// Operation records.

struct RenderOperation {
  bool operator==(const RenderOperation&) const = default;
};
struct TablesOperation {
  std::string database_id;
  bool operator==(const TablesOperation&) const = default;
};
struct QueryOperation {
  std::uint64_t run_id = 0;
  std::string database_id;
  Dialect dialect = Dialect::Sqlite;
  std::string sql;
  // A copy taken when the operation was built, so later table loads do not change a run already
  // under way.
  std::vector<DatabaseTable> tables;  // cached table list when the run started
  bool operator==(const QueryOperation&) const = default;
};
struct CancelOperation {
  std::uint64_t run_id = 0;
  bool operator==(const CancelOperation&) const = default;
};
struct StartUpdaterOperation {
  bool operator==(const StartUpdaterOperation&) const = default;
};
struct CheckForUpdatesOperation {
  bool operator==(const CheckForUpdatesOperation&) const = default;
};
struct LinkCliOperation {
  bool operator==(const LinkCliOperation&) const = default;
};

// The core's requests to the shell; `Render` and `CheckForUpdates` are
// notifications, the others are answered through the core's resolve call.
struct Effect {
  // Each case wraps its own operation record, so every case stays a distinct type even when empty.
  // That distinctness matters: `Effect::CheckForUpdates` and `Event::CheckForUpdates` are
  // different types, and `emplace`, `holds_alternative` and `get_if` require each alternative to
  // appear once. Index order runs from `Render` 0 to `LinkCli` 6.
  struct Render {
    RenderOperation operation;
    bool operator==(const Render&) const = default;
  };
  struct Tables {
    TablesOperation operation;
    bool operator==(const Tables&) const = default;
  };
  struct Query {
    QueryOperation operation;
    bool operator==(const Query&) const = default;
  };
  struct Cancel {
    CancelOperation operation;
    bool operator==(const Cancel&) const = default;
  };
  struct StartUpdater {
    StartUpdaterOperation operation;
    bool operator==(const StartUpdater&) const = default;
  };
  struct CheckForUpdates {
    CheckForUpdatesOperation operation;
    bool operator==(const CheckForUpdates&) const = default;
  };
  struct LinkCli {
    LinkCliOperation operation;
    bool operator==(const LinkCli&) const = default;
  };
  using Value = std::variant<Render, Tables, Query, Cancel, StartUpdater, CheckForUpdates, LinkCli>;
  TARVEX_WIRE_ENUM_BODY(Effect);
};

// `id` is chosen by the sender and passed back unchanged, which lets an answer be matched to the
// request that caused it.
struct Request {
  std::uint32_t id = 0;  // passed back with the answer
  Effect effect;
  bool operator==(const Request&) const = default;
};

// The request list is written as a bare list of `Request`.
using RequestList = std::vector<Request>;

// Twenty cases, indexed in the variant's order: `Start` is 0, `ResizeColumn` 16 and `CliLinked`
// 19. A default-constructed `Event` is therefore `Start`.
struct Event {
  struct Start {
    bool operator==(const Start&) const = default;
  };
  struct OpenUrl {
    std::string url;  // absolute text of an application link
    bool operator==(const OpenUrl&) const = default;
  };
  struct OpenDatabase {
    std::string database_id;
    bool operator==(const OpenDatabase&) const = default;
  };
  struct OpenTable {
    DatabaseTable table;
    bool operator==(const OpenTable&) const = default;
  };
  // Carries the database id together with the result, so a list that arrives late can still be
  // tied to the database it was loaded for.
  struct TablesLoaded {
    std::string database_id;
    TablesOutput output;
    bool operator==(const TablesLoaded&) const = default;
  };
  struct EditSql {
    std::string sql;
    bool operator==(const EditSql&) const = default;
  };
  struct EditQuery {
    QueryEdit edit;
    bool operator==(const EditQuery&) const = default;
  };
  struct RunQuery {
    bool operator==(const RunQuery&) const = default;
  };
  struct ReloadQuery {
    bool operator==(const ReloadQuery&) const = default;
  };
  // Wraps the whole answer, `run_id` and `follow` included, not just the output.
  struct QueryRan {
    QueryAnswer answer;
    bool operator==(const QueryRan&) const = default;
  };
  struct CancelQuery {
    bool operator==(const CancelQuery&) const = default;
  };
  struct CancelFinished {
    CancelOutput output;
    bool operator==(const CancelFinished&) const = default;
  };
  struct NewQuery {
    bool operator==(const NewQuery&) const = default;
  };
  struct FocusEditor {
    bool operator==(const FocusEditor&) const = default;
  };
  struct FocusSearch {
    bool operator==(const FocusSearch&) const = default;
  };
  struct ToggleEditor {
    bool operator==(const ToggleEditor&) const = default;
  };
  struct ResizeColumn {
    ColumnWidth column_width;
    bool operator==(const ResizeColumn&) const = default;
  };
  struct UpdaterStarted {
    // Left out, the field reads as `Started`, the enumerator whose value is 0.
    UpdaterStart start = UpdaterStart::Started;
    bool operator==(const UpdaterStarted&) const = default;
  };
  struct CheckForUpdates {
    bool operator==(const CheckForUpdates&) const = default;
  };
  struct CliLinked {
    CliLink link;
    bool operator==(const CliLinked&) const = default;
  };
  using Value = std::variant<Start, OpenUrl, OpenDatabase, OpenTable, TablesLoaded, EditSql,
                             EditQuery, RunQuery, ReloadQuery, QueryRan, CancelQuery,
                             CancelFinished, NewQuery, FocusEditor, FocusSearch, ToggleEditor,
                             ResizeColumn, UpdaterStarted, CheckForUpdates, CliLinked>;
  // Placed last so that `value` and the equality comparison cover every case declared above.
  TARVEX_WIRE_ENUM_BODY(Event);
};

}  // namespace tarvex::wire
