// Queries: WITH, set operations, SELECT, VALUES, TABLE, ORDER BY, LIMIT,
// OFFSET, FETCH, locking clauses, and FROM with its joins.
#include "sql/parser_internal.h"

namespace tarvex::sql::detail {

// SELECT, VALUES and WITH start a query in every dialect; TABLE and a left parenthesis count only
// under PostgreSQL, so in SQLite a query never begins with "(".
bool Parser::starts_query(const Tok& t) const {
  if (t.keyword == Keyword::Select || t.keyword == Keyword::Values || t.keyword == Keyword::With)
    return true;
  return postgres() && (t.keyword == Keyword::Table || t.kind == TokenKind::LeftParen);
}

// Parses an optional WITH and then the body and trailing clauses. The Depth guard is sized in
// query levels rather than expression levels, so nested queries exhaust the depth budget sooner
// than nested expressions do.
const Query* Parser::query() {
  // A query's productions (set operations, SELECT, FROM, clauses) take
  // several times the stack of an expression's.
  Depth depth(*this, kQueryLevels);
  // Taken before WITH so that the query's span covers the WITH clause.
  const std::uint32_t begin = here();
  const With* with = at(Keyword::With) ? with_clause() : nullptr;
  return query_after(with, nullptr, begin);
}

// Used when a parenthesized expression has already been parsed and may turn out to be the first
// operand of a query. Returns nullptr, consuming nothing, unless the expression is a subquery
// followed by a set operator or a trailing clause.
const Query* Parser::query_continued(const Expr* first) {
  const Expr* inner = first;
  while (inner->kind == ExprKind::Nested) inner = inner->as<Nested>().expr;
  // Nested wrappers are looked through, so ((SELECT 1)) UNION SELECT 2 still continues as a query;
  // a plain (1) UNION ... returns nullptr and leaves the tokens to the caller.
  if (inner->kind != ExprKind::Subquery ||
      !(at(Keyword::Union) || at(Keyword::Intersect) || at(Keyword::Except) || at(Keyword::Order) ||
        at(Keyword::Limit) || at(Keyword::Offset) || at(Keyword::Fetch) || at(Keyword::For)))
    return nullptr;
  auto* p = node<ParenthesizedQuery>();
  p->kind = SetExprKind::Parenthesized;
  p->query = inner->as<QueryExpr>().query;
  // The span is that of the outermost wrapper, so it includes every surrounding parenthesis; the
  // rest of the query then starts at the same position.
  p->span = first->span;
  return query_after(nullptr, p, first->span.begin);
}

// Parses WITH [RECURSIVE] and a comma-separated list of entries. Each entry's body is a query or,
// under PostgreSQL, an INSERT, UPDATE, DELETE or MERGE statement. Entries are collected on the
// shared ctes_stack_ and popped back to the base recorded on entry.
const With* Parser::with_clause() {
  const std::uint32_t begin = here();
  expect(Keyword::With);
  auto* w = node<With>();
  note(Feature::With);
  w->recursive = accept(Keyword::Recursive);
  // A nested WITH stacks its entries above these and takes them off again.
  const std::size_t base = ctes_stack_.size();
  // ctes_ is only incremented here, so under SQLite the limit applies to the running total of
  // entries seen, not to a single WITH list.
  do {
    // A flat list is no nesting (the expansions of CTEs that read each other
    // are bounded by the read-only check), but SQLite's own cost grows with
    // the square of the count, out of reach of its interrupt.
    if (sqlite() && ++ctes_ > kMaxSqliteCtes) too_large(kTooManyCtes);
    // The entry is built in locals and placed in the tree in one go.
    const std::uint32_t cb = here();
    // The entry name uses column-name rules; an optional parenthesized column list may follow.
    const Ident cte_name = name(NameUse::Column, "a common table expression name");
    List<Ident> columns;
    if (at(TokenKind::LeftParen)) columns = name_list_in_parens();
    auto materialized = Cte::Materialized::Default;
    const Query* cte_query = nullptr;
    const Statement* cte_statement = nullptr;
    Span search_cycle;
    // AS is required, and MATERIALIZED or NOT MATERIALIZED may follow it, before the opening
    // parenthesis.
    expect(Keyword::As);
    if (accept(Keyword::Materialized)) {
      materialized = Cte::Materialized::Materialized;
    } else if (at(Keyword::Not) && at(Keyword::Materialized, 1)) {
      // Both tokens are consumed only after two-token lookahead. A NOT that is not followed by
      // MATERIALIZED is left for the expect("(") below, which rejects it.
      take();
      take();
      materialized = Cte::Materialized::NotMaterialized;
    }
    expect(TokenKind::LeftParen, "(");
    const Keyword k = peek().keyword;
    // Data-modifying bodies go to opaque() under their own Depth guard; exactly one of cte_query
    // and cte_statement ends up non-null.
    if (postgres() && (k == Keyword::Insert || k == Keyword::Update || k == Keyword::Delete ||
                       k == Keyword::Merge)) {
      Depth depth(*this);
      cte_statement = opaque(k, here(), nullptr);
    } else {
      // A body must begin like a query; a SQLite body that opens with "(" is always rejected here.
      if (!starts_query(peek()) || (sqlite() && at(TokenKind::LeftParen))) fail("a query");
      cte_query = query();
    }
    expect(TokenKind::RightParen, ")");
    // SEARCH and CYCLE are parsed for syntax only. Their column names are consumed without being
    // stored, and only the combined span of both clauses is recorded.
    if (postgres()) {
      const std::uint32_t sb = here();
      if (accept(Keyword::Search)) {
        if (!accept(Keyword::Depth)) expect(Keyword::Breadth);
        expect(Keyword::First);
        expect(Keyword::By);
        do name(NameUse::Column, "a column name");
        while (accept(TokenKind::Comma));
        expect(Keyword::Set);
        name(NameUse::Column, "a column name");
      }
      if (accept(Keyword::Cycle)) {
        do name(NameUse::Column, "a column name");
        while (accept(TokenKind::Comma));
        expect(Keyword::Set);
        name(NameUse::Column, "a column name");
        if (accept(Keyword::To)) {
          // Constants only, typed ones too: point '(0,0)'.
          auto constant = [&] {
            // A primary is parsed and then checked. A typed string or any literal other than a
            // keyword literal passes; any other primary fails, with the error reported at the last
            // token it consumed.
            const Expr* e = primary();
            const bool plain =
                e->kind == ExprKind::Literal && e->as<Literal>().literal != LiteralKind::Keyword;
            if (!plain && e->kind != ExprKind::TypedString) fail_at(prev(), "a constant");
          };
          constant();
          expect(Keyword::Default);
          constant();
        }
        expect(Keyword::Using);
        name(NameUse::Column, "a column name");
      }
      // When neither clause is present no token was consumed, and search_cycle stays
      // default-constructed.
      if (here() != sb) search_cycle = span_from(sb);
    }
    // The entry goes to the tree at once; the list holds where it is.
    auto* cte = static_cast<Cte*>(arena_.allocate(sizeof(Cte), alignof(Cte)));
    // The entry is placement-constructed in arena memory, and the stack holds its pointer;
    // pop_list later turns the pointers above base into the list.
    ctes_stack_.push_back(new (cte) Cte{cte_name, columns, materialized, cte_query, cte_statement,
                                        search_cycle, span_from(cb)});
  } while (accept(TokenKind::Comma));
  // Nested WITH clauses in entry bodies have already popped their own entries, so only this
  // clause's entries remain above base.
  w->ctes = pop_list(ctes_stack_, base);
  w->span = span_from(begin);
  return w;
}

namespace {

// Matches only the three set operators. ALL or DISTINCT after them is handled by the caller.
bool at_set_op(const Parser& p) {
  return p.at(Keyword::Union) || p.at(Keyword::Intersect) || p.at(Keyword::Except);
}

}  // namespace

// Completes a query whose WITH (possibly null) and first set operand (possibly null) have already
// been parsed, with begin giving the start of its span. After the body it reads ORDER BY, then
// locking clauses, then LIMIT, OFFSET and FETCH in either order, then locking clauses again if
// none came earlier.
const Query* Parser::query_after(const With* with, const SetExpr* first, std::uint32_t begin) {
  auto* q = node<Query>();
  q->with = with;
  q->body = set_expr(first);
  // SQLite's ORDER BY and LIMIT belong to a final SELECT: none after VALUES.
  const SetExpr* last = q->body;
  while (last->kind == SetExprKind::SetOperation) last = last->as<SetOperation>().right;
  // The rightmost operand of a set-operation chain is the final SELECT or VALUES. In SQLite,
  // VALUES ends the query here, and so does any token that closes() reports.
  if ((sqlite() && last->kind == SetExprKind::Values) || closes(peek())) {
    q->span = span_from(begin);
    return q;
  }
  // Everything parsed below is gathered in this local struct and copied into the arena only when
  // something is present.
  QueryClauses clauses;
  // Two-token lookahead, so an ORDER not followed by BY is left alone.
  if (at(Keyword::Order) && at(Keyword::By, 1)) {
    const std::uint32_t ob = here();
    take();
    take();
    clauses.order_by = order_by_list();
    clauses.order_by_span = span_from(ob);
  }
  std::vector<LockClause> locks;
  // Reads any number of PostgreSQL FOR clauses. The loop does nothing under SQLite.
  auto locking = [&] {
    while (postgres() && at(Keyword::For)) {
      const std::uint32_t lb = here();
      take();
      // FOR READ ONLY consumes its tokens and adds no LockClause and no feature note.
      if (accept(Keyword::Read)) {  // FOR READ ONLY: no lock at all
        expect(Keyword::Only);
        continue;
      }
      // A strength is always set: if none of UPDATE, NO KEY UPDATE or SHARE matches, KEY SHARE is
      // expected.
      LockClause l;
      note(Feature::Lock);
      if (accept(Keyword::Update)) {
        l.strength = LockClause::Strength::Update;
      } else if (accept(Keyword::No)) {
        expect(Keyword::Key);
        expect(Keyword::Update);
        l.strength = LockClause::Strength::NoKeyUpdate;
      } else if (accept(Keyword::Share)) {
        l.strength = LockClause::Strength::Share;
      } else {
        expect(Keyword::Key);
        expect(Keyword::Share);
        l.strength = LockClause::Strength::KeyShare;
      }
      // OF takes one or more table names. Without OF, l.of keeps its default.
      if (accept(Keyword::Of)) {
        std::vector<ObjectName> of;
        do of.push_back(object_name(NameUse::Column, "a table name"));
        while (accept(TokenKind::Comma));
        l.of = list(of);
      }
      // The wait policy is optional; with neither NOWAIT nor SKIP LOCKED, l.wait keeps its
      // default.
      if (accept(Keyword::Nowait)) {
        l.wait = LockClause::Wait::Nowait;
      } else if (accept(Keyword::Skip)) {
        expect(Keyword::Locked);
        l.wait = LockClause::Wait::SkipLocked;
      }
      l.span = span_from(lb);
      locks.push_back(l);
    }
  };
  // This is the first chance for locking clauses, placed between ORDER BY and the LIMIT group.
  locking();
  // Recorded before the LIMIT, OFFSET and FETCH group, so the Limit span covers the whole group,
  // including a FETCH that comes before an OFFSET.
  const std::uint32_t limit_begin = here();
  Limit* limit = nullptr;
  // Returns false without consuming anything unless LIMIT is next. The Limit node is created on
  // first need and shared with the OFFSET parsing.
  auto limit_clause = [&]() -> bool {
    if (!at(Keyword::Limit)) return false;
    take();
    // The node may already exist if OFFSET came first; LIMIT then fills in the same node.
    if (!limit) limit = node<Limit>();
    if (postgres() && accept(Keyword::All)) {
      limit->limit_all = true;
    } else {
      limit->limit = expr();
    }
    // In SQLite, LIMIT 5, 10 moves the first value into offset and reads 10 as the limit, so
    // offset is 5 and limit is 10, with comma_form set. PostgreSQL rejects the comma form.
    if (at(TokenKind::Comma)) {
      if (postgres()) fail("OFFSET instead of LIMIT #,#");
      take();
      limit->comma_form = true;
      limit->offset = limit->limit;
      limit->limit = expr();
    }
    return true;
  };
  // PostgreSQL only. Parses FETCH FIRST|NEXT [quantity] ROW|ROWS ONLY|WITH TIES into a separate
  // Fetch node stored in clauses.fetch.
  auto fetch_clause = [&]() -> bool {
    if (!postgres() || !at(Keyword::Fetch)) return false;
    const std::uint32_t fb = here();
    take();
    auto* f = node<Fetch>();
    if (accept(Keyword::Next)) {
      f->next = true;
    } else {
      expect(Keyword::First);
    }
    // The quantity may be omitted, as in FETCH FIRST ROW ONLY.
    if (!at(Keyword::Row) && !at(Keyword::Rows)) {
      if (at_op("+") || at_op("-")) {
        expr_above(13);
      } else {
        Chain chain(*this);
        f->quantity = postfix(primary(), false);
      }
    }
    // ROW and ROWS are interchangeable, but one of them is required.
    if (!accept(Keyword::Row)) expect(Keyword::Rows);
    if (accept(Keyword::With)) {
      expect(Keyword::Ties);
      f->with_ties = true;
    } else {
      expect(Keyword::Only);
    }
    f->span = span_from(fb);
    clauses.fetch = f;
    return true;
  };
  // PostgreSQL only. Under SQLite this always returns false, so there OFFSET is read only after
  // LIMIT.
  auto offset_clause = [&]() -> bool {
    if (!postgres() || !at(Keyword::Offset)) return false;
    take();
    if (!limit) limit = node<Limit>();
    limit->offset = expr();
    // A trailing ROW or ROWS is optional and not recorded.
    if (!accept(Keyword::Row)) accept(Keyword::Rows);
    return true;
  };
  // If LIMIT or FETCH leads, an OFFSET may follow. For example, LIMIT 10 OFFSET 5 sets limit to 10
  // and offset to 5, and offset_first is not set by this path.
  if (limit_clause() || fetch_clause()) {
    // limit is non-null here because under SQLite fetch_clause always returns false, so
    // limit_clause must have succeeded.
    if (sqlite() && accept(Keyword::Offset)) limit->offset = expr();
    offset_clause();
  } else if (offset_clause()) {
    limit->offset_first = true;
    if (!limit_clause()) fetch_clause();
  }
  // A FETCH with no LIMIT or OFFSET creates no Limit node.
  if (limit) {
    limit->span = span_from(limit_begin);
    clauses.limit = limit;
  }
  // This is the second chance for locking clauses, only when none came before the LIMIT group, so
  // FOR clauses appear on one side of it, not both.
  if (locks.empty()) locking();
  clauses.locks = list(locks);
  // A query with none of these clauses gets no QueryClauses allocation.
  if (!clauses.order_by.empty() || clauses.limit || clauses.fetch || !clauses.locks.empty())
    q->clauses = arena_.make<QueryClauses>(clauses);
  q->span = span_from(begin);
  return q;
}

// Parses a chain of set operations, starting from first when the caller has already parsed the
// leading operand.
const SetExpr* Parser::set_expr(const SetExpr* first) {
  // PostgreSQL: INTERSECT binds tighter than UNION and EXCEPT; SQLite: all
  // three bind alike, from the left. Long chains are built in a loop.
  auto operand = [&](const SetExpr* start) -> const SetExpr* {
    // Operands are set_primary() results, or first for the leftmost. Under PostgreSQL each operand
    // also absorbs following INTERSECTs, which gives INTERSECT its tighter binding.
    const SetExpr* left = start ? start : set_primary();
    while (postgres() && at(Keyword::Intersect)) {
      const std::uint32_t b = left->span.begin;
      take();
      auto* s = node<SetOperation>();
      s->kind = SetExprKind::SetOperation;
      s->op = SetOp::Intersect;
      if (accept(Keyword::All))
        s->quantifier = SetOperation::Quantifier::All;
      else if (accept(Keyword::Distinct))
        s->quantifier = SetOperation::Quantifier::Distinct;
      s->left = left;
      s->right = set_primary();
      s->span = span_from(b);
      left = s;
    }
    return left;
  };
  // PostgreSQL reads A UNION B INTERSECT C as Union(A, Intersect(B, C)). SQLite reads it as
  // Intersect(Union(A, B), C). Both read A EXCEPT B UNION C as Union(Except(A, B), C).
  const SetExpr* left = operand(first);
  while (at_set_op(*this)) {
    const std::uint32_t b = left->span.begin;
    const Keyword k = take().keyword;
    auto* s = node<SetOperation>();
    s->kind = SetExprKind::SetOperation;
    s->op = k == Keyword::Union ? SetOp::Union
                                : (k == Keyword::Intersect ? SetOp::Intersect : SetOp::Except);
    // ALL is accepted after any operator in PostgreSQL, but only after UNION in SQLite; DISTINCT
    // only in PostgreSQL. A SQLite INTERSECT ALL leaves ALL for set_primary, which then fails.
    if ((postgres() || k == Keyword::Union) && accept(Keyword::All))
      s->quantifier = SetOperation::Quantifier::All;
    else if (postgres() && accept(Keyword::Distinct))
      s->quantifier = SetOperation::Quantifier::Distinct;
    s->left = left;
    s->right = operand(nullptr);
    s->span = span_from(b);
    left = s;
  }
  return left;
}

// Parses one operand: SELECT, VALUES, or, under PostgreSQL, TABLE name or a parenthesized query.
const SetExpr* Parser::set_primary() {
  const std::uint32_t begin = here();
  if (at(Keyword::Select)) return select_core();
  if (at(Keyword::Values)) return values();
  // TABLE name is parsed into a TableQuery node with the same ONLY and * options as in FROM.
  if (postgres() && at(Keyword::Table)) {
    take();
    auto* t = node<TableQuery>();
    t->kind = SetExprKind::Table;
    // ONLY may wrap the name in parentheses. A trailing * is accepted only without ONLY.
    if (accept(Keyword::Only)) {
      t->only = true;
      if (accept(TokenKind::LeftParen)) {
        t->name = object_name(NameUse::Column, "a table name");
        expect(TokenKind::RightParen, ")");
      } else {
        t->name = object_name(NameUse::Column, "a table name");
      }
    } else {
      t->name = object_name(NameUse::Column, "a table name");
      if (accept_op("*")) t->descendants = true;
    }
    t->span = span_from(begin);
    return t;
  }
  // Each parenthesis level costs one Depth level; the inner query may itself start with "("
  // because starts_query accepts it under PostgreSQL.
  if (postgres() && at(TokenKind::LeftParen)) {
    Depth depth(*this);
    take();
    auto* p = node<ParenthesizedQuery>();
    p->kind = SetExprKind::Parenthesized;
    if (!starts_query(peek())) fail("a query");
    p->query = query();
    expect(TokenKind::RightParen, ")");
    p->span = span_from(begin);
    return p;
  }
  // Anything else is reported as expecting SELECT or VALUES, even under PostgreSQL, where TABLE
  // and "(" are also accepted.
  fail("SELECT or VALUES");
}

namespace {

// Tokens that end a SELECT's target list when it is empty (PostgreSQL).
bool ends_target_list(const Parser& p) {
  // End of input, a semicolon and a closing parenthesis end the list too, so SELECT; and (SELECT)
  // both give an empty target list.
  const Tok& t = p.peek();
  if (t.is_end() || t.kind == TokenKind::Semicolon || t.kind == TokenKind::RightParen) return true;
  switch (t.keyword) {
    case Keyword::From:
    case Keyword::Into:
    case Keyword::Where:
    case Keyword::Group:
    case Keyword::Having:
    case Keyword::Window:
    case Keyword::Union:
    case Keyword::Intersect:
    case Keyword::Except:
    case Keyword::Order:
    case Keyword::Limit:
    case Keyword::Offset:
    case Keyword::Fetch:
    case Keyword::For:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Parses SELECT [ALL|DISTINCT [ON (...)]], the target list and the optional INTO, FROM, WHERE,
// GROUP BY, HAVING and WINDOW clauses, in that fixed order.
const Select* Parser::select_core() {
  const std::uint32_t begin = here();
  expect(Keyword::Select);
  // The node is built in locals and written once at the end, the rare
  // clauses apart and only when there are any.
  auto distinct = Select::Distinct::None;
  SelectClauses clauses;
  if (accept(Keyword::All)) {
    distinct = Select::Distinct::All;
  } else if (accept(Keyword::Distinct)) {
    distinct = Select::Distinct::Distinct;
    // DISTINCT ON (exprs) is PostgreSQL only; its list goes to the rare clauses.
    if (postgres() && accept(Keyword::On)) {
      distinct = Select::Distinct::DistinctOn;
      clauses.distinct_on = paren_expr_list();
    }
  }
  // items_stack_ is shared with nested SELECTs parsed inside item expressions. Each one pops back
  // to the base it recorded, so this level sees only its own entries above items_base.
  List<SelectItem> items;
  const std::size_t items_base = items_stack_.size();
  // Under PostgreSQL the target list may be empty after SELECT, SELECT ALL or SELECT DISTINCT ON
  // (...), but not after a plain SELECT DISTINCT.
  if (!(postgres() && distinct != Select::Distinct::Distinct && ends_target_list(*this))) {
    do {
      // The item is built in locals and placed on the stack in one go:
      // copying a struct whose fields were just stored one by one stalls.
      const std::uint32_t ib = here();
      SelectItem::Kind kind = SelectItem::Kind::Expr;
      const Expr* e = nullptr;
      const ObjectName* qualifier = nullptr;
      const Ident* alias = nullptr;
      bool as_keyword = false;
      // A bare * is a wildcard and takes no expression.
      if (at_op("*")) {
        take();
        kind = SelectItem::Kind::Wildcard;
      } else {
        // name.name...* is a qualified wildcard.
        std::size_t n = 0;
        // n counts lookahead tokens over name and then ". name" pairs. For s.t.*, n becomes 3, the
        // period is at 3 and the * is at 4.
        if (at_name(NameUse::Object)) {
          n = 1;
          while (at(TokenKind::Period, n) && is_name(peek(n + 1), NameUse::Label)) n += 2;
        }
        // SQLite accepts only t.*, where n is 1. A deeper qualified star there falls through to
        // expr().
        if (n > 0 && (postgres() || n == 1) && at(TokenKind::Period, n) && at_op("*", n + 1)) {
          kind = SelectItem::Kind::QualifiedWildcard;
          qualifier = arena_.make<ObjectName>(object_name(NameUse::Object, "a table name"));
          take();
          take();
        } else {
          e = expr();
        }
      }
      // Expression items may take an alias with or without AS. Wildcard items take one only under
      // PostgreSQL, and only with AS.
      if (kind == SelectItem::Kind::Expr || postgres()) {
        if (accept(Keyword::As)) {
          as_keyword = true;
          alias = arena_.make<Ident>(name(NameUse::Label, "an alias"));
        } else if (kind == SelectItem::Kind::Expr && at_name(NameUse::Bare) &&
                   !(sqlite() && at(Keyword::Window) && at_name(NameUse::Column, 1) &&
                     at(Keyword::As, 2)) &&
                   // JSON_ARRAY(SELECT a FORMAT JSON): the query's format.
                   !(postgres() && at(Keyword::Format) && at(Keyword::Json, 1))) {
          // A bare alias is any name token except the start of a SQLite WINDOW name AS clause or a
          // PostgreSQL FORMAT JSON.
          alias = arena_.make<Ident>(ident(take()));
        }
      }
      // With nothing pushed yet and no comma following, the item is the only one in the list, so
      // it bypasses the stack.
      if (items_stack_.size() == items_base && !at(TokenKind::Comma)) {
        // A lone item (most subqueries have one) goes straight to the tree.
        auto* one =
            static_cast<SelectItem*>(arena_.allocate(sizeof(SelectItem), alignof(SelectItem)));
        new (one) SelectItem{kind, as_keyword, e, qualifier, alias, span_from(ib)};
        items = List<SelectItem>(one, 1);
        break;
      }
      // Once a comma has been seen, every item, including the last, goes onto the stack.
      items_stack_.emplace_back(kind, as_keyword, e, qualifier, alias, span_from(ib));
    } while (accept(TokenKind::Comma));
  }
  // Pops only when something was pushed; otherwise items is either the lone item or empty.
  if (items_stack_.size() > items_base) items = pop_list(items_stack_, items_base);
  bool has_from = false;
  List<TableWithJoins> from;
  const Expr* where = nullptr;
  // No clause starts with what closes a SELECT (most subqueries end so).
  if (!closes(peek())) {
    // PostgreSQL SELECT INTO: TEMPORARY or TEMP, LOCAL or GLOBAL followed by one of them, or
    // UNLOGGED, then an optional TABLE keyword and the name.
    if (postgres() && at(Keyword::Into)) {
      const std::uint32_t ib = here();
      take();
      auto* into = node<Into>();
      note(Feature::Into);
      // A LOCAL or GLOBAL not followed by TEMPORARY or TEMP is left unconsumed, and the following
      // TABLE check or name parse deals with it.
      if (accept(Keyword::Temporary) || accept(Keyword::Temp)) {
        into->temporary = true;
      } else if ((at(Keyword::Local) || at(Keyword::Global)) &&
                 (at(Keyword::Temporary, 1) || at(Keyword::Temp, 1))) {
        take();
        take();
        into->temporary = true;
      } else if (accept(Keyword::Unlogged)) {
        into->unlogged = true;
      }
      into->table_keyword = accept(Keyword::Table);
      into->name = object_name(NameUse::Column, "a table name");
      into->span = span_from(ib);
      clauses.into = into;
    }
    if (accept(Keyword::From)) {
      has_from = true;
      from = from_list();
    }
    if (accept(Keyword::Where)) where = expr();
    // GROUP BY needs two-token lookahead. Its ALL or DISTINCT quantifier is PostgreSQL only, and
    // each item comes from group_item().
    if (at(Keyword::Group) && at(Keyword::By, 1)) {
      const std::uint32_t gb = here();
      take();
      take();
      auto* g = node<GroupBy>();
      if (postgres()) {
        if (accept(Keyword::All))
          g->quantifier = GroupBy::Quantifier::All;
        else if (accept(Keyword::Distinct))
          g->quantifier = GroupBy::Quantifier::Distinct;
      }
      std::vector<const Expr*> group;
      do group.push_back(group_item());
      while (accept(TokenKind::Comma));
      g->items = list(group);
      g->span = span_from(gb);
      clauses.group_by = g;
    }
    if (accept(Keyword::Having)) clauses.having = expr();
    // SQLite treats WINDOW as a clause only when a name and AS follow; this matches the test that
    // stops it from being read as an item alias.
    if (at(Keyword::Window) &&
        (postgres() || (at_name(NameUse::Column, 1) && at(Keyword::As, 2)))) {
      take();
      std::vector<NamedWindow> windows;
      do {
        NamedWindow w;
        w.name = name(NameUse::Column, "a window name");
        expect(Keyword::As);
        w.spec = window_spec();
        windows.push_back(w);
      } while (accept(TokenKind::Comma));
      clauses.windows = list(windows);
    }
  }
  // FROM and WHERE are stored in the Select itself. The other clauses get an arena allocation only
  // if one of them is present.
  const bool any = !clauses.distinct_on.empty() || clauses.into || clauses.group_by ||
                   clauses.having || !clauses.windows.empty();
  // The Select is placement-constructed once from the locals, with its span running from SELECT to
  // the last consumed token.
  auto* s = static_cast<Select*>(arena_.allocate(sizeof(Select), alignof(Select)));
  return new (s) Select{{SetExprKind::Select, span_from(begin)},
                        distinct,
                        has_from,
                        items,
                        from,
                        where,
                        any ? arena_.make<SelectClauses>(clauses) : nullptr};
}

// Parses VALUES followed by one or more parenthesized rows. Row lengths are not compared here.
const Values* Parser::values() {
  const std::uint32_t begin = here();
  expect(Keyword::Values);
  auto* v = node<Values>();
  v->kind = SetExprKind::Values;
  std::vector<List<const Expr*>> rows;
  do {
    Depth depth(*this);
    // Each row gets its own Depth guard while its expression list is parsed.
    rows.push_back(paren_expr_list());
  } while (accept(TokenKind::Comma));
  v->rows = list(rows);
  v->span = span_from(begin);
  return v;
}

// Parses comma-separated ORDER BY items, each with an optional direction and an optional NULLS
// FIRST|LAST.
List<OrderItem> Parser::order_by_list() {
  std::vector<OrderItem> items;
  do {
    OrderItem o;
    const std::uint32_t b = here();
    o.expr = expr();
    if (accept(Keyword::Asc)) {
      o.direction = OrderItem::Direction::Asc;
    } else if (accept(Keyword::Desc)) {
      o.direction = OrderItem::Direction::Desc;
    } else if (postgres() && accept(Keyword::Using)) {
      // USING takes an operator, either OPERATOR(...) with its balanced contents or a single
      // operator token, and keeps its source text.
      o.direction = OrderItem::Direction::Using;
      const std::uint32_t ob = here();
      if (at(Keyword::Operator)) {
        take();
        expect(TokenKind::LeftParen, "(");
        skip_balanced_to_close();
      } else if (at(TokenKind::Operator)) {
        take();
      } else {
        fail("an operator");
      }
      // The text runs from the first operator token to the end of the last consumed token, so
      // USING > gives ">" and OPERATOR(...) keeps its full spelling.
      o.using_op = tree_.text().substr(ob, prev().end - ob);
    }
    // A NULLS not followed by FIRST or LAST is left unconsumed.
    if (at(Keyword::Nulls) && (at(Keyword::First, 1) || at(Keyword::Last, 1))) {
      take();
      o.nulls = take().keyword == Keyword::First ? OrderItem::Nulls::First : OrderItem::Nulls::Last;
    }
    o.span = span_from(b);
    items.push_back(o);
  } while (accept(TokenKind::Comma));
  return list(items);
}

// ------------------------------------------------------------------ FROM

List<TableWithJoins> Parser::from_list() {
  // SQLite returns a single TableWithJoins whose joins include comma-joined items as
  // JoinKind::Comma.
  if (sqlite()) {
    // SQLite reads commas as joins (they may even take ON or USING).
    const std::uint32_t begin = here();
    TableWithJoins t;
    t.relation = table_factor();
    std::vector<Join> js;
    comma_joins(js);
    t.joins = list(js);
    t.span = span_from(begin);
    return list(std::vector<TableWithJoins>{t});
  }
  // PostgreSQL returns one TableWithJoins per comma-separated item.
  std::vector<TableWithJoins> items;
  do items.push_back(table_with_joins());
  while (accept(TokenKind::Comma));
  return list(items);
}

// Parses one table factor and the keyword joins that follow it; begin is passed to joins() only
// for its signature.
TableWithJoins Parser::table_with_joins() {
  const std::uint32_t begin = here();
  TableWithJoins t;
  t.relation = table_factor();
  std::vector<Join> js;
  joins(js, begin);
  t.joins = list(js);
  t.span = span_from(begin);
  return t;
}

namespace {

// Words that can begin a join. SQLite's OUTER is added by the caller.
bool join_word(Keyword k) {
  return k == Keyword::Join || k == Keyword::Cross || k == Keyword::Natural ||
         k == Keyword::Inner || k == Keyword::Left || k == Keyword::Right || k == Keyword::Full;
}

}  // namespace

// SQLite's join operator: up to three of NATURAL, LEFT, RIGHT, FULL, OUTER,
// INNER and CROSS in any order (repeats too), then JOIN; INNER or CROSS
// with an outer join, and OUTER alone, are no join type.
void Parser::sqlite_join_type(Join& j) {
  // The first token is kept so that an invalid combination is reported at its start.
  const Tok first = peek();
  bool left = false;
  bool right = false;
  bool outer = false;
  bool inner = false;
  bool cross = false;
  // Reads at most three words before JOIN; a fourth is left in place, and the caller's
  // expect(JOIN) rejects it.
  for (int words = 0; words < 3 && !at(Keyword::Join); ++words) {
    switch (peek().keyword) {
      case Keyword::Natural:
        j.natural = true;
        break;
      case Keyword::Left:
        left = outer = true;
        break;
      case Keyword::Right:
        right = outer = true;
        break;
      case Keyword::Full:
        left = right = outer = true;
        break;
      case Keyword::Outer:
        outer = true;
        j.outer = true;
        break;
      case Keyword::Inner:
        inner = true;
        break;
      case Keyword::Cross:
        inner = cross = true;
        break;
      default:
        // A word that cannot be part of a join type fails immediately.
        fail("JOIN");
    }
    take();
  }
  // INNER or CROSS combined with LEFT, RIGHT, FULL or OUTER fails, and so does OUTER without LEFT,
  // RIGHT or FULL.
  if ((inner && outer) || (outer && !left && !right)) fail_at(first, "a join type");
  // Only INNER sets explicit_inner; CROSS sets the inner flag too but is excluded here.
  j.explicit_inner = inner && !cross;
  // CROSS wins, then LEFT and RIGHT together give FULL. For example, LEFT RIGHT JOIN is Full, and
  // NATURAL LEFT OUTER JOIN is Left with natural and outer set.
  j.kind = cross           ? JoinKind::Cross
           : left && right ? JoinKind::Full
           : left          ? JoinKind::Left
           : right         ? JoinKind::Right
                           : JoinKind::Inner;
}

// Appends keyword joins to out until the next token cannot start one, then returns, leaving commas
// and other tokens to the caller.
void Parser::joins(std::vector<Join>& out, std::uint32_t begin) {
  for (;;) {
    Join j;
    const std::uint32_t jb = here();
    const Keyword k = peek().keyword;
    // Under SQLite a join may also begin with OUTER, which sqlite_join_type then rejects unless
    // LEFT, RIGHT or FULL accompanies it.
    if (!join_word(k) && !(sqlite() && k == Keyword::Outer)) break;
    if (sqlite()) {
      sqlite_join_type(j);
    } else if (accept(Keyword::Cross)) {
      j.kind = JoinKind::Cross;
    } else {
      // PostgreSQL: optional NATURAL, then at most one of INNER, LEFT, RIGHT or FULL. When none is
      // given, the kind keeps the Join default.
      j.natural = accept(Keyword::Natural);
      if (accept(Keyword::Inner)) {
        j.explicit_inner = true;
      } else if (accept(Keyword::Left)) {
        j.kind = JoinKind::Left;
      } else if (accept(Keyword::Right)) {
        j.kind = JoinKind::Right;
      } else if (accept(Keyword::Full)) {
        j.kind = JoinKind::Full;
      }
      // OUTER is accepted only after LEFT, RIGHT or FULL.
      if (j.kind == JoinKind::Left || j.kind == JoinKind::Right || j.kind == JoinKind::Full)
        j.outer = accept(Keyword::Outer);
    }
    expect(Keyword::Join);
    j.right = table_factor();
    // Under PostgreSQL every join except NATURAL and CROSS must have ON or USING.
    const bool needs_qualifier = postgres() && !j.natural && j.kind != JoinKind::Cross;
    // In a JOIN b JOIN c ON x ON y, the right side b becomes an unparenthesized NestedJoin holding
    // b JOIN c ON x, and ON y then qualifies the outer join.
    if (needs_qualifier && !at(Keyword::On) && !at(Keyword::Using) && join_word(peek().keyword)) {
      // a JOIN b JOIN c ON x ON y: the right side is itself a join.
      Depth depth(*this);
      const std::uint32_t rb = j.right->span.begin;
      auto* inner = node<TableWithJoins>();
      inner->relation = j.right;
      std::vector<Join> nested;
      joins(nested, rb);
      inner->joins = list(nested);
      inner->span = span_from(rb);
      auto* n = node<NestedJoin>();
      n->kind = TableFactorKind::NestedJoin;
      n->join = inner;
      n->parenthesized = false;
      n->span = inner->span;
      j.right = n;
    }
    // SQLite allows ON or USING after any non-NATURAL join, including CROSS, but does not require
    // it. PostgreSQL allows them only where it requires them.
    const bool may_qualify = postgres() ? needs_qualifier : !j.natural;
    if (may_qualify && accept(Keyword::On)) {
      j.on = expr();
    } else if (may_qualify && at(Keyword::Using)) {
      take();
      j.has_using = true;
      j.using_columns = name_list_in_parens();
      // USING (cols) AS name is PostgreSQL only.
      if (postgres() && accept(Keyword::As))
        j.using_alias = arena_.make<Ident>(name(NameUse::Column, "an alias"));
    } else if (needs_qualifier) {
      // Reached only under PostgreSQL, when a join that needs a qualifier has neither ON nor
      // USING.
      fail("ON or USING");
    }
    j.span = span_from(jb);
    out.push_back(j);
  }
  (void)begin;
}

// SQLite FROM list: runs of keyword joins separated by commas. Each comma adds a Comma join that
// may carry its own ON or USING.
void Parser::comma_joins(std::vector<Join>& out) {
  for (;;) {
    // For a, b ON x JOIN c USING (y), this yields Comma(b, ON x) followed by a keyword join to c
    // with USING (y).
    joins(out, 0);
    if (!at(TokenKind::Comma)) return;
    const std::uint32_t cb = here();
    take();
    Join j;
    j.kind = JoinKind::Comma;
    j.right = table_factor();
    if (accept(Keyword::On)) {
      j.on = expr();
    } else if (at(Keyword::Using)) {
      take();
      j.has_using = true;
      j.using_columns = name_list_in_parens();
    }
    j.span = span_from(cb);
    out.push_back(j);
  }
}

// Returns nullptr, consuming nothing, when no alias follows. With functions set, a PostgreSQL
// alias may be AS followed directly by a column definition list, with no name.
const Alias* Parser::alias(bool functions) {
  const std::uint32_t begin = here();
  auto* a = node<Alias>();
  a->span.begin = begin;
  if (accept(Keyword::As)) {
    a->as_keyword = true;
    // PostgreSQL aliases use column-name rules; SQLite aliases use label rules.
    if (!(postgres() && functions && at(TokenKind::LeftParen)))
      a->name = name(postgres() ? NameUse::Column : NameUse::Label, "an alias");
  } else if (at_name(NameUse::Table) &&
             !(sqlite() && at(Keyword::Window) && at_name(NameUse::Column, 1) &&
               at(Keyword::As, 2)) &&
             !(postgres() && at(Keyword::Format) && at(Keyword::Json, 1))) {
    // A bare alias, with the same WINDOW and FORMAT JSON exclusions as for select items.
    a->name = ident(take());
  } else {
    return nullptr;
  }
  // A PostgreSQL column list: plain names, or for functions, name-and-type definitions.
  if (postgres() && at(TokenKind::LeftParen)) {
    // Column names, or (for functions) column definitions.
    take();
    std::vector<Ident> names;
    std::vector<ColumnDef> defs;
    do {
      Ident n = name(NameUse::Column, "a column name");
      // For functions, a name followed by anything other than a comma or ")" starts a type.
      // COLLATE and its name are consumed but not stored.
      if (functions && !at(TokenKind::Comma) && !at(TokenKind::RightParen)) {
        defs.push_back(ColumnDef{n, type_name()});
        if (at(Keyword::Collate)) {
          take();
          object_name(NameUse::Column, "a collation");
        }
      } else {
        names.push_back(n);
      }
    } while (accept(TokenKind::Comma));
    expect(TokenKind::RightParen, ")");
    // Names and definitions cannot be mixed; AS t(a, b int) fails.
    if (!defs.empty() && !names.empty()) fail("a column definition");
    a->columns = list(names);
    a->column_defs = list(defs);
  } else if (a->name.value.empty() && a->name.quote == QuoteStyle::None) {
    // An alias with no name must be followed by a column list.
    fail("(");
  }
  a->span = span_from(begin);
  return a;
}

// Parses a PostgreSQL "(" in FROM: a derived table, a parenthesized join, or a parenthesized query
// that continues with a set operator or trailing clauses.
const TableFactor* Parser::paren_factor() {
  // PostgreSQL: "(" starts a subquery, a parenthesized join, or a
  // parenthesized subquery used as the first item of a join.
  Depth depth(*this);
  const std::uint32_t begin = here();
  expect(TokenKind::LeftParen, "(");
  // A query that begins with another "(" is not parsed directly. It goes through the recursive
  // branch below so that ((SELECT 1) ...) can still turn out to be a join.
  if (starts_query(peek()) && !at(TokenKind::LeftParen)) {
    auto* d = node<DerivedTable>();
    d->kind = TableFactorKind::Derived;
    d->query = query();
    expect(TokenKind::RightParen, ")");
    d->span = span_from(begin);
    return d;
  }
  const TableFactor* first = nullptr;
  // The inner parenthesis is parsed first, before deciding what the outer one holds.
  if (at(TokenKind::LeftParen)) {
    const TableFactor* inner = paren_factor();
    // Only an unaliased derived table can still grow into a larger query.
    if (inner->kind == TableFactorKind::Derived && !inner->alias) {
      const Query* q = inner->as<DerivedTable>().query;
      // For ((SELECT 1)), the extra parenthesis level is dropped and the same query is returned as
      // a derived table.
      if (at(TokenKind::RightParen)) {
        take();
        auto* d = node<DerivedTable>();
        d->kind = TableFactorKind::Derived;
        d->query = q;
        d->span = span_from(begin);
        return d;
      }
      // For ((SELECT 1) UNION SELECT 2), the inner query becomes the first set operand and the
      // query continues up to the outer ")".
      if (at_set_op(*this) || at(Keyword::Order) || at(Keyword::Limit) || at(Keyword::Offset) ||
          at(Keyword::Fetch) || at(Keyword::For)) {
        auto* p = node<ParenthesizedQuery>();
        p->kind = SetExprKind::Parenthesized;
        p->query = q;
        p->span = inner->span;
        auto* d = node<DerivedTable>();
        d->kind = TableFactorKind::Derived;
        d->query = query_after(nullptr, p, inner->span.begin);
        expect(TokenKind::RightParen, ")");
        d->span = span_from(begin);
        return d;
      }
    }
    first = inner;
    // Otherwise the inner factor starts a join and takes an alias here unless it already has one.
    if (!first->alias) {
      if (const Alias* a = alias(false)) const_cast<TableFactor*>(first)->alias = a;
    }
  } else {
    first = table_factor();
  }
  auto* tj = node<TableWithJoins>();
  tj->relation = first;
  std::vector<Join> js;
  // The join list's span starts at the first factor, not at the outer parenthesis.
  joins(js, first->span.begin);
  // PostgreSQL parenthesizes only joins: (a JOIN b), ((a JOIN b)); not (a).
  if (js.empty() && !(first->kind == TableFactorKind::NestedJoin && !first->alias)) fail("JOIN");
  tj->joins = list(js);
  tj->span = span_from(first->span.begin);
  expect(TokenKind::RightParen, ")");
  auto* n = node<NestedJoin>();
  n->kind = TableFactorKind::NestedJoin;
  n->join = tj;
  n->span = span_from(begin);
  return n;
}

// Parses one FROM item. SQLite accepts a derived table, a parenthesized join list, or a named
// table with optional arguments. PostgreSQL adds LATERAL, ROWS FROM, JSON_TABLE, XMLTABLE,
// function calls, ONLY and TABLESAMPLE.
const TableFactor* Parser::table_factor() {
  Depth depth(*this);
  const std::uint32_t begin = here();
  // SQLite branch: returns before any LATERAL handling.
  if (sqlite()) {
    if (at(TokenKind::LeftParen)) {
      take();
      TableFactor* f = nullptr;
      // Only these three keywords start a derived table here; anything else inside the parenthesis
      // is read as a join list.
      if (at(Keyword::Select) || at(Keyword::Values) || at(Keyword::With)) {
        auto* d = node<DerivedTable>();
        d->kind = TableFactorKind::Derived;
        d->query = query();
        f = d;
      } else {
        // A join in parentheses takes about two levels' stack.
        Depth join_depth(*this);
        // A parenthesized join list may hold a single table, as in (t), with no joins.
        auto* tj = node<TableWithJoins>();
        const std::uint32_t tb = here();
        tj->relation = table_factor();
        std::vector<Join> js;
        comma_joins(js);
        tj->joins = list(js);
        tj->span = span_from(tb);
        auto* n = node<NestedJoin>();
        n->kind = TableFactorKind::NestedJoin;
        n->join = tj;
        f = n;
      }
      expect(TokenKind::RightParen, ")");
      // The alias follows the closing parenthesis in both forms.
      f->alias = alias(false);
      f->span = span_from(begin);
      return f;
    }
    auto* t = node<NamedTable>();
    t->kind = TableFactorKind::Table;
    t->name = object_name(NameUse::Object, "a table name");
    // At most schema.table is accepted.
    if (t->name.parts.size() > 2) fail("a table name");
    // A table followed by "(" is a table-valued call; its arguments are plain expressions, and an
    // empty list is allowed.
    if (at(TokenKind::LeftParen)) {
      take();
      t->has_args = true;
      note(Feature::TableCall);
      std::vector<FunctionArg> args;
      if (!at(TokenKind::RightParen)) {
        do args.push_back(FunctionArg{nullptr, expr(), false});
        while (accept(TokenKind::Comma));
      }
      expect(TokenKind::RightParen, ")");
      t->args = list(args);
    }
    t->alias = alias(false);
    // INDEXED BY and NOT INDEXED come after the alias and only for tables without arguments.
    if (!t->has_args) {
      if (at(Keyword::Indexed)) {
        take();
        expect(Keyword::By);
        t->indexed_by = arena_.make<Ident>(name(NameUse::Label, "an index name"));
      } else if (at(Keyword::Not) && at(Keyword::Indexed, 1)) {
        take();
        take();
        t->not_indexed = true;
      }
    }
    t->span = span_from(begin);
    return t;
  }

  // LATERAL prefixes a subquery or a function; it is rejected before a plain table name.
  const bool lateral = accept(Keyword::Lateral);
  TableFactor* f = nullptr;
  const Function* application = nullptr;
  if (at(TokenKind::LeftParen)) {
    // The token after "(" must start a query. Because "(" itself qualifies under PostgreSQL,
    // LATERAL ((SELECT ...)) passes this check.
    if (lateral && !starts_query(peek(1))) fail("a subquery");
    const TableFactor* p = paren_factor();
    f = const_cast<TableFactor*>(p);
    // paren_factor may already have attached an alias to its inner item; otherwise one may follow
    // here.
    if (!f->alias) f->alias = alias(false);
  } else if (at(Keyword::Rows) && at(Keyword::From, 1)) {
    // ROWS FROM (f(...), g(...)) collects one or more calls into one TableFunction.
    take();
    take();
    expect(TokenKind::LeftParen, "(");
    std::vector<const Expr*> calls;
    do {
      const Expr* call = windowless_call(application);
      if (call == nullptr) fail("a function call");
      // A per-call AS (col type, ...) is parsed, but the returned alias is not kept.
      calls.push_back(call);
      // AS (a int, b text): the column definitions of this call.
      if (at(Keyword::As) && at(TokenKind::LeftParen, 1)) alias(true);
    } while (accept(TokenKind::Comma));
    expect(TokenKind::RightParen, ")");
    f = table_call(nullptr, list(calls), FromCall::RowsFrom);
  } else if (at(Keyword::JsonTable) && at(TokenKind::LeftParen, 1)) {
    // JSON_TABLE and XMLTABLE need "(" as the next token; they never take WITH ORDINALITY or
    // column definitions.
    f = table_call(nullptr, list(std::vector<const Expr*>{json_table()}), FromCall::XmlOrJsonTable);
  } else if (at(Keyword::Xmltable) && at(TokenKind::LeftParen, 1)) {
    f = table_call(nullptr, list(std::vector<const Expr*>{xml_table()}), FromCall::XmlOrJsonTable);
  } else if (const Expr* call = windowless_call(application)) {
    // Tried before the plain name branch, so f(x) is read as a function, and t without "(" as a
    // table.
    f = table_call(application, list(std::vector<const Expr*>{call}), FromCall::Function);
  } else if (at(Keyword::Only)) {
    // ONLY may wrap the table name in parentheses; an alias may follow.
    take();
    auto* t = node<NamedTable>();
    t->kind = TableFactorKind::Table;
    t->only = true;
    if (accept(TokenKind::LeftParen)) {
      t->name = object_name(NameUse::Column, "a table name");
      expect(TokenKind::RightParen, ")");
    } else {
      t->name = object_name(NameUse::Column, "a table name");
    }
    t->alias = alias(false);
    f = t;
  } else if (at_name(NameUse::Column) || at_name(NameUse::Function)) {
    // A named table rejects LATERAL.
    if (lateral) fail("a subquery or a function call");
    auto* t = node<NamedTable>();
    t->kind = TableFactorKind::Table;
    t->name = object_name(NameUse::Column, "a table name");
    // A trailing * sets descendants.
    if (accept_op("*")) t->descendants = true;
    t->alias = alias(false);
    // TABLESAMPLE method (args) [REPEATABLE (seed)] follows the alias.
    if (at(Keyword::Tablesample)) {
      const std::uint32_t sb = here();
      take();
      auto* sample = node<TableSample>();
      sample->method = object_name(NameUse::Function, "a sampling method");
      sample->args = paren_expr_list();
      if (accept(Keyword::Repeatable)) {
        expect(TokenKind::LeftParen, "(");
        sample->repeatable = expr();
        expect(TokenKind::RightParen, ")");
      }
      sample->span = span_from(sb);
      t->sample = sample;
    }
    f = t;
  } else {
    fail("a table name");
  }
  // Every PostgreSQL form sets lateral here, and the span starts before LATERAL.
  f->lateral = lateral;
  f->span = span_from(begin);
  return f;
}

// Parses a function call without OVER, returning nullptr and consuming nothing when none is next.
// application is set only for an ordinary named call.
const Expr* Parser::windowless_call(const Function*& application) {
  application = nullptr;
  // Special forms from special_call() return with application left null.
  if (const Expr* call = special_call(true)) return call;
  // name( or qualified.name(
  std::size_t n = 1;
  while (at(TokenKind::Period, n) && is_name(peek(n + 1), NameUse::Label)) n += 2;
  // Counts name and ". name" pairs up to "(": f( gives n = 1, and s.f( gives n = 3. A qualified
  // call may begin with any column-usable name.
  if (!at(TokenKind::LeftParen, n) ||
      !(at_name(NameUse::Function) || (n > 1 && at_name(NameUse::Column))))
    return nullptr;
  const std::uint32_t begin = here();
  const Expr* call =
      function_call(object_name(NameUse::Function, "a function name"), begin, /*windowless=*/true);
  // The caller uses the Function node to turn a plain call into a NamedTable with arguments.
  application = &call->as<Function>();
  return call;
}

// Wraps calls as a FROM item. An ordinary single call becomes a NamedTable with has_args and the
// call's arguments, and all other calls become a TableFunction. Then WITH ORDINALITY and the alias
// are read.
TableFactor* Parser::table_call(const Function* application, List<const Expr*> calls,
                                FromCall what) {
  note(Feature::TableCall);
  TableFactor* item = nullptr;
  bool* ordinality = nullptr;
  // A single ordinary call is represented the same way as a SQLite table-valued call.
  if (application != nullptr) {
    auto* t = node<NamedTable>();
    t->kind = TableFactorKind::Table;
    t->name = application->name;
    t->has_args = true;
    t->args = application->args;
    ordinality = &t->with_ordinality;
    item = t;
  } else {
    // ROWS FROM, special calls and XML or JSON tables are kept as a list of call expressions.
    auto* tf = node<TableFunction>();
    tf->kind = TableFactorKind::Function;
    tf->functions = calls;
    tf->rows_from = what == FromCall::RowsFrom;
    ordinality = &tf->with_ordinality;
    item = tf;
  }
  // XML and JSON tables allow neither WITH ORDINALITY nor column definitions in their alias.
  const bool func_table = what != FromCall::XmlOrJsonTable;
  if (func_table && at(Keyword::With) && at(Keyword::Ordinality, 1)) {
    take();
    take();
    *ordinality = true;
  }
  // Function items may take an alias with a column definition list.
  item->alias = alias(func_table);
  return item;
}

}  // namespace tarvex::sql::detail
