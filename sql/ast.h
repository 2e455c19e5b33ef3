// The syntax tree of the SQL front end for the SQLite and PostgreSQL dialects.
// Every node lives in the Arena of the Tree that holds it, and every text
// view points into that arena (the statement text is copied there), so a
// tree is one self-contained value. Nodes are immutable once parsed; a tree
// may be read from several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "sql/arena.h"
#include "sql/token.h"

namespace tarvex::sql {

template <class T>
using List = std::span<const T>;

// Byte offsets [begin, end) into the statement text.
struct Span {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
};

struct Expr;
struct Query;
struct Statement;
struct TableFactor;
struct TypeName;
struct WindowSpec;

// One identifier as written: its value without quotes, its quote style, and
// the keyword an unquoted identifier is (Keyword::None otherwise).
struct Ident {
  std::string_view value;
  QuoteStyle quote = QuoteStyle::None;
  Keyword keyword = Keyword::None;
  Span span;
};

// A possibly qualified name: schema.table, db.schema.table, function names.
struct ObjectName {
  List<Ident> parts;
  Span span;
};

// ---------------------------------------------------------------- expressions

enum class ExprKind : std::uint8_t {
  Literal,      // Literal
  Placeholder,  // Placeholder
  Column,       // ColumnRef: a, t.a, s.t.a, t.* (in expressions)
  Wildcard,     // a bare * (function argument)
  Unary,        // Unary
  Binary,       // Binary
  Function,     // Function
  Cast,         // Cast
  TypedString,  // TypedString: DATE '2020-01-01', INTERVAL '1' DAY
  Case,         // Case
  Subquery,     // QueryExpr: (SELECT ...)
  Exists,       // QueryExpr: EXISTS (SELECT ...)
  ArrayQuery,   // QueryExpr: ARRAY(SELECT ...)
  InList,       // InList
  InQuery,      // InQuery
  InTable,      // InTable (SQLite: x IN t, x IN f(1))
  Between,      // Between
  Like,         // Like: LIKE, ILIKE, GLOB, MATCH, REGEXP, SIMILAR TO
  Is,           // Is: IS [NOT] NULL / TRUE / FALSE / UNKNOWN / DISTINCT FROM ...
  Collate,      // Collate
  AtTimeZone,   // Binary with op "AT TIME ZONE", or "AT LOCAL" without a right operand
  Array,        // ExprList: ARRAY[...] and nested [...]
  Row,          // ExprList: ROW(a, b) and (a, b)
  Nested,       // Nested: (expr)
  Subscript,    // Subscript: a[1], a[1:2]
  Field,        // Field: (expr).name, (expr).*
  Quantified,   // Quantified: x = ANY (...), x < ALL (SELECT ...)
  GroupingSet,  // ExprList: ROLLUP (...), CUBE (...), GROUPING SETS (...), ()
  Raise,        // Raise (SQLite)
  Default,      // DEFAULT
};

struct Expr {
  ExprKind kind;
  Span span;

  template <class T>
  const T& as() const {
    return static_cast<const T&>(*this);
  }
};

enum class LiteralKind : std::uint8_t {
  Integer,  // digits only (also 0x.. on SQLite)
  Number,   // with a fraction or an exponent
  String,
  Blob,       // X'..'
  BitString,  // B'..'
  Null,
  True,
  False,
  Keyword,  // CURRENT_DATE, CURRENT_TIMESTAMP(3), current_user, ...
};

struct Literal : Expr {
  LiteralKind literal;
  QuoteStyle quote = QuoteStyle::None;
  Keyword keyword = Keyword::None;  // LiteralKind::Keyword
  std::string_view text;            // as written
  std::string_view value;           // strings without quotes, escapes resolved
  const Expr* precision = nullptr;  // CURRENT_TIME(3)
};

struct Placeholder : Expr {
  std::string_view text;
};

struct ColumnRef : Expr {
  List<Ident> parts;
  bool star = false;  // the last part is .*
};

struct Unary : Expr {
  std::string_view op;  // "-", "+", "~", "NOT", or any PostgreSQL prefix operator
  const Expr* operand;
};

enum class BinaryOp : std::uint8_t {
  Or,
  And,
  Compare,     // = == <> != < <= > >=
  Arithmetic,  // + - * / % ^
  Bitwise,     // & | << >> #
  Concat,      // ||
  Json,        // -> ->> #> #>> @> <@ ? ?| ?&
  Other,       // any other PostgreSQL operator, OPERATOR(...) included
  AtTimeZone,
};

struct Binary : Expr {
  BinaryOp op_kind;
  std::string_view op;           // as written (OPERATOR(pg_catalog.+) whole)
  bool operator_syntax = false;  // written OPERATOR(...)
  const Expr* left;
  const Expr* right;
};

struct OrderItem {
  const Expr* expr = nullptr;
  enum class Direction : std::uint8_t { None, Asc, Desc, Using } direction = Direction::None;
  std::string_view using_op;  // the operator after USING
  enum class Nulls : std::uint8_t { None, First, Last } nulls = Nulls::None;
  Span span;
};

struct FunctionArg {
  const Ident* name = nullptr;  // named argument: name => value, name := value
  const Expr* value = nullptr;
  bool variadic = false;
};

// What a function call's parentheses hold.
enum class CallForm : std::uint8_t {
  Plain,     // f(args...)
  Subquery,  // f(SELECT ...): value is a Subquery expression
  Special,   // keyword forms: EXTRACT(x FROM y), TRIM(BOTH x FROM y), ...
};

struct Function : Expr {
  ObjectName name;
  CallForm form = CallForm::Plain;
  List<FunctionArg> args;
  bool distinct = false;
  bool all = false;
  List<OrderItem> order_by;      // f(x ORDER BY y)
  List<OrderItem> within_group;  // WITHIN GROUP (ORDER BY ...)
  const Expr* filter = nullptr;  // FILTER (WHERE ...)
  const WindowSpec* over = nullptr;
  Span args_span;  // the parentheses and what they hold
};

struct TypeName {
  ObjectName name;              // the words of the type (DOUBLE PRECISION has two parts)
  List<const Expr*> modifiers;  // (10, 2)
  std::uint32_t array_dimensions = 0;
  bool setof = false;
  Span span;
};

struct Cast : Expr {
  // CAST(x AS t), x::t, or PostgreSQL's TREAT(x AS t) (which calls the
  // function named after the type).
  enum class Form : std::uint8_t { Cast, DoubleColon, Treat } form;
  const Expr* operand;
  const TypeName* type;
};

struct TypedString : Expr {
  const TypeName* type;  // DATE, INTERVAL, varchar(3), ...
  const Literal* value;
  Span qualifier;  // INTERVAL '1' DAY TO SECOND: the trailing fields
};

struct When {
  const Expr* condition;
  const Expr* result;
};

struct Case : Expr {
  const Expr* operand = nullptr;
  List<When> whens;
  const Expr* otherwise = nullptr;
};

struct QueryExpr : Expr {
  const Query* query;
};

struct InList : Expr {
  const Expr* left;
  List<const Expr*> list;
  bool negated = false;
};

struct InQuery : Expr {
  const Expr* left;
  const Query* query;
  bool negated = false;
};

struct InTable : Expr {
  const Expr* left;
  ObjectName table;
  bool has_args = false;
  List<const Expr*> args;
  bool negated = false;
};

struct Between : Expr {
  const Expr* expr;
  const Expr* low;
  const Expr* high;
  bool negated = false;
  bool symmetric = false;
};

enum class LikeOp : std::uint8_t { Like, Ilike, Glob, Match, Regexp, SimilarTo };

struct Like : Expr {
  LikeOp op;
  const Expr* expr;
  const Expr* pattern;
  const Expr* escape = nullptr;
  bool negated = false;
};

enum class IsTest : std::uint8_t {
  Null,
  True,
  False,
  Unknown,
  DistinctFrom,  // IS [NOT] DISTINCT FROM other
  Other,         // SQLite: IS [NOT] other
  Normalized,    // IS [NOT] [form] NORMALIZED
  Document,      // IS [NOT] DOCUMENT
  Json,          // IS [NOT] JSON [VALUE | ARRAY | OBJECT | SCALAR] [WITH | WITHOUT UNIQUE [KEYS]]
};

struct Is : Expr {
  IsTest test;
  const Expr* expr;
  const Expr* other = nullptr;
  bool negated = false;
};

struct Collate : Expr {
  const Expr* expr;
  ObjectName collation;
};

struct ExprList : Expr {
  List<const Expr*> items;
  bool keyword = false;  // ROW(...) / ARRAY[...] written with the keyword
  enum class Grouping : std::uint8_t { None, Rollup, Cube, Sets, Empty } grouping = Grouping::None;
};

struct Nested : Expr {
  const Expr* expr;
};

struct Subscript : Expr {
  const Expr* expr;
  const Expr* lower = nullptr;
  const Expr* upper = nullptr;
  bool slice = false;
};

struct Field : Expr {
  const Expr* expr;
  Ident name;
  bool star = false;
};

struct Quantified : Expr {
  const Expr* left;
  std::string_view op;
  enum class Quantifier : std::uint8_t { Any, Some, All } quantifier;
  const Expr* right = nullptr;   // array expression
  const Query* query = nullptr;  // or a subquery
};

struct Raise : Expr {
  Keyword action;  // Ignore, Rollback, Abort, Fail
  const Expr* message = nullptr;
};

// ---------------------------------------------------------------- windows

struct FrameBound {
  enum class Kind : std::uint8_t {
    UnboundedPreceding,
    Preceding,
    CurrentRow,
    Following,
    UnboundedFollowing
  } kind = Kind::CurrentRow;
  const Expr* offset = nullptr;
};

struct WindowFrame {
  enum class Units : std::uint8_t { Rows, Range, Groups } units;
  FrameBound start;
  bool has_end = false;
  FrameBound end;
  enum class Exclude : std::uint8_t {
    None,
    CurrentRow,
    Group,
    Ties,
    NoOthers
  } exclude = Exclude::None;
};

struct WindowSpec {
  const Ident* name = nullptr;  // OVER w (no parentheses)
  const Ident* base = nullptr;  // OVER (w ORDER BY ...)
  List<const Expr*> partition_by;
  List<OrderItem> order_by;
  const WindowFrame* frame = nullptr;
  Span span;
};

struct NamedWindow {
  Ident name;
  const WindowSpec* spec;
};

// ---------------------------------------------------------------- FROM

// A column definition of a table function's alias: AS f(a int, b text).
struct ColumnDef {
  Ident name;
  const TypeName* type;
};

struct Alias {
  Ident name;
  bool as_keyword = false;
  List<Ident> columns;
  List<ColumnDef> column_defs;
  Span span;
};

enum class TableFactorKind : std::uint8_t {
  Table,       // NamedTable: a named table or view, or one called with arguments
  Derived,     // DerivedTable: (SELECT ...)
  NestedJoin,  // NestedJoin: (a JOIN b)
  Function,    // TableFunction: ROWS FROM (...), special call forms, XMLTABLE
};

struct TableFactor {
  TableFactorKind kind;
  Span span;
  const Alias* alias = nullptr;
  bool lateral = false;

  template <class T>
  const T& as() const {
    return static_cast<const T&>(*this);
  }
};

struct TableSample {
  ObjectName method;
  List<const Expr*> args;
  const Expr* repeatable = nullptr;
  Span span;
};

struct NamedTable : TableFactor {
  ObjectName name;
  bool has_args = false;  // name(args): a table-valued function
  List<FunctionArg> args;
  bool only = false;         // ONLY t
  bool descendants = false;  // t *
  bool with_ordinality = false;
  const TableSample* sample = nullptr;
  // SQLite: INDEXED BY name / NOT INDEXED.
  const Ident* indexed_by = nullptr;
  bool not_indexed = false;
};

struct DerivedTable : TableFactor {
  const Query* query;
};

struct TableWithJoins;

struct NestedJoin : TableFactor {
  const TableWithJoins* join;
  bool parenthesized = true;  // false: a right-nested join written without parentheses
};

struct TableFunction : TableFactor {
  List<const Expr*> functions;  // one call, or the calls of ROWS FROM (...)
  bool rows_from = false;
  bool with_ordinality = false;
};

enum class JoinKind : std::uint8_t { Inner, Left, Right, Full, Cross, Comma };

struct Join {
  JoinKind kind = JoinKind::Inner;
  bool natural = false;
  bool outer = false;  // LEFT OUTER ...
  bool explicit_inner = false;
  const TableFactor* right = nullptr;
  const Expr* on = nullptr;
  bool has_using = false;
  List<Ident> using_columns;
  const Ident* using_alias = nullptr;  // USING (a) AS j
  Span span;
};

struct TableWithJoins {
  const TableFactor* relation;
  List<Join> joins;
  Span span;
};

// ---------------------------------------------------------------- queries

struct SelectItem {
  enum class Kind : std::uint8_t { Expr, Wildcard, QualifiedWildcard } kind = Kind::Expr;
  bool as_keyword = false;                // the alias follows AS
  const Expr* expr = nullptr;             // Kind::Expr
  const ObjectName* qualifier = nullptr;  // Kind::QualifiedWildcard: t.* has qualifier t
  const Ident* alias = nullptr;
  Span span;
};

struct Into {
  ObjectName name;
  bool temporary = false;
  bool unlogged = false;
  bool table_keyword = false;
  Span span;
};

struct GroupBy {
  enum class Quantifier : std::uint8_t { None, All, Distinct } quantifier = Quantifier::None;
  List<const Expr*> items;
  Span span;
};

enum class SetExprKind : std::uint8_t { Select, Values, Table, SetOperation, Parenthesized };

struct SetExpr {
  SetExprKind kind;
  Span span;

  template <class T>
  const T& as() const {
    return static_cast<const T&>(*this);
  }
};

// The clauses of a SELECT that most SELECTs go without; a large statement is
// mostly small SELECTs, whose nodes then hold none of them.
struct SelectClauses {
  List<const Expr*> distinct_on;
  const Into* into = nullptr;
  const GroupBy* group_by = nullptr;
  const Expr* having = nullptr;
  List<NamedWindow> windows;
};

struct Select : SetExpr {
  enum class Distinct : std::uint8_t { None, All, Distinct, DistinctOn } distinct = Distinct::None;
  bool has_from = false;
  List<SelectItem> items;
  List<TableWithJoins> from;
  const Expr* where = nullptr;
  const SelectClauses* clauses = nullptr;  // absent when it has none of them

  List<const Expr*> distinct_on() const {
    return clauses ? clauses->distinct_on : List<const Expr*>{};
  }
  const Into* into() const { return clauses ? clauses->into : nullptr; }
  const GroupBy* group_by() const { return clauses ? clauses->group_by : nullptr; }
  const Expr* having() const { return clauses ? clauses->having : nullptr; }
  List<NamedWindow> windows() const { return clauses ? clauses->windows : List<NamedWindow>{}; }
};

struct Values : SetExpr {
  List<List<const Expr*>> rows;
};

// PostgreSQL: TABLE name
struct TableQuery : SetExpr {
  ObjectName name;
  bool only = false;
  bool descendants = false;
};

enum class SetOp : std::uint8_t { Union, Intersect, Except };

struct SetOperation : SetExpr {
  SetOp op;
  enum class Quantifier : std::uint8_t { None, All, Distinct } quantifier = Quantifier::None;
  const SetExpr* left;
  const SetExpr* right;
};

struct ParenthesizedQuery : SetExpr {
  const Query* query;
};

struct Cte {
  Ident name;
  List<Ident> columns;
  enum class Materialized : std::uint8_t {
    Default,
    Materialized,
    NotMaterialized
  } materialized = Materialized::Default;
  const Query* query = nullptr;          // a query body
  const Statement* statement = nullptr;  // or a data-modifying statement (PostgreSQL)
  Span search_cycle;                     // SEARCH / CYCLE clauses, when present
  Span span;
};

struct With {
  bool recursive = false;
  List<const Cte*> ctes;
  Span span;
};

struct Limit {
  const Expr* limit = nullptr;  // absent: no LIMIT (an OFFSET alone) or LIMIT ALL
  bool limit_all = false;
  const Expr* offset = nullptr;
  bool comma_form = false;    // SQLite: LIMIT offset, count
  bool offset_first = false;  // OFFSET ... LIMIT ...
  List<const Expr*> by;       // LIMIT ... BY list; no supported dialect has it
  Span span;
};

struct Fetch {
  bool next = false;  // NEXT instead of FIRST
  const Expr* quantity = nullptr;
  bool with_ties = false;
  Span span;
};

struct LockClause {
  enum class Strength : std::uint8_t { Update, NoKeyUpdate, Share, KeyShare } strength;
  List<ObjectName> of;
  enum class Wait : std::uint8_t { Default, Nowait, SkipLocked } wait = Wait::Default;
  Span span;
};

// The clauses of a query after its body, which the subqueries and common
// table expressions a large statement is made of mostly go without.
struct QueryClauses {
  List<OrderItem> order_by;
  Span order_by_span;  // from ORDER to the last item
  const Limit* limit = nullptr;
  const Fetch* fetch = nullptr;
  List<LockClause> locks;
};

struct Query {
  const With* with = nullptr;
  const SetExpr* body = nullptr;
  const QueryClauses* clauses = nullptr;  // absent when it has none of them
  Span span;

  List<OrderItem> order_by() const { return clauses ? clauses->order_by : List<OrderItem>{}; }
  Span order_by_span() const { return clauses ? clauses->order_by_span : Span{}; }
  const Limit* limit() const { return clauses ? clauses->limit : nullptr; }
  const Fetch* fetch() const { return clauses ? clauses->fetch : nullptr; }
  List<LockClause> locks() const { return clauses ? clauses->locks : List<LockClause>{}; }
};

// ---------------------------------------------------------------- statements

enum class StatementKind : std::uint8_t { Query, Explain, Show, Pragma, Other };

struct Statement {
  StatementKind kind;
  Span span;

  template <class T>
  const T& as() const {
    return static_cast<const T&>(*this);
  }
};

struct QueryStatement : Statement {
  const Query* query;
};

struct ExplainOption {
  Ident name;
  Span value;  // the option's value as written, when it has one
};

struct Explain : Statement {
  bool analyze = false;
  bool verbose = false;
  bool query_plan = false;   // SQLite: EXPLAIN QUERY PLAN
  bool has_options = false;  // PostgreSQL: EXPLAIN (options)
  List<ExplainOption> options;
  const Statement* target;
};

struct Show : Statement {
  // The setting: a possibly dotted name, or the words of a multi-word form
  // (TIME ZONE, TRANSACTION ISOLATION LEVEL, SESSION AUTHORIZATION).
  ObjectName name;
  bool words = false;
};

struct Pragma : Statement {
  ObjectName name;
  const Expr* value = nullptr;
  bool call_form = false;  // PRAGMA name(value)
};

// Any other statement, parsed opaquely up to its end.
struct OtherStatement : Statement {
  Keyword verb;                // the leading keyword (INSERT, CREATE, ...)
  const With* with = nullptr;  // WITH ... INSERT/UPDATE/DELETE
};

// ---------------------------------------------------------------- tree

// What a tree may hold among the nodes that are rare but must be looked for:
// the parser notes each as it makes one, so that a reader looking for them
// skips the walk of a large tree that has none. A feature not noted is surely
// absent; a noted one is usually there, or was made by a production the
// parser tried and gave up.
enum class Feature : std::uint8_t {
  With = 1,        // a WITH clause
  Statement = 2,   // a statement that is not a query or SHOW (EXPLAIN, PRAGMA, any other)
  Lock = 4,        // FOR UPDATE / SHARE ...
  Into = 8,        // SELECT ... INTO
  TableCall = 16,  // a table-valued function in FROM
};

// A parsed text: its statements in order, with everything they point to.
class Tree {
 public:
  Tree() : arena_(std::make_unique<Arena>()) {}

  std::string_view text() const { return text_; }
  List<const Statement*> statements() const { return statements_; }
  // The memory the tree holds.
  std::size_t bytes() const { return arena_->reserved(); }
  bool may_have(Feature f) const { return (features_ & static_cast<std::uint8_t>(f)) != 0; }

  // For the parser.
  Arena& arena() { return *arena_; }
  void set_text(std::string_view text) { text_ = text; }
  void set_statements(List<const Statement*> statements) { statements_ = statements; }
  void note(Feature f) { features_ |= static_cast<std::uint8_t>(f); }

 private:
  std::unique_ptr<Arena> arena_;
  std::string_view text_;
  List<const Statement*> statements_;
  std::uint8_t features_ = 0;
};

}  // namespace tarvex::sql
