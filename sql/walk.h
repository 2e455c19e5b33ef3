// A walk over a syntax tree that calls a hook on every statement, query and
// table reference, each before its children, wherever it stands: CTEs,
// derived tables, subqueries in any clause or expression, function
// arguments, FILTER and OVER, CASE, VALUES rows, joins, EXPLAIN targets.
// The walk keeps its own stack, so no tree shape can exhaust the call stack.
// A walk belongs to one thread; the tree is only read.
#pragma once

#include "sql/ast.h"

namespace tarvex::sql {

class Visitor {
 public:
  virtual ~Visitor() = default;
  // Each returns false to stop the walk at once.
  virtual bool pre_visit_statement(const Statement&) { return true; }
  virtual bool pre_visit_query(const Query&) { return true; }
  virtual bool pre_visit_table_factor(const TableFactor&) { return true; }
};

// Walks `statement` and everything in it; false when a hook stopped it.
bool walk(const Statement& statement, Visitor& visitor);

}  // namespace tarvex::sql
