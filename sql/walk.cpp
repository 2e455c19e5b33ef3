/*
 * Walks a statement's syntax tree without recursion. walk pops an Item from an explicit stack and
 * calls the visitor's hook for statements, queries and table factors. The matching *_children
 * function then lists that node's non-null children through Children into a scratch vector, which
 * is appended to the stack reversed. The two vectors come from Stacks, which borrows them from the
 * process-wide KeptStacks pool and hands them back cleared, so capacity grown by one walk serves
 * later walks on any thread. Set expressions, joins, expressions and windows have no hook; the
 * walk only passes through them to reach their children.
 */
#include "sql/walk.h"

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace tarvex::sql {
namespace {

// One pending node. walk picks its cast from tag, so tag must name the real type of node; each
// Children method pairs the two.
struct Item {
  enum class Tag : std::uint8_t { Statement, Query, SetExpr, Joins, Factor, Expr, Window } tag;
  const void* node;
};

// The two stacks of a walk, kept for the next walk on any thread: a long list
// (a WITH of many entries) grows them to megabytes, which fresh memory would
// fault in again on every walk. Never destroyed, so that a walk ending while
// the process or a thread ends still finds it.
class KeptStacks {
 public:
  struct Pair {
    std::vector<Item> stack;
    std::vector<Item> kids;
  };
  static KeptStacks& shared() {
    // A function-local static is initialised once even when threads call this together, so every
    // caller shares one pool.
    static KeptStacks* const kept = new KeptStacks();
    return *kept;
  }
  // Gives the most recently returned pair when one is kept. Only when the pool is empty does it
  // build a new pair, and it reserves that pair's room outside the lock.
  Pair take() {
    {
      const std::lock_guard lock(mutex_);
      if (!pairs_.empty()) {
        Pair p = std::move(pairs_.back());
        pairs_.pop_back();
        return p;
      }
    }
    // Room for a typical statement at once: growing from one entry would
    // allocate again and again.
    Pair p;
    p.stack.reserve(256);
    p.kids.reserve(32);
    return p;
  }
  // clear keeps each vector's capacity, which is what makes a kept pair worth reusing. When kPairs
  // pairs are already kept, this one is not stored and its memory is freed along with the caller's
  // object.
  void give(Pair&& p) {
    p.stack.clear();
    p.kids.clear();
    const std::lock_guard lock(mutex_);
    if (pairs_.size() < kPairs) pairs_.push_back(std::move(p));
  }

 private:
  KeptStacks() = default;
  // More than four walks may run at once; the extra ones simply get fresh pairs that are not kept
  // afterwards.
  static constexpr std::size_t kPairs = 4;
  std::mutex mutex_;
  std::vector<Pair> pairs_;
};

// Takes a kept pair of stacks for one walk and gives it back after.
class Stacks {
 public:
  // The destructor gives the pair back on every exit from walk, including an early false from a
  // hook.
  Stacks() : pair_(KeptStacks::shared().take()) {}
  ~Stacks() { KeptStacks::shared().give(std::move(pair_)); }
  Stacks(const Stacks&) = delete;
  Stacks& operator=(const Stacks&) = delete;
  std::vector<Item>& stack() { return pair_.stack; }
  std::vector<Item>& kids() { return pair_.kids; }

 private:
  KeptStacks::Pair pair_;
};

// Collects a node's children in source order; the walk pushes them in
// reverse so that they are visited in that order.
class Children {
 public:
  explicit Children(std::vector<Item>& out) : out_(out) {}

  void statement(const Statement* s) { add(Item::Tag::Statement, s); }
  void query(const Query* q) { add(Item::Tag::Query, q); }
  void set_expr(const SetExpr* s) { add(Item::Tag::SetExpr, s); }
  void joins(const TableWithJoins* t) { add(Item::Tag::Joins, t); }
  void factor(const TableFactor* f) { add(Item::Tag::Factor, f); }
  void expr(const Expr* e) { add(Item::Tag::Expr, e); }
  void window(const WindowSpec* w) { add(Item::Tag::Window, w); }
  void exprs(List<const Expr*> es) {
    for (const Expr* e : es) expr(e);
  }
  void order(List<OrderItem> items) {
    for (const OrderItem& o : items) expr(o.expr);
  }
  void args(List<FunctionArg> args) {
    for (const FunctionArg& a : args) expr(a.value);
  }
  // A null With means the query has no WITH clause. Each CTE offers both its query and its
  // statement, and add drops whichever is null.
  void with(const With* w) {
    if (!w) return;
    for (const Cte* c : w->ctes) {
      query(c->query);
      statement(c->statement);
    }
  }

 private:
  // Dropping null here lets callers pass optional parts such as limit->offset or f.filter
  // directly. It also means every node on the stack can be dereferenced.
  void add(Item::Tag tag, const void* node) {
    if (node) out_.push_back(Item{tag, node});
  }
  std::vector<Item>& out_;
};

// Show pushes nothing, and Other pushes only its WITH. For EXPLAIN SELECT 1, the target statement
// is pushed, and its Query child is then pre-visited in turn.
void statement_children(const Statement& s, Children& c) {
  switch (s.kind) {
    case StatementKind::Query:
      c.query(s.as<QueryStatement>().query);
      break;
    case StatementKind::Explain:
      c.statement(s.as<Explain>().target);
      break;
    case StatementKind::Pragma:
      c.expr(s.as<Pragma>().value);
      break;
    case StatementKind::Other:
      c.with(s.as<OtherStatement>().with);
      break;
    case StatementKind::Show:
      break;
  }
}

// The order here is WITH, then body, then ORDER BY, LIMIT and FETCH. So every CTE query is
// pre-visited before the body's own subqueries.
void query_children(const Query& q, Children& c) {
  c.with(q.with);
  c.set_expr(q.body);
  c.order(q.order_by());
  if (const Limit* limit = q.limit()) {
    c.expr(limit->limit);
    c.expr(limit->offset);
    c.exprs(limit->by);
  }
  if (const Fetch* fetch = q.fetch()) c.expr(fetch->quantity);
}

// A set operation yields left then right; for A UNION B, every node under A is visited before B.
void set_expr_children(const SetExpr& s, Children& c) {
  switch (s.kind) {
    case SetExprKind::Select: {
      const Select& sel = s.as<Select>();
      c.exprs(sel.distinct_on());
      for (const SelectItem& i : sel.items) c.expr(i.expr);
      for (const TableWithJoins& t : sel.from) c.joins(&t);
      c.expr(sel.where);
      if (const GroupBy* group_by = sel.group_by()) c.exprs(group_by->items);
      c.expr(sel.having());
      for (const NamedWindow& w : sel.windows()) c.window(w.spec);
      break;
    }
    case SetExprKind::Values:
      for (const List<const Expr*>& row : s.as<Values>().rows) c.exprs(row);
      break;
    case SetExprKind::Table:
      break;
    case SetExprKind::SetOperation:
      c.set_expr(s.as<SetOperation>().left);
      c.set_expr(s.as<SetOperation>().right);
      break;
    case SetExprKind::Parenthesized:
      c.query(s.as<ParenthesizedQuery>().query);
      break;
  }
}

// Each join yields its right factor followed by its ON expression. For a JOIN b ON x JOIN c ON y,
// the children are a, b, x, c, y.
void joins_children(const TableWithJoins& t, Children& c) {
  c.factor(t.relation);
  for (const Join& j : t.joins) {
    c.factor(j.right);
    c.expr(j.on);
  }
}

void factor_children(const TableFactor& f, Children& c) {
  switch (f.kind) {
    case TableFactorKind::Table: {
      const NamedTable& t = f.as<NamedTable>();
      c.args(t.args);
      if (t.sample) {
        c.exprs(t.sample->args);
        c.expr(t.sample->repeatable);
      }
      break;
    }
    case TableFactorKind::Derived:
      c.query(f.as<DerivedTable>().query);
      break;
    case TableFactorKind::NestedJoin:
      c.joins(f.as<NestedJoin>().join);
      break;
    case TableFactorKind::Function:
      c.exprs(f.as<TableFunction>().functions);
      break;
  }
}

void window_children(const WindowSpec& w, Children& c) {
  c.exprs(w.partition_by);
  c.order(w.order_by);
  if (w.frame) {
    c.expr(w.frame->start.offset);
    c.expr(w.frame->end.offset);
  }
}

// Leaf kinds push nothing. Binary and AtTimeZone are both read through Binary, and Subquery,
// Exists and ArrayQuery are all read through QueryExpr, so those kinds must share those layouts.
void expr_children(const Expr& e, Children& c) {
  switch (e.kind) {
    case ExprKind::Literal:
      c.expr(e.as<Literal>().precision);
      break;
    case ExprKind::Placeholder:
    case ExprKind::Column:
    case ExprKind::Wildcard:
    case ExprKind::Default:
      break;
    case ExprKind::Unary:
      c.expr(e.as<Unary>().operand);
      break;
    case ExprKind::Binary:
    case ExprKind::AtTimeZone:
      c.expr(e.as<Binary>().left);
      c.expr(e.as<Binary>().right);
      break;
    case ExprKind::Function: {
      const Function& f = e.as<Function>();
      c.args(f.args);
      c.order(f.order_by);
      c.order(f.within_group);
      c.expr(f.filter);
      c.window(f.over);
      break;
    }
    case ExprKind::Cast:
      c.expr(e.as<Cast>().operand);
      c.exprs(e.as<Cast>().type->modifiers);
      break;
    case ExprKind::TypedString:
      c.exprs(e.as<TypedString>().type->modifiers);
      break;
    case ExprKind::Case: {
      const Case& k = e.as<Case>();
      c.expr(k.operand);
      for (const When& w : k.whens) {
        c.expr(w.condition);
        c.expr(w.result);
      }
      c.expr(k.otherwise);
      break;
    }
    case ExprKind::Subquery:
    case ExprKind::Exists:
    case ExprKind::ArrayQuery:
      c.query(e.as<QueryExpr>().query);
      break;
    case ExprKind::InList:
      c.expr(e.as<InList>().left);
      c.exprs(e.as<InList>().list);
      break;
    case ExprKind::InQuery:
      c.expr(e.as<InQuery>().left);
      c.query(e.as<InQuery>().query);
      break;
    case ExprKind::InTable:
      c.expr(e.as<InTable>().left);
      c.exprs(e.as<InTable>().args);
      break;
    case ExprKind::Between:
      c.expr(e.as<Between>().expr);
      c.expr(e.as<Between>().low);
      c.expr(e.as<Between>().high);
      break;
    case ExprKind::Like:
      c.expr(e.as<Like>().expr);
      c.expr(e.as<Like>().pattern);
      c.expr(e.as<Like>().escape);
      break;
    case ExprKind::Is:
      c.expr(e.as<Is>().expr);
      c.expr(e.as<Is>().other);
      break;
    case ExprKind::Collate:
      c.expr(e.as<Collate>().expr);
      break;
    case ExprKind::Array:
    case ExprKind::Row:
    case ExprKind::GroupingSet:
      c.exprs(e.as<ExprList>().items);
      break;
    case ExprKind::Nested:
      c.expr(e.as<Nested>().expr);
      break;
    case ExprKind::Subscript:
      c.expr(e.as<Subscript>().expr);
      c.expr(e.as<Subscript>().lower);
      c.expr(e.as<Subscript>().upper);
      break;
    case ExprKind::Field:
      c.expr(e.as<Field>().expr);
      break;
    case ExprKind::Quantified:
      c.expr(e.as<Quantified>().left);
      c.expr(e.as<Quantified>().right);
      c.query(e.as<Quantified>().query);
      break;
    case ExprKind::Raise:
      c.expr(e.as<Raise>().message);
      break;
  }
}

}  // namespace

// A depth-first, pre-order walk in source order. Once a hook returns false, the nodes still on the
// stack are never visited, and the stacks still go back to the pool.
bool walk(const Statement& statement, Visitor& visitor) {
  Stacks stacks;
  std::vector<Item>& stack = stacks.stack();
  std::vector<Item>& kids = stacks.kids();
  stack.push_back(Item{Item::Tag::Statement, &statement});
  while (!stack.empty()) {
    // The item is copied before pop_back because a reference into the stack would not outlive the
    // pop, and later pushes may reallocate.
    const Item item = stack.back();
    stack.pop_back();
    // One scratch vector serves every node, so it is emptied first; otherwise the previous node's
    // children would be pushed again.
    kids.clear();
    Children c(kids);
    switch (item.tag) {
      case Item::Tag::Statement: {
        const auto& s = *static_cast<const Statement*>(item.node);
        if (!visitor.pre_visit_statement(s)) return false;
        statement_children(s, c);
        break;
      }
      case Item::Tag::Query: {
        const auto& q = *static_cast<const Query*>(item.node);
        if (!visitor.pre_visit_query(q)) return false;
        query_children(q, c);
        break;
      }
      case Item::Tag::SetExpr:
        set_expr_children(*static_cast<const SetExpr*>(item.node), c);
        break;
      case Item::Tag::Joins:
        joins_children(*static_cast<const TableWithJoins*>(item.node), c);
        break;
      case Item::Tag::Factor: {
        const auto& f = *static_cast<const TableFactor*>(item.node);
        if (!visitor.pre_visit_table_factor(f)) return false;
        factor_children(f, c);
        break;
      }
      case Item::Tag::Expr:
        expr_children(*static_cast<const Expr*>(item.node), c);
        break;
      case Item::Tag::Window:
        window_children(*static_cast<const WindowSpec*>(item.node), c);
        break;
    }
    // Reversing makes the first child sit on top. For children A, B, C, the stack gains C, B, A,
    // so A and all of A's descendants are visited before B.
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
  return true;
}

}  // namespace tarvex::sql
