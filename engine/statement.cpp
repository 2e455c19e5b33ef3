#include "engine/statement.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/diagnosis.h"
#include "engine/query.h"
#include "engine/statement_internal.h"
#include "sql/ast.h"
#include "sql/parser.h"
#include "sql/tokenizer.h"
#include "sql/walk.h"
#include "util/ascii.h"

namespace tarvex::statement {
namespace {

constexpr std::string_view kPragma =
    "PRAGMA is not supported in a query; read the same information with its table-valued form, "
    "such as SELECT * FROM pragma_table_info('users')";
constexpr std::string_view kOneStatement = "Provide exactly one SQL statement, and no more";
constexpr std::string_view kReadOnly =
    "Only read-only statements are supported: SELECT, VALUES, WITH, EXPLAIN, or SHOW";
constexpr std::string_view kExplainAnalyze =
    "EXPLAIN ANALYZE runs the statement; use EXPLAIN on its own";
constexpr std::string_view kExplainOptions =
    "EXPLAIN with a parenthesized option list is not supported";
constexpr std::string_view kLocking = "Locking clauses such as FOR UPDATE are not supported";
constexpr std::string_view kInto = "SELECT ... INTO writes a new table and is not supported";
constexpr std::string_view kTableFunction =
    "This database's environment allows counting rows in tables, not in table functions";
constexpr std::string_view kCountOnly =
    "This database's environment allows counting rows, not reading them: select nothing but "
    "count(*)";
constexpr std::string_view kCountShape =
    "This database's environment allows a count, so GROUP BY, HAVING, and DISTINCT are not "
    "available";

// What the parser's failure says, as the diagnosis reads it.
ParserFailure failure_of(const sql::ParseError& e) {
  ParserFailure f;
  switch (e.kind) {
    case sql::ParseError::Kind::Tokenizer:
      f.kind = ParserFailure::Kind::Tokenizer;
      break;
    case sql::ParseError::Kind::Parser:
      f.kind = ParserFailure::Kind::Parser;
      if (!e.found.empty()) f.found = e.found;
      break;
    case sql::ParseError::Kind::RecursionLimit:
    case sql::ParseError::Kind::Interrupted:
      // Without a place; the sentence says what was too large.
      f.kind = ParserFailure::Kind::RecursionLimit;
      f.message = e.message();
      return f;
  }
  f.message = e.message();
  f.offset = e.begin;
  return f;
}

// True when the first token that is neither white space nor a comment is the
// unquoted keyword PRAGMA; reads no further than that token.
bool leads_with_pragma(std::string_view sql, sql::Dialect dialect) {
  sql::Tokenizer tokenizer(sql, dialect);
  sql::Token t;
  for (;;) {
    auto more = tokenizer.next(t);
    if (!more || !*more) return false;
    if (t.is_trivia()) continue;
    return t.kind == sql::TokenKind::Word && t.is(sql::Keyword::Pragma);
  }
}

// True when `body`, or a SELECT joined to it by set operations, has INTO.
bool has_into(const sql::SetExpr* body) {
  // Most bodies are a single SELECT: no list for those.
  if (body->kind != sql::SetExprKind::SetOperation)
    return body->kind == sql::SetExprKind::Select && body->as<sql::Select>().into();
  std::vector<const sql::SetExpr*> pending{body};
  while (!pending.empty()) {
    const sql::SetExpr* s = pending.back();
    pending.pop_back();
    if (s->kind == sql::SetExprKind::Select && s->as<sql::Select>().into()) return true;
    if (s->kind == sql::SetExprKind::SetOperation) {
      pending.push_back(s->as<sql::SetOperation>().left);
      pending.push_back(s->as<sql::SetOperation>().right);
    }
  }
  return false;
}

// The message of a refused SQLite statement whose common table expressions
// expand beyond the bound below.
constexpr std::string_view kExpandsTooFar =
    "The statement's common table expressions read each other too many times";

// SQLite expands every reference to a common table expression anew, inside
// the expression that refers to it, and does not look at its interrupt flag
// while it does: a chain of CTEs each reading the one before twice prepares
// in exponential time that no time limit or cancel can stop. And it recurses
// once per query the expansion nests, on the C stack, with no bound of its
// own: a chain of CTEs each reading the one before through a few derived
// tables nests tens of thousands of queries, which overflows the stack of
// the thread preparing it. So each WITH clause's expansion is counted and
// bounded, and so is how deep it nests queries. Names shadowed by an inner
// WITH count as references to the outer one, which only counts more.
inline constexpr std::uint64_t kMaxSqliteExpansion = 10000;
// Far below the depth at which SQLite overflows a thread's default 8 MiB
// stack (above 10,000 nested queries in a sanitizer build).
inline constexpr std::uint64_t kMaxSqliteExpandedNesting = 1000;

class CteExpansion final : public sql::Visitor {
 public:
  bool pre_visit_query(const sql::Query& q) override {
    if (q.with != nullptr && !q.with->ctes.empty()) withs_.push_back(&q);
    queries_.push_back(q.span);
    return true;
  }

  bool pre_visit_table_factor(const sql::TableFactor& f) override {
    if (f.kind == sql::TableFactorKind::Table) {
      const auto& t = f.as<sql::NamedTable>();
      if (t.name.parts.size() == 1)
        refs_.push_back({ascii::lower(t.name.parts[0].value), f.span.begin, 0});
    }
    return true;
  }

  // True when some WITH clause expands beyond the bounds.
  bool too_large() {
    std::sort(refs_.begin(), refs_.end(), [](const Ref& a, const Ref& b) { return a.at < b.at; });
    nest();
    for (const sql::Query* q : withs_) {
      const Expansion e = expansion(*q);
      if (e.count > kMaxSqliteExpansion || e.nesting > kMaxSqliteExpandedNesting) return true;
    }
    return false;
  }

 private:
  struct Ref {
    std::string name;
    std::uint32_t at;
    std::uint64_t depth;  // the queries the reference lies in
  };
  // What expanding a query or a CTE makes: how many expansions, and how
  // deep the queries it makes nest.
  struct Expansion {
    std::uint64_t count = 0;
    std::uint64_t nesting = 0;
  };

  static std::uint64_t add(std::uint64_t a, std::uint64_t b, std::uint64_t bound) {
    return std::min(a + b, bound + 1);
  }
  static Expansion larger(const Expansion& a, const Expansion& b) {
    return {std::max(a.count, b.count), std::max(a.nesting, b.nesting)};
  }
  // Adds to what a query makes what one of its references makes: the CTE it
  // reads expanded there, as deep as the reference lies below the query,
  // whose own depth is `base`.
  static void absorb(Expansion& into, const Ref& ref, std::uint64_t base, const Expansion& read) {
    into.count = add(into.count, read.count, kMaxSqliteExpansion);
    into.nesting = std::max(into.nesting, add(ref.depth + 1 - std::min(base, ref.depth),
                                              read.nesting, kMaxSqliteExpandedNesting));
  }

  // The depth of every reference and of the outermost query beginning at
  // each place, from the queries' spans, which nest: one pass in the
  // order of the text, with the ends of the queries still open.
  void nest() {
    std::sort(queries_.begin(), queries_.end(), [](const sql::Span& a, const sql::Span& b) {
      return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
    });
    std::vector<std::uint32_t> open;
    auto close_before = [&](std::uint32_t at) {
      while (!open.empty() && open.back() <= at) open.pop_back();
    };
    std::size_t r = 0;
    for (const sql::Span& span : queries_) {
      for (; r < refs_.size() && refs_[r].at < span.begin; ++r) {
        close_before(refs_[r].at);
        refs_[r].depth = open.size();
      }
      close_before(span.begin);
      open.push_back(span.end);
      query_depth_.try_emplace(span.begin, open.size());
    }
    for (; r < refs_.size(); ++r) {
      close_before(refs_[r].at);
      refs_[r].depth = open.size();
    }
  }

  std::uint64_t depth_of(const sql::Query& q) const {
    auto found = query_depth_.find(q.span.begin);
    return found == query_depth_.end() ? 1 : found->second;
  }

  // The references that begin inside [begin, end).
  std::pair<std::size_t, std::size_t> refs_in(std::uint32_t begin, std::uint32_t end) const {
    auto first = std::lower_bound(refs_.begin(), refs_.end(), begin,
                                  [](const Ref& r, std::uint32_t at) { return r.at < at; });
    auto last = std::lower_bound(first, refs_.end(), end,
                                 [](const Ref& r, std::uint32_t at) { return r.at < at; });
    return {static_cast<std::size_t>(first - refs_.begin()),
            static_cast<std::size_t>(last - refs_.begin())};
  }

  // What the query's WITH clause makes: the largest of each CTE's own and
  // of the query body's references.
  Expansion expansion(const sql::Query& q) const {
    const auto& ctes = q.with->ctes;
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < ctes.size(); ++i)
      index.emplace(ascii::lower(ctes[i]->name.value), i);
    // What CTE i makes: itself and every expansion of the CTEs it reads,
    // each as deep as the reference to it lies in CTE i's query.
    std::vector<Expansion> made(ctes.size());
    std::vector<bool> visiting(ctes.size(), false);
    Expansion largest;
    auto weigh = [&](auto& self, std::size_t i) -> Expansion {
      if (made[i].count != 0) return made[i];
      if (visiting[i] || ctes[i]->query == nullptr) return {1, 1};  // SQLite refuses cycles itself
      visiting[i] = true;
      Expansion total{1, 1};
      const sql::Query& own = *ctes[i]->query;
      const std::uint64_t base = depth_of(own);
      const auto [first, last] = refs_in(own.span.begin, own.span.end);
      for (std::size_t r = first; r < last && total.count <= kMaxSqliteExpansion &&
                                  total.nesting <= kMaxSqliteExpandedNesting;
           ++r) {
        auto found = index.find(refs_[r].name);
        if (found != index.end() && found->second != i) {
          absorb(total, refs_[r], base, self(self, found->second));
        }
      }
      visiting[i] = false;
      made[i] = total;
      return total;
    };
    for (std::size_t i = 0; i < ctes.size(); ++i) largest = larger(largest, weigh(weigh, i));
    // The query's own references: everything of it outside the WITH clause.
    Expansion body;
    const std::uint64_t base = depth_of(q);
    for (auto [begin, end] :
         {std::pair{q.span.begin, q.with->span.begin}, std::pair{q.with->span.end, q.span.end}}) {
      const auto [first, last] = refs_in(begin, end);
      for (std::size_t r = first; r < last && body.count <= kMaxSqliteExpansion; ++r) {
        if (auto found = index.find(refs_[r].name); found != index.end()) {
          absorb(body, refs_[r], base, weigh(weigh, found->second));
        }
      }
    }
    return larger(largest, body);
  }

  std::vector<const sql::Query*> withs_;
  std::vector<sql::Span> queries_;
  std::unordered_map<std::uint32_t, std::uint64_t> query_depth_;
  std::vector<Ref> refs_;
};

Error parse_failure(const sql::ParseError& e, std::string_view sql) {
  return error::statement(kNotParsed, StatementCause{e.explanation(), {}})
      .with_diagnosis(diagnosis::parser(failure_of(e), sql));
}

// The walk's hooks: the first refusal stops the walk and is kept.
class ReadOnly final : public sql::Visitor {
 public:
  explicit ReadOnly(bool counts_only) : counts_only_(counts_only) {}

  const std::optional<Error>& refusal() const { return refusal_; }

  bool pre_visit_statement(const sql::Statement& s) override {
    switch (s.kind) {
      case sql::StatementKind::Query:
      case sql::StatementKind::Show:
        return true;
      case sql::StatementKind::Explain: {
        const auto& e = s.as<sql::Explain>();
        if (e.analyze) return refuse(kExplainAnalyze);
        if (e.has_options) return refuse(kExplainOptions);
        return true;
      }
      case sql::StatementKind::Pragma:
        return refuse(kPragma);
      case sql::StatementKind::Other:
        break;
    }
    return refuse(kReadOnly);
  }

  // Whether any query of the statement has a WITH clause.
  bool saw_with() const { return saw_with_; }

  bool pre_visit_query(const sql::Query& q) override {
    saw_with_ = saw_with_ || q.with != nullptr;
    if (!q.locks().empty()) return refuse(kLocking);
    // Every SELECT of the body counts, also inside a set operation.
    if (has_into(q.body)) return refuse(kInto);
    return true;
  }

  bool pre_visit_table_factor(const sql::TableFactor& f) override {
    if (!counts_only_) return true;
    switch (f.kind) {
      case sql::TableFactorKind::Table:
        if (!f.as<sql::NamedTable>().has_args) return true;
        break;
      case sql::TableFactorKind::Derived:
      case sql::TableFactorKind::NestedJoin:
        return true;
      case sql::TableFactorKind::Function:
        break;
    }
    refusal_ = error::environment_refusal(kTableFunction);
    return false;
  }

 private:
  bool refuse(std::string_view message) {
    refusal_ = error::message(message);
    return false;
  }

  bool counts_only_;
  bool saw_with_ = false;
  std::optional<Error> refusal_;
};

}  // namespace

bool is_count_star(const sql::Expr& e) {
  if (e.kind != sql::ExprKind::Function) return false;
  const auto& f = e.as<sql::Function>();
  if (f.name.parts.empty()) return false;
  const sql::Ident& last = f.name.parts.back();
  if (last.quote != sql::QuoteStyle::None || last.value.size() != 5) return false;
  for (std::size_t i = 0; i < 5; ++i) {
    char c = last.value[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != "count"[i]) return false;
  }
  return f.form == sql::CallForm::Plain && !f.over && f.within_group.empty() && !f.distinct &&
         !f.all && f.order_by.empty() && f.args.size() == 1 && !f.args[0].name &&
         !f.args[0].variadic && f.args[0].value->kind == sql::ExprKind::Wildcard;
}

std::optional<Error> counts_only(const sql::Statement& s) {
  const Error only_count = error::environment_refusal(kCountOnly);
  if (s.kind != sql::StatementKind::Query) return only_count;
  const sql::SetExpr* body = s.as<sql::QueryStatement>().query->body;
  if (body->kind != sql::SetExprKind::Select) return only_count;
  const auto& select = body->as<sql::Select>();
  if (select.group_by() || select.having() || select.distinct == sql::Select::Distinct::Distinct ||
      select.distinct == sql::Select::Distinct::DistinctOn)
    return error::environment_refusal(kCountShape);
  if (select.items.size() != 1 || select.items[0].kind != sql::SelectItem::Kind::Expr ||
      !is_count_star(*select.items[0].expr))
    return only_count;
  return std::nullopt;
}

StatementKind statement_kind(const sql::Statement& s, SqlDialect dialect) {
  switch (s.kind) {
    case sql::StatementKind::Show: {
      const auto& parts = s.as<sql::Show>().name.parts;
      if (parts.size() == 1 && parts[0].quote == sql::QuoteStyle::None &&
          parts[0].value.size() == 3) {
        const std::string_view v = parts[0].value;
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(v[0]) == 'a' && lower(v[1]) == 'l' && lower(v[2]) == 'l')
          return StatementKind::ShowAll;
      }
      return StatementKind::ShowSetting;
    }
    case sql::StatementKind::Explain:
      if (dialect == SqlDialect::Postgres) return StatementKind::PostgresExplain;
      return s.as<sql::Explain>().query_plan ? StatementKind::SqliteQueryPlan
                                             : StatementKind::SqliteExplain;
    default:
      return StatementKind::Query;
  }
}

namespace {

// The parser's question, answered by the run's stop.
class StopInterrupt final : public sql::Interrupt {
 public:
  explicit StopInterrupt(const Stop& stop) : stop_(stop) {}
  bool stop() const override { return stop_.due(); }

 private:
  const Stop& stop_;
};

}  // namespace

std::string_view Checked::sql() const { return tree_->text(); }

namespace {

// The trees tree_of parsed last, newest first. Never destroyed: a detached
// run may still ask after main returns.
class Trees {
 public:
  static Trees& shared() {
    static Trees* const trees = new Trees();
    return *trees;
  }

  std::shared_ptr<const sql::Tree> find(std::string_view sql, sql::Dialect dialect) {
    const std::lock_guard lock(mutex_);
    for (auto at = kept_.begin(); at != kept_.end(); ++at) {
      if (at->dialect != dialect || at->tree->text() != sql) continue;
      std::shared_ptr<const sql::Tree> tree = at->tree;
      std::rotate(kept_.begin(), at, at + 1);
      return tree;
    }
    return nullptr;
  }

  // A tree larger than the bound is not kept; older ones give way to it.
  void keep(std::shared_ptr<const sql::Tree> tree, sql::Dialect dialect) {
    const std::size_t bytes = tree->bytes();
    if (bytes > kMaxBytes) return;
    const std::lock_guard lock(mutex_);
    kept_.insert(kept_.begin(), Kept{std::move(tree), dialect, bytes});
    bytes_ += bytes;
    while (kept_.size() > kMaxTrees || bytes_ > kMaxBytes) {
      bytes_ -= kept_.back().bytes;
      kept_.pop_back();
    }
  }

  void clear() {
    const std::lock_guard lock(mutex_);
    kept_.clear();
    bytes_ = 0;
  }

  std::atomic<std::uint64_t> parses{0};

 private:
  Trees() = default;
  // Enough for the text being edited, the one running and an edit of it.
  static constexpr std::size_t kMaxTrees = 4;
  static constexpr std::size_t kMaxBytes = std::size_t{256} << 20;
  struct Kept {
    std::shared_ptr<const sql::Tree> tree;
    sql::Dialect dialect;
    std::size_t bytes;
  };
  std::mutex mutex_;
  std::vector<Kept> kept_;
  std::size_t bytes_ = 0;
};

}  // namespace

std::expected<std::shared_ptr<const sql::Tree>, sql::ParseError> tree_of(
    std::string_view sql, SqlDialect dialect, const sql::Interrupt* interrupt) {
  const sql::Dialect parser = parser_dialect(dialect);
  Trees& trees = Trees::shared();
  if (auto kept = trees.find(sql, parser)) return kept;
  trees.parses.fetch_add(1, std::memory_order_relaxed);
  auto parsed = sql::parse(sql, parser, interrupt);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  auto tree = std::make_shared<const sql::Tree>(std::move(*parsed));
  trees.keep(tree, parser);
  return tree;
}

std::uint64_t parses() { return Trees::shared().parses.load(std::memory_order_relaxed); }

void forget_trees() { Trees::shared().clear(); }

std::expected<Checked, Error> check(std::string_view sql, SqlDialect dialect, bool counts_only_flag,
                                    const Stop& stop) {
  const sql::Dialect parser = parser_dialect(dialect);
  const StopInterrupt interrupt(stop);
  auto tree = tree_of(sql, dialect, &interrupt);
  if (!tree) {
    if (tree.error().kind == sql::ParseError::Kind::Interrupted)
      return std::unexpected(query::stopped(stop.cancel));
    // The parser has read every token unless the tokenizer failed, in which
    // case the text does not count as a PRAGMA.
    if (tree.error().kind != sql::ParseError::Kind::Tokenizer && leads_with_pragma(sql, parser))
      return std::unexpected(error::message(kPragma));
    return std::unexpected(parse_failure(tree.error(), sql));
  }
  if ((*tree)->statements().size() != 1) return std::unexpected(error::message(kOneStatement));
  const sql::Statement& s = *(*tree)->statements()[0];
  // Only the rare nodes the parser notes can be refused: a tree with none of
  // them (most of all a large one) is not walked.
  const sql::Tree& t = **tree;
  bool saw_with = t.may_have(sql::Feature::With);
  if (t.may_have(sql::Feature::Statement) || t.may_have(sql::Feature::Lock) ||
      t.may_have(sql::Feature::Into) || (counts_only_flag && t.may_have(sql::Feature::TableCall))) {
    ReadOnly hooks(counts_only_flag);
    if (!sql::walk(s, hooks)) return std::unexpected(*hooks.refusal());
    saw_with = hooks.saw_with();
  }
  if (dialect == SqlDialect::Sqlite && saw_with) {
    CteExpansion expansion;
    sql::walk(s, expansion);
    if (expansion.too_large()) {
      sql::ParseError too_large;
      too_large.kind = sql::ParseError::Kind::RecursionLimit;
      too_large.what = kExpandsTooFar;
      return std::unexpected(parse_failure(too_large, sql));
    }
  }
  if (counts_only_flag) {
    if (auto refusal = counts_only(s)) return std::unexpected(std::move(*refusal));
  }
  // The walks above take a fraction of the parse; one more look covers them.
  if (stop.due()) return std::unexpected(query::stopped(stop.cancel));
  Checked checked;
  checked.kind_ = statement_kind(s, dialect);
  checked.dialect_ = dialect;
  checked.counts_only_ = counts_only_flag;
  checked.statement_ = &s;
  checked.tree_ = std::move(*tree);
  return checked;
}

std::expected<StatementKind, Error> parse_read_only(std::string_view sql, SqlDialect dialect,
                                                    bool counts_only_flag) {
  auto checked = check(sql, dialect, counts_only_flag, Stop::never());
  if (!checked) return std::unexpected(std::move(checked.error()));
  return checked->kind();
}

bool starts_with_pragma(std::string_view sql, sql::Dialect dialect) {
  return leads_with_pragma(sql, dialect) && !sql::tokenize(sql, dialect).error;
}

}  // namespace tarvex::statement
