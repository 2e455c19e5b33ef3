// Expressions (precedence climbing, so left-deep chains are built in a loop),
// names, function calls with their windows, and grouping items.
#include "sql/parser_internal.h"

namespace tarvex::sql::detail {
namespace {

// Only these seven spellings count as comparisons here; "==" is left out, so PostgreSQL gives "=="
// the catch-all operator level, while op_kind adds it to the Compare kind on its own.
bool is_comparison(std::string_view op) {
  return op == "=" || op == "<" || op == ">" || op == "<=" || op == ">=" || op == "<>" ||
         op == "!=";
}

// Sorts an operator's text into the kind stored on a Binary node, testing each spelling exactly,
// so "|" is Bitwise while "||" is Concat, and "#" is Bitwise while "#>" is Json; text that matches
// none, such as "@@" or "~", gives Other.
BinaryOp op_kind(std::string_view op) {
  if (is_comparison(op) || op == "==") return BinaryOp::Compare;
  if (op == "+" || op == "-" || op == "*" || op == "/" || op == "%" || op == "^")
    return BinaryOp::Arithmetic;
  if (op == "&" || op == "|" || op == "<<" || op == ">>" || op == "#") return BinaryOp::Bitwise;
  if (op == "||") return BinaryOp::Concat;
  if (op == "->" || op == "->>" || op == "#>" || op == "#>>" || op == "@>" || op == "<@" ||
      op == "?" || op == "?|" || op == "?&")
    return BinaryOp::Json;
  return BinaryOp::Other;
}

// Whether the operator `k` or `op` at `op_level` (as expr_above found it)
// is one of PostgreSQL's b_expr.
bool in_b_expr(Keyword k, std::string_view op, int op_level) {
  if (k == Keyword::Is) return true;  // expr_above takes only its DISTINCT and DOCUMENT
  if (k == Keyword::Operator) return true;
  // An empty op here means a keyword operator other than IS and OPERATOR, such as AND, LIKE or
  // BETWEEN, and none of those belongs to a b_expr.
  if (op.empty()) return false;
  // These are the PostgreSQL levels that plain operator text can reach; "::", "=>" and ":=" get
  // level 0 and never get this far, because expr_above stops at a level no higher than its own.
  return op_level == kPgCompare || op_level == kPgAdd || op_level == kPgMul || op_level == kPgExp ||
         op_level == kPgOp;
}

// An integer literal: digits with their separators, or a 0x (0o, 0b) form.
bool all_digits(std::string_view s) {
  // The empty string is no integer, so primary gives it the Number kind.
  if (s.empty()) return false;
  // With a radix prefix and at least one more character the rest goes unchecked; a bare "0x" has
  // only two characters, fails this test, and then fails the digit loop at 'x'.
  if (s.size() > 2 && s[0] == '0' && std::strchr("xXoObB", s[1]) != nullptr) return true;
  // Only digits and underscores pass, so "1_000" is an integer and "1.5" or "1e3" is a plain
  // number.
  for (char c : s)
    if ((c < '0' || c > '9') && c != '_') return false;
  return true;
}

}  // namespace

const Expr* Parser::expr() {
  // A lone number or plain name before a token that closes it (most list
  // items, arguments and counts) has no operator or postfix to weigh.
  const Tok& t = peek();
  // The word must be no keyword at all, so that words such as NOT, CASE or ARRAY still take the
  // full path through expr_above.
  if ((t.kind == TokenKind::Number || (t.kind == TokenKind::Word && t.keyword == Keyword::None)) &&
      closes(peek(1))) {
    // The shortcut still counts one level of nesting, so depth limits apply just as they do on the
    // full path.
    Depth depth(*this);
    return t.kind == TokenKind::Number ? primary() : name_expr();
  }
  // Level 0 lets every operator with a real level take part, from OR up to the tightest.
  return expr_above(0);
}

// An expression whose operators all bind tighter than `level`. With
// `b_expr`, only the operators of PostgreSQL's b_expr (no AND, OR, NOT, IS
// but IS DISTINCT FROM and IS DOCUMENT, LIKE, IN, BETWEEN, COLLATE or AT)
// stand outside parentheses.
const Expr* Parser::expr_above(int level, bool b_expr) {
  Depth depth(*this);
  Chain chain(*this);
  // Every node this loop builds takes its span from this start, so each link of a left-deep chain
  // covers all of the text from its leftmost operand onward.
  const std::uint32_t begin = here();
  // prefix reads the first operand together with any unary NOT, sign or prefix operator, and, in
  // PostgreSQL, its postfix casts, subscripts and fields.
  const Expr* left = prefix(level, b_expr);
  // Holds the level of the last non-associative operator, so in PostgreSQL "a = b = c" fails: the
  // first "=" records kPgCompare, its right operand stops at the second "=", and that operator
  // finds the same level again. In SQLite nonassoc is never set, so the same text becomes ((a = b)
  // = c).
  int last_nonassoc = -1;
  for (;;) {
    const Tok& t = peek();
    // A closing token ends the chain before any operator is looked up.
    if (closes(t)) break;
    int op_level = 0;
    bool nonassoc = false;
    bool negated = false;
    // Counts the tokens, only a NOT, that come before the operator word itself and are dropped
    // before it is taken.
    std::size_t skip = 0;  // NOT before LIKE, IN, BETWEEN, ...
    Keyword k = t.keyword;
    // An unquoted NOT here is infix only before one of its dialect's tests; k becomes that test so
    // the branches below handle NOT LIKE like LIKE, with negated set. A NOT before anything else
    // ends the expression.
    if (k == Keyword::Not && t.quote == QuoteStyle::None) {
      const Keyword n = peek(1).keyword;
      const bool pg_form = n == Keyword::Between || n == Keyword::In || n == Keyword::Like ||
                           n == Keyword::Ilike || n == Keyword::Similar;
      const bool sq_form = n == Keyword::Between || n == Keyword::In || n == Keyword::Like ||
                           n == Keyword::Glob || n == Keyword::Regexp || n == Keyword::Match ||
                           n == Keyword::Null;
      if (postgres() ? pg_form : sq_form) {
        negated = true;
        skip = 1;
        k = n;
      } else {
        break;
      }
    }
    std::string_view op;
    // When negated, the current token is NOT, so op stays empty and the keyword k decides the
    // level.
    if (t.kind == TokenKind::Operator && !negated) op = text(t);
    // PostgreSQL's ladder: OVERLAPS is infix only after a row operand, "::", "=>" and ":=" get
    // level 0 (postfix and call_args read them), and any word that matches nothing keeps level 0,
    // so an alias or clause keyword ends the expression.
    if (postgres()) {
      if (k == Keyword::Or)
        op_level = kPgOr;
      else if (k == Keyword::And)
        op_level = kPgAnd;
      else if (k == Keyword::Isnull || k == Keyword::Notnull)
        op_level = kPgIs;
      else if (k == Keyword::Is) {
        // IS without one of its tests is a column label (SELECT 1 is).
        const Keyword n = peek(1).keyword;
        if (n != Keyword::Not && n != Keyword::Null && n != Keyword::True && n != Keyword::False &&
            n != Keyword::Unknown && n != Keyword::Distinct && n != Keyword::Document &&
            n != Keyword::Normalized && n != Keyword::Nfc && n != Keyword::Nfd &&
            n != Keyword::Nfkc && n != Keyword::Nfkd && n != Keyword::Json)
          break;
        // A b_expr takes IS [NOT] DISTINCT FROM and IS [NOT] DOCUMENT only.
        const Keyword test = n == Keyword::Not ? peek(2).keyword : n;
        if (b_expr && test != Keyword::Distinct && test != Keyword::Document) break;
        op_level = kPgIs;
      } else if (k == Keyword::Similar && !at(Keyword::To, 1 + skip))
        break;  // SUBSTRING(a SIMILAR b ESCAPE c)
      else if (k == Keyword::Between || k == Keyword::In || k == Keyword::Like ||
               k == Keyword::Ilike || k == Keyword::Similar)
        op_level = kPgLike, nonassoc = true;
      else if (k == Keyword::At &&
               ((at(Keyword::Time, 1) && at(Keyword::Zone, 2)) || at(Keyword::Local, 1)))
        op_level = kPgAt;
      else if (k == Keyword::Collate)
        op_level = kPgCollate;
      else if (k == Keyword::Overlaps && left->kind == ExprKind::Row)
        op_level = kPgUnary;
      else if (k == Keyword::Operator && at(TokenKind::LeftParen, 1))
        op_level = kPgOp;
      else if (!op.empty()) {
        // Comparisons are non-associative; every other operator text not listed goes to kPgOp, the
        // level of user-defined operators.
        if (is_comparison(op))
          op_level = kPgCompare, nonassoc = true;
        else if (op == "+" || op == "-")
          op_level = kPgAdd;
        else if (op == "*" || op == "/" || op == "%")
          op_level = kPgMul;
        else if (op == "^")
          op_level = kPgExp;
        else if (op == "::" || op == "=>" || op == ":=")
          op_level = 0;
        else
          op_level = kPgOp;
      }
    } else {
      // SQLite's ladder: IS, ISNULL, NOTNULL, BETWEEN, IN, the LIKE family and NOT NULL share the
      // level of "=", and none is marked non-associative. Operator text not listed, "^" for one,
      // keeps level 0 and ends the expression.
      if (k == Keyword::Or)
        op_level = kSqOr;
      else if (k == Keyword::And)
        op_level = kSqAnd;
      else if (k == Keyword::Is || k == Keyword::Isnull || k == Keyword::Notnull ||
               k == Keyword::Between || k == Keyword::In || k == Keyword::Like ||
               k == Keyword::Glob || k == Keyword::Regexp || k == Keyword::Match ||
               (negated && k == Keyword::Null))
        op_level = kSqEqual;
      else if (k == Keyword::Collate)
        op_level = kSqCollate;
      else if (!op.empty()) {
        // "==" is equality only in SQLite; the same text in PostgreSQL falls to kPgOp.
        if (op == "=" || op == "==" || op == "!=" || op == "<>")
          op_level = kSqEqual;
        else if (op == "<" || op == ">" || op == "<=" || op == ">=")
          op_level = kSqCompare;
        else if (op == "&" || op == "|" || op == "<<" || op == ">>")
          op_level = kSqBit;
        else if (op == "+" || op == "-")
          op_level = kSqAdd;
        else if (op == "*" || op == "/" || op == "%")
          op_level = kSqMul;
        else if (op == "||" || op == "->" || op == "->>")
          op_level = kSqConcat;
      }
    }
    // A level equal to `level` also stops: the right operand of a left operator returns at the
    // next operator of the same level, which the outer loop then folds, making "a - b - c" into
    // ((a - b) - c).
    if (op_level <= level) break;
    // In a b_expr, AND, OR, LIKE, IN, BETWEEN, COLLATE and AT end the operand even where their
    // level would let them bind.
    if (b_expr && !in_b_expr(k, op, op_level)) break;
    // Raised at the operator that repeats a non-associative level.
    if (nonassoc && op_level == last_nonassoc) fail("an operator of another precedence");
    // Any associative operator in between clears the record, so "a < b AND c < d" is accepted.
    last_nonassoc = nonassoc ? op_level : -1;
    // Drops the NOT of NOT LIKE, NOT IN and the like; the operator word comes next.
    for (std::size_t i = 0; i < skip; ++i) take();
    // The operator's text and start, kept: OPERATOR(...) reads on.
    const Tok& optok = take();
    const std::string_view op_text = text(optok);
    const std::uint32_t op_begin = optok.begin;

    // ISNULL, NOTNULL, SQLite's NOT NULL and every IS form build one Is node on the left operand.
    if (k == Keyword::Is || k == Keyword::Isnull || k == Keyword::Notnull ||
        (negated && k == Keyword::Null)) {
      link();
      auto* e = node<Is>();
      e->kind = ExprKind::Is;
      e->expr = left;
      // NOTNULL and NOT NULL come out negated; only ISNULL does not.
      if (k == Keyword::Isnull || k == Keyword::Notnull || k == Keyword::Null) {
        e->test = IsTest::Null;
        e->negated = k != Keyword::Isnull;
      } else {
        // The NOT of IS NOT is read before the test word in both dialects.
        e->negated = accept(Keyword::Not);
        if (postgres()) {
          if (accept(Keyword::Null))
            e->test = IsTest::Null;
          else if (accept(Keyword::True))
            e->test = IsTest::True;
          else if (accept(Keyword::False))
            e->test = IsTest::False;
          else if (accept(Keyword::Unknown))
            e->test = IsTest::Unknown;
          else if (accept(Keyword::Document))
            e->test = IsTest::Document;
          else if (accept(Keyword::Json)) {
            // IS JSON [VALUE | ARRAY | OBJECT | SCALAR] [WITH | WITHOUT UNIQUE [KEYS]]
            e->test = IsTest::Json;
            // At most one of the four JSON kinds is taken, and none at all is allowed.
            if (!accept(Keyword::Value) && !accept(Keyword::Array) && !accept(Keyword::Object))
              accept(Keyword::Scalar);
            json_unique();
          } else if (accept(Keyword::Distinct)) {
            expect(Keyword::From);
            e->test = IsTest::DistinctFrom;
            // The right operand takes only operators tighter than IS, and it keeps the b_expr
            // limit of the enclosing expression.
            e->other = expr_above(kPgIs, b_expr);
          } else if (accept(Keyword::Normalized)) {
            e->test = IsTest::Normalized;
          } else if ((at(Keyword::Nfc) || at(Keyword::Nfd) || at(Keyword::Nfkc) ||
                      at(Keyword::Nfkd)) &&
                     at(Keyword::Normalized, 1)) {
            // Takes the normal form word and NORMALIZED; the form itself is not kept on the node.
            take();
            take();
            e->test = IsTest::Normalized;
          } else {
            fail("NULL, TRUE, FALSE, UNKNOWN or DISTINCT FROM");
          }
        } else {
          // SQLite's IS compares with any expression: IS [NOT] DISTINCT FROM is marked, and
          // everything else is a general IS.
          if (at(Keyword::Distinct) && at(Keyword::From, 1)) {
            take();
            take();
            e->test = IsTest::DistinctFrom;
          } else {
            e->test = IsTest::Other;
          }
          // Read at the level of "=", so "a IS b = c" stops the operand at "=" and becomes ((a IS
          // b) = c).
          e->other = expr_above(kSqEqual);
          // A general IS whose operand is the NULL literal is kept as the Null test, so SQLite's
          // "x IS NOT NULL" matches PostgreSQL's tree.
          if (e->test == IsTest::Other && e->other->kind == ExprKind::Literal &&
              e->other->as<Literal>().literal == LiteralKind::Null)
            e->test = IsTest::Null;
        }
      }
      e->span = span_from(begin);
      left = e;
      continue;
    }
    if (k == Keyword::Between) {
      auto* e = node<Between>();
      e->kind = ExprKind::Between;
      e->negated = negated;
      e->expr = left;
      if (postgres()) {
        // ASYMMETRIC is the default, so it is only consumed and leaves symmetric false.
        if (accept(Keyword::Symmetric))
          e->symmetric = true;
        else
          accept(Keyword::Asymmetric);
      }
      if (postgres()) {
        // The lower bound is a b_expr: a comparison, but no AND, stands in it.
        e->low = expr_above(0, true);
      } else {
        // SQLite's bound runs to the first AND outside an OR's operand.
        e->low = expr_above(kSqAnd);
        // expr_above(kSqAnd) stops at OR, which binds more loosely than AND; each OR is folded
        // into the lower bound here, and its right operand is read at kSqOr.
        while (at(Keyword::Or)) {
          // The folded OR spans from the start of the bound, not from the BETWEEN's left operand.
          const std::uint32_t low_begin = e->low->span.begin;
          take();
          auto* o = node<Binary>();
          o->kind = ExprKind::Binary;
          o->op_kind = BinaryOp::Or;
          o->op = "OR";
          o->left = e->low;
          o->right = expr_above(kSqOr);
          o->span = span_from(low_begin);
          e->low = o;
        }
      }
      // The AND that separates the bounds is required in both dialects.
      expect(Keyword::And);
      // The upper bound stops at BETWEEN's own level, so in "x BETWEEN 1 AND 2 AND y" the second
      // AND returns to this loop and joins the chain as a plain AND.
      e->high = expr_above(op_level);
      e->span = span_from(begin);
      left = e;
      continue;
    }
    if (k == Keyword::In) {
      if (at(TokenKind::LeftParen)) {
        // PostgreSQL treats "((" as a parenthesized expression rather than a query; SQLite sees a
        // subquery only when SELECT, VALUES or WITH comes straight after the "(".
        const bool subquery =
            postgres() ? (starts_query(peek(1)) && !at(TokenKind::LeftParen, 1))
                       : (at(Keyword::Select, 1) || at(Keyword::Values, 1) || at(Keyword::With, 1));
        if (subquery) {
          // The parenthesis adds a level of nesting on top of the one the loop already counts.
          Depth inner(*this);
          take();
          auto* e = node<InQuery>();
          e->kind = ExprKind::InQuery;
          e->left = left;
          e->negated = negated;
          e->query = query();
          expect(TokenKind::RightParen, ")");
          e->span = span_from(begin);
          left = e;
          continue;
        }
        auto* e = node<InList>();
        e->kind = ExprKind::InList;
        e->left = left;
        e->negated = negated;
        // SQLite accepts an empty "IN ()", which leaves the list empty; in PostgreSQL
        // paren_expr_list needs at least one item.
        if (sqlite() && at(TokenKind::RightParen, 1)) {
          take();
          take();
        } else {
          e->list = paren_expr_list();
        }
        e->span = span_from(begin);
        left = e;
        continue;
      }
      // Only SQLite lets IN take a table or a table-valued function without parentheses.
      if (postgres()) fail("(");
      auto* e = node<InTable>();
      e->kind = ExprKind::InTable;
      e->left = left;
      e->negated = negated;
      e->table = object_name(NameUse::Table, "a table name or (");
      // At most two parts, such as schema.table, are allowed; more fail at the expected "(".
      if (e->table.parts.size() > 2) fail("(");
      // has_args tells "IN f()" apart from "IN f", because both leave args empty.
      if (at(TokenKind::LeftParen)) {
        e->has_args = true;
        if (at(TokenKind::RightParen, 1)) {
          take();
          take();
        } else {
          e->args = paren_expr_list();
        }
      }
      e->span = span_from(begin);
      left = e;
      continue;
    }
    if (k == Keyword::Like || k == Keyword::Ilike || k == Keyword::Glob || k == Keyword::Regexp ||
        k == Keyword::Match || k == Keyword::Similar) {
      auto* e = node<Like>();
      e->kind = ExprKind::Like;
      e->negated = negated;
      e->expr = left;
      switch (k) {
        case Keyword::Ilike:
          e->op = LikeOp::Ilike;
          break;
        case Keyword::Glob:
          e->op = LikeOp::Glob;
          break;
        case Keyword::Regexp:
          e->op = LikeOp::Regexp;
          break;
        case Keyword::Match:
          e->op = LikeOp::Match;
          break;
        case Keyword::Similar:
          e->op = LikeOp::SimilarTo;
          // The parse of TO cannot fail here, because the SIMILAR test in the ladder already
          // checked for TO.
          expect(Keyword::To);
          break;
        default:
          e->op = LikeOp::Like;
          break;
      }
      // "x LIKE ANY (array)": the Quantified node takes a null left side, since the Like node
      // already holds the left operand.
      if (postgres() && e->op != LikeOp::SimilarTo && at_quantifier()) {
        e->pattern = quantified(nullptr, {}, here());
      } else {
        // The pattern stops at LIKE's level, so in PostgreSQL a second LIKE right after it trips
        // the non-associative check.
        e->pattern = expr_above(op_level);
      }
      // The escape expression has the same limit as the pattern.
      if (accept(Keyword::Escape)) e->escape = expr_above(op_level);
      e->span = span_from(begin);
      left = e;
      continue;
    }
    if (k == Keyword::Collate) {
      link();
      auto* e = node<Collate>();
      e->kind = ExprKind::Collate;
      e->expr = left;
      if (sqlite()) {
        // SQLite's collation is a single word or a string, stored as a one-part name spanning that
        // token.
        if (!at_name(NameUse::Label) && !at(TokenKind::String)) fail("a collation name");
        const Tok& c = take();
        e->collation = ObjectName{list(std::vector<Ident>{ident(c)}), Span{c.begin, c.end}};
      } else {
        e->collation = object_name(NameUse::Column, "a collation name");
      }
      e->span = span_from(begin);
      left = e;
      continue;
    }
    // The ladder's look-ahead ensured that AT is followed by TIME ZONE or by LOCAL.
    if (k == Keyword::At) {
      auto* e = node<Binary>();
      e->kind = ExprKind::AtTimeZone;
      e->op_kind = BinaryOp::AtTimeZone;
      e->left = left;
      if (accept(Keyword::Local)) {
        // AT LOCAL: the session's time zone, no operand.
        e->op = "AT LOCAL";
        e->right = nullptr;
      } else {
        // Takes TIME and ZONE; the zone operand binds at AT's level.
        take();
        take();
        e->op = "AT TIME ZONE";
        e->right = expr_above(kPgAt);
      }
      e->span = span_from(begin);
      left = e;
      continue;
    }
    if (k == Keyword::Overlaps) {
      // (a, b) OVERLAPS (c, d): rows on both sides.
      auto* e = node<Binary>();
      e->kind = ExprKind::Binary;
      e->op_kind = BinaryOp::Other;
      e->op = "OVERLAPS";
      e->left = left;
      // primary must yield a row, so "(a, b) OVERLAPS (c)" fails: a single parenthesized
      // expression comes back as Nested.
      e->right = primary();
      if (e->right->kind != ExprKind::Row) fail_at(prev(), "a row");
      e->span = span_from(begin);
      left = e;
      continue;
    }
    // A plain binary operator.
    auto* e = node<Binary>();
    e->kind = ExprKind::Binary;
    e->left = left;
    if (k == Keyword::Or) {
      e->op_kind = BinaryOp::Or;
      e->op = "OR";
    } else if (k == Keyword::And) {
      e->op_kind = BinaryOp::And;
      e->op = "AND";
    } else if (k == Keyword::Operator) {
      // The operator text runs from the OPERATOR keyword to the last token read, so
      // "OPERATOR(pg_catalog.+)" is stored whole in op.
      expect(TokenKind::LeftParen, "(");
      skip_balanced_to_close();
      e->op_kind = BinaryOp::Other;
      e->operator_syntax = true;
      e->op = tree_.text().substr(op_begin, prev().end - op_begin);
    } else {
      e->op = op_text;
      // The operator text decides the kind; for example "->" gives Json and "||" gives Concat.
      e->op_kind = op_kind(op_text);
    }
    // "a = ANY (array)" or "a < ALL (SELECT ...)": quantified builds its own node from this
    // operator's text and the chain's start, and that node replaces the Binary one.
    if (postgres() && !b_expr && (e->op_kind != BinaryOp::And && e->op_kind != BinaryOp::Or) &&
        at_quantifier()) {
      left = quantified(left, e->op, begin);
      continue;
    }
    // The right operand takes only operators tighter than this one, which makes the chain
    // left-associative; "a - b - c" folds as ((a - b) - c).
    e->right = expr_above(op_level, b_expr);
    e->span = span_from(begin);
    left = e;
  }
  return left;
}

const Expr* Parser::prefix(int level, bool b_expr) {
  (void)level;
  const std::uint32_t begin = here();
  const Tok& t = peek();
  // NOT is a prefix only outside a b_expr; its operand takes operators at NOT's level and tighter,
  // so "NOT a AND b" is ((NOT a) AND b) while "NOT a = b" negates the comparison.
  if (t.keyword == Keyword::Not && !b_expr) {
    take();
    Depth depth(*this);
    auto* e = node<Unary>();
    e->kind = ExprKind::Unary;
    e->op = "NOT";
    e->operand = expr_above(postgres() ? kPgNot - 1 : kSqNot - 1);
    e->span = span_from(begin);
    return e;
  }
  if (t.kind == TokenKind::Operator) {
    const std::string_view op = text(t);
    int operand_level = -1;
    // A sign's operand takes operators of the unary level and tighter.
    if (op == "-" || op == "+") {
      operand_level = postgres() ? kPgUnary - 1 : kSqUnary - 1;
    } else if (sqlite()) {
      // In SQLite, only "~" besides the signs stands as a prefix.
      if (op == "~") operand_level = kSqUnary - 1;
    } else if (op != "*" && op != "/" && op != "%" && op != "^" && !is_comparison(op) &&
               op != "::" && op != "=>" && op != ":=") {
      operand_level = kPgOp;  // any other operator as a prefix
    }
    // An operator that is no prefix falls through to primary, which fails on the operator token.
    if (operand_level >= 0) {
      take();
      Depth depth(*this);
      auto* e = node<Unary>();
      e->kind = ExprKind::Unary;
      e->op = op;
      e->operand = expr_above(operand_level, b_expr);
      e->span = span_from(begin);
      return e;
    }
  }
  // The prefix OPERATOR(...) form: takes OPERATOR and "(", then reads through to the close, and
  // keeps the whole text from OPERATOR onward as op.
  if (postgres() && t.keyword == Keyword::Operator && at(TokenKind::LeftParen, 1)) {
    take();
    take();
    skip_balanced_to_close();
    Depth depth(*this);
    auto* e = node<Unary>();
    e->kind = ExprKind::Unary;
    e->op = tree_.text().substr(begin, prev().end - begin);
    e->operand = expr_above(kPgOp, b_expr);
    e->span = span_from(begin);
    return e;
  }
  // postfix applies PostgreSQL's casts, subscripts and field selections to the operand.
  return postfix(primary(), false);
}

const Expr* Parser::postfix(const Expr* e, bool indirection, bool casts) {
  // SQLite has no postfix forms here, and a closing token leaves the expression unchanged.
  if (!postgres() || closes(peek())) return e;
  const std::uint32_t begin = e->span.begin;
  for (;;) {
    const ExprKind k = e->kind;
    // Literals, calls and casts cannot take "[" or "." unless the caller passes indirection; a
    // cast resets the flag, so "(x::t)[1]" needs its parentheses.
    const bool subscriptable = indirection || k == ExprKind::Column || k == ExprKind::Placeholder ||
                               k == ExprKind::Nested || k == ExprKind::Subquery ||
                               k == ExprKind::Subscript || k == ExprKind::Field;
    if (casts && at_op("::")) {
      link();
      take();
      auto* c = node<Cast>();
      c->kind = ExprKind::Cast;
      c->form = Cast::Form::DoubleColon;
      c->operand = e;
      // type_name reads the full target type; more "::" casts may follow on later passes of the
      // loop.
      c->type = type_name();
      c->span = span_from(begin);
      e = c;
      indirection = false;
      continue;
    }
    if (subscriptable && at(TokenKind::LeftBracket)) {
      link();
      Depth depth(*this);
      take();
      auto* s = node<Subscript>();
      s->kind = ExprKind::Subscript;
      s->expr = e;
      // The lower bound is optional, so "[:3]" and "[2:]" are both slices.
      if (!at(TokenKind::Colon)) s->lower = expr();
      if (accept(TokenKind::Colon)) {
        s->slice = true;
        if (!at(TokenKind::RightBracket)) s->upper = expr();
      }
      expect(TokenKind::RightBracket, "]");
      s->span = span_from(begin);
      e = s;
      continue;
    }
    // A column reference already took its dotted parts in name_expr, so only parenthesized,
    // subscripted and similar operands take ".field" or ".*" here.
    if (subscriptable && k != ExprKind::Column && at(TokenKind::Period)) {
      link();
      take();
      auto* f = node<Field>();
      f->kind = ExprKind::Field;
      f->expr = e;
      if (accept_op("*")) {
        f->star = true;
      } else {
        f->name = name(NameUse::Label, "a field name");
      }
      f->span = span_from(begin);
      e = f;
      continue;
    }
    return e;
  }
}

const Literal* Parser::string_literal() {
  // Any other token fails with "a string" expected.
  if (!at(TokenKind::String)) fail("a string");
  const Tok& t = take();
  auto* l = node<Literal>();
  l->kind = ExprKind::Literal;
  l->literal = LiteralKind::String;
  l->text = text(t);
  l->value = value(t);
  l->quote = t.quote;
  l->span = Span{t.begin, t.end};
  return l;
}

const Expr* Parser::primary() {
  const std::uint32_t begin = here();
  const Tok& t = peek();
  // The end of the text is no kind below: it fails as any other token.
  switch (t.kind) {
    case TokenKind::Number: {
      take();
      auto* l = node<Literal>();
      l->kind = ExprKind::Literal;
      // Integer only for plain digits or a radix form: "42" and "0x1F" are integers, while "4.2"
      // is a number.
      l->literal = all_digits(text(t)) ? LiteralKind::Integer : LiteralKind::Number;
      l->text = text(t);
      l->value = value(t);
      l->span = Span{t.begin, t.end};
      return l;
    }
    case TokenKind::String:
      // SQLite takes a string before a dot as a name: 'a'.'b'.
      if (sqlite() && at(TokenKind::Period, 1) && is_name(peek(2), NameUse::Label))
        return name_expr();
      return string_literal();
    case TokenKind::Blob:
    case TokenKind::BitString: {
      take();
      auto* l = node<Literal>();
      l->kind = ExprKind::Literal;
      l->literal = t.kind == TokenKind::Blob ? LiteralKind::Blob : LiteralKind::BitString;
      l->text = text(t);
      l->value = value(t);
      l->span = Span{t.begin, t.end};
      return l;
    }
    case TokenKind::Placeholder: {
      // SQLite reads #1 as a register of its own nested statements, never
      // in a statement it is given.
      if (const std::string_view w = text(t);
          sqlite() && w.size() > 1 && w[0] == '#' && w[1] >= '0' && w[1] <= '9')
        fail("an expression");
      take();
      auto* p = node<Placeholder>();
      p->kind = ExprKind::Placeholder;
      p->text = text(t);
      p->span = Span{t.begin, t.end};
      return p;
    }
    case TokenKind::LeftParen:
      return paren_expr();
    case TokenKind::Word:
      break;
    default:
      fail("an expression");
  }
  // A quoted word skips this keyword handling, so a quoted "null" is read as a name.
  if (t.quote == QuoteStyle::None) {
    switch (t.keyword) {
      case Keyword::Null:
      case Keyword::True:
      case Keyword::False: {
        // In SQLite only NULL is a literal here; TRUE and FALSE fall through to the name path at
        // the end.
        if (sqlite() && t.keyword != Keyword::Null) break;
        take();
        auto* l = node<Literal>();
        l->kind = ExprKind::Literal;
        l->literal = t.keyword == Keyword::Null   ? LiteralKind::Null
                     : t.keyword == Keyword::True ? LiteralKind::True
                                                  : LiteralKind::False;
        l->text = text(t);
        l->span = Span{t.begin, t.end};
        return l;
      }
      case Keyword::Case:
        return case_expr();
      case Keyword::Cast:
        // PostgreSQL's is one of its keyword-led calls, below.
        if (sqlite() && at(TokenKind::LeftParen, 1)) return cast_expr(Cast::Form::Cast);
        break;
      case Keyword::Exists: {
        take();
        Depth depth(*this);
        expect(TokenKind::LeftParen, "(");
        auto* e = node<QueryExpr>();
        e->kind = ExprKind::Exists;
        // EXISTS needs a query inside its parentheses; an expression fails.
        if (!starts_query(peek())) fail("a query");
        e->query = query();
        expect(TokenKind::RightParen, ")");
        e->span = span_from(begin);
        return e;
      }
      case Keyword::Raise: {
        // In PostgreSQL, or without "(" after it, RAISE is left to the name path.
        if (!sqlite() || !at(TokenKind::LeftParen, 1)) break;
        take();
        take();
        auto* r = node<Raise>();
        r->kind = ExprKind::Raise;
        if (accept(Keyword::Ignore)) {
          r->action = Keyword::Ignore;
        } else {
          // ROLLBACK, ABORT and FAIL need a message expression after a comma; IGNORE takes none.
          if (!at(Keyword::Rollback) && !at(Keyword::Abort) && !at(Keyword::Fail))
            fail("IGNORE, ROLLBACK, ABORT or FAIL");
          r->action = take().keyword;
          expect(TokenKind::Comma, ",");
          r->message = expr();
        }
        expect(TokenKind::RightParen, ")");
        r->span = span_from(begin);
        return r;
      }
      case Keyword::CurrentDate:
      case Keyword::CurrentTime:
      case Keyword::CurrentTimestamp:
        // PostgreSQL's are among its keyword-led calls, below.
        if (sqlite()) return keyword_literal();
        break;
      default:
        break;
    }
    // In PostgreSQL the keyword-led calls are tried first, then ARRAY, ROW and GROUPING.
    if (postgres() && t.keyword != Keyword::None) {
      if (const Expr* e = special_call(false)) return e;
      if (const Expr* e = array_row_or_grouping()) return e;
      // JSON_TABLE is a FROM item only.
      if (t.keyword == Keyword::JsonTable && at(TokenKind::LeftParen, 1)) fail("an expression");
      if (pg_type_keyword(t.keyword)) {
        // A typed literal (INTERVAL '1 day', DOUBLE PRECISION '1'), or the
        // keyword as a column name (SELECT time FROM t).
        const Tok& n = peek(1);
        const bool typed =
            t.keyword == Keyword::Interval
                ? (n.kind == TokenKind::String || n.kind == TokenKind::LeftParen)
                : (n.kind == TokenKind::String || n.kind == TokenKind::LeftParen ||
                   (t.keyword == Keyword::Double && n.keyword == Keyword::Precision) ||
                   ((t.keyword == Keyword::Character || t.keyword == Keyword::Char ||
                     t.keyword == Keyword::Bit || t.keyword == Keyword::Nchar) &&
                    n.keyword == Keyword::Varying) ||
                   (t.keyword == Keyword::National &&
                    (n.keyword == Keyword::Character || n.keyword == Keyword::Char)) ||
                   ((t.keyword == Keyword::Time || t.keyword == Keyword::Timestamp) &&
                    (n.keyword == Keyword::With || n.keyword == Keyword::Without) &&
                    at(Keyword::Time, 2)));
        // The type is read in full and handed on with the start, so the literal's span covers the
        // type words too.
        if (typed) {
          const TypeName* type = type_name();
          return typed_string(type, begin);
        }
      }
    }
  }
  // A word that can name a column or a function ends up here; anything else fails.
  if (at_name(NameUse::Column) || at_name(NameUse::Function)) return name_expr();
  fail("an expression");
}

// PostgreSQL's ARRAY[...], ARRAY(query), ROW(...) and GROUPING(...), at
// the current token: keyword-led expressions that, unlike the keyword-led
// calls, stand in no FROM. Nullptr, with nothing read, when none starts
// here. Each counts for two levels of nesting, as the calls do.
const Expr* Parser::array_row_or_grouping() {
  const Tok& word = peek();
  const Keyword k = word.keyword;
  const std::uint32_t begin = word.begin;
  if (k == Keyword::Array) {
    take();
    // Counts two levels of nesting, as the keyword-led calls do.
    Depth depth(*this, 2);
    if (at(TokenKind::LeftParen)) {
      take();
      auto* e = node<QueryExpr>();
      e->kind = ExprKind::ArrayQuery;
      if (!starts_query(peek())) fail("a query");
      e->query = query();
      expect(TokenKind::RightParen, ")");
      e->span = span_from(begin);
      return e;
    }
    // ARRAY[...] with nested [...] rows.
    auto elements = [&](auto& self) -> const Expr* {
      Depth inner(*this);
      const std::uint32_t b = here();
      expect(TokenKind::LeftBracket, "[");
      std::vector<const Expr*> items;
      if (!at(TokenKind::RightBracket)) {
        do items.push_back(at(TokenKind::LeftBracket) ? self(self) : expr());
        while (accept(TokenKind::Comma));
      }
      expect(TokenKind::RightBracket, "]");
      auto* a = node<ExprList>();
      a->kind = ExprKind::Array;
      a->keyword = true;
      a->items = list(items);
      a->span = span_from(b);
      return a;
    };
    if (!at(TokenKind::LeftBracket)) fail("[ or (");
    const Expr* a = elements(elements);
    // The outermost list's span is moved back to start at ARRAY instead of its first "[".
    const_cast<Expr*>(a)->span.begin = begin;
    return a;
  }
  // ROW and GROUPING must be followed directly by "("; otherwise nullptr returns with nothing
  // read.
  if (!at(TokenKind::LeftParen, 1)) return nullptr;
  if (k == Keyword::Row) {
    take();
    Depth depth(*this, 2);
    auto* r = node<ExprList>();
    r->kind = ExprKind::Row;
    r->keyword = true;
    // "ROW()" is allowed and leaves items empty.
    if (at(TokenKind::RightParen, 1)) {
      take();
      take();
    } else {
      r->items = paren_expr_list();
    }
    r->span = span_from(begin);
    return r;
  }
  if (k == Keyword::Grouping) {
    // The token is copied so it can be handed to keyword_call after more tokens have been taken.
    const Tok grouping = take();
    Depth depth(*this, 2);
    std::vector<FunctionArg> args;
    // Each argument is unnamed and not VARIADIC; paren_expr_list requires at least one.
    for (const Expr* e : paren_expr_list()) args.push_back(FunctionArg{nullptr, e, false});
    return keyword_call(grouping, args, CallForm::Plain);
  }
  return nullptr;
}

const Expr* Parser::case_expr() {
  const std::uint32_t begin = here();
  take();                 // CASE
  // This counts on top of the operands' own nesting.
  Depth depth(*this, 2);  // CASE takes about two expressions' stack
  auto* c = node<Case>();
  c->kind = ExprKind::Case;
  // A simple CASE carries the operand that each WHEN value is compared against.
  if (!at(Keyword::When)) c->operand = expr();
  std::vector<When> whens;
  // At least one WHEN is required; ELSE is optional and END is required.
  if (!at(Keyword::When)) fail("WHEN");
  while (accept(Keyword::When)) {
    When w;
    w.condition = expr();
    expect(Keyword::Then);
    w.result = expr();
    whens.push_back(w);
  }
  c->whens = list(whens);
  if (accept(Keyword::Else)) c->otherwise = expr();
  expect(Keyword::End);
  c->span = span_from(begin);
  return c;
}

bool Parser::at_quantifier() const {
  // The "(" after the word is required, so a bare ANY, SOME or ALL is not taken as a quantifier.
  return (at(Keyword::Any) || at(Keyword::Some) || at(Keyword::All)) && at(TokenKind::LeftParen, 1);
}

// left is null when a LIKE pattern is quantified; begin is the span's start given by the caller.
const Quantified* Parser::quantified(const Expr* left, std::string_view op, std::uint32_t begin) {
  Depth inner(*this);
  auto* q = node<Quantified>();
  q->kind = ExprKind::Quantified;
  q->left = left;
  q->op = op;
  q->quantifier = at(Keyword::All)    ? Quantified::Quantifier::All
                  : at(Keyword::Some) ? Quantified::Quantifier::Some
                                      : Quantified::Quantifier::Any;
  // Takes the quantifier word and "(".
  take();
  take();
  // "((" is read as an expression, as in paren_expr, so a parenthesized subquery inside is parsed
  // there.
  if (starts_query(peek()) && !at(TokenKind::LeftParen))
    q->query = query();
  else
    q->right = expr();
  expect(TokenKind::RightParen, ")");
  q->span = span_from(begin);
  return q;
}

const Expr* Parser::paren_expr() {
  Depth depth(*this);
  const std::uint32_t begin = here();
  take();  // (
  // The same test IN uses decides whether the parentheses hold a query.
  const bool query_start = postgres()
                               ? (starts_query(peek()) && !at(TokenKind::LeftParen))
                               : (at(Keyword::Select) || at(Keyword::Values) || at(Keyword::With));
  if (query_start) {
    auto* e = node<QueryExpr>();
    e->kind = ExprKind::Subquery;
    e->query = query();
    expect(TokenKind::RightParen, ")");
    e->span = span_from(begin);
    return e;
  }
  const Expr* first = expr();
  // ((SELECT 1) UNION (SELECT 2)): the first operand was parenthesized.
  if (const Query* continued = postgres() ? query_continued(first) : nullptr) {
    auto* e = node<QueryExpr>();
    e->kind = ExprKind::Subquery;
    e->query = continued;
    expect(TokenKind::RightParen, ")");
    e->span = span_from(begin);
    return e;
  }
  // A comma after the first expression makes a row: "(a, b)".
  if (at(TokenKind::Comma)) {
    std::vector<const Expr*> items{first};
    while (accept(TokenKind::Comma)) items.push_back(expr());
    expect(TokenKind::RightParen, ")");
    auto* r = node<ExprList>();
    r->kind = ExprKind::Row;
    r->items = list(items);
    r->span = span_from(begin);
    return r;
  }
  // A single expression is wrapped as Nested, which postfix later allows to take subscripts and
  // fields.
  expect(TokenKind::RightParen, ")");
  auto* n = node<Nested>();
  n->kind = ExprKind::Nested;
  n->expr = first;
  n->span = span_from(begin);
  return n;
}

const Expr* Parser::name_expr() {
  const std::uint32_t begin = here();
  // What the first word is, asked before the name is read.
  const Tok& first = peek();
  const bool first_function = is_name(first, NameUse::Function);
  const bool first_column = is_name(first, NameUse::Column);
  const bool first_plain = first.quote == QuoteStyle::None;
  const bool first_string = first.kind == TokenKind::String;
  // A function call: name( or qualified.name(
  std::size_t n = 1;
  while (at(TokenKind::Period, n) && is_name(peek(n + 1), NameUse::Label)) n += 2;
  if (at(TokenKind::LeftParen, n)) {
    // A bare call needs a first word that can name a function.
    if (n == 1 && !first_function) fail("an expression");
    // SQLite allows no qualified function calls.
    if (sqlite() && n > 1) fail("(");
    ObjectName fname = object_name(NameUse::Function, "a function name");
    // In a qualified call the first word must be one that can name a column.
    if (n > 1 && !first_column) fail("a function name");
    const Expr* call = function_call(fname, begin);
    // PostgreSQL's "numeric(10, 2) '1.5'": the call is reread as a type whose arguments become its
    // modifiers, and each argument must be a literal.
    if (postgres() && at(TokenKind::String)) {
      // type(modifiers) 'literal'
      const Function& f = call->as<Function>();
      for (const FunctionArg& a : f.args)
        if (a.value->kind != ExprKind::Literal) fail_at(prev(), "a constant type modifier");
      auto* type = node<TypeName>();
      type->name = f.name;
      std::vector<const Expr*> mods;
      for (const FunctionArg& a : f.args) mods.push_back(a.value);
      type->modifiers = list(mods);
      type->span = span_from(begin);
      return typed_string(type, begin);
    }
    return call;
  }
  // An unquoted word directly before a string, such as "point '(1, 2)'", is a typed literal.
  if (postgres() && n == 1 && at(TokenKind::String, 1) && first_function && first_plain) {
    auto* type = node<TypeName>();
    type->name = object_name(NameUse::Function, "a type name");
    type->span = type->name.span;
    return typed_string(type, begin);
  }
  // A qualified name before a string, such as "pg_catalog.int4 '1'", is a typed literal too.
  if (postgres() && n > 1 && at(TokenKind::String, n) && first_column) {
    auto* type = node<TypeName>();
    type->name = object_name(NameUse::Column, "a type name");
    type->span = type->name.span;
    return typed_string(type, begin);
  }
  // In SQLite a string may stand as the first part of a name, as in 'a'.'b'.
  if (!first_column && !(sqlite() && first_string)) fail("an expression");
  auto* c = node<ColumnRef>();
  c->kind = ExprKind::Column;
  // base marks where this name's parts begin on the shared scratch stack; pop_list gathers them
  // from there.
  const std::size_t base = idents_stack_.size();
  idents_stack_.push_back(ident(take()));
  while (at(TokenKind::Period)) {
    // PostgreSQL's "t.*" sets star and ends the name; SQLite stops at a dot that no name follows.
    if (postgres() && at_op("*", 1)) {
      take();
      take();
      c->star = true;
      break;
    }
    if (!is_name(peek(1), NameUse::Label)) break;
    take();
    idents_stack_.push_back(ident(take()));
  }
  // SQLite allows at most three parts and PostgreSQL four, so "a.b.c.d" fails in SQLite.
  if (idents_stack_.size() - base > (sqlite() ? 3u : 4u))
    fail_at(prev(), "a shorter qualified name");
  c->parts = pop_list(idents_stack_, base);
  c->span = span_from(begin);
  return c;
}

List<FunctionArg> Parser::call_args(Function& f) {
  const std::size_t base = args_stack_.size();
  // "count(*)" gives a single Wildcard argument, but only when ")" follows the "*" directly.
  if (at_op("*") && at(TokenKind::RightParen, 1)) {
    const Tok& s = take();
    auto* w = node<Expr>();
    w->kind = ExprKind::Wildcard;
    w->span = Span{s.begin, s.end};
    args_stack_.push_back(FunctionArg{nullptr, w, false});
    return pop_list(args_stack_, base);
  }
  // "f()" returns an empty list before DISTINCT or ALL are looked for.
  if (at(TokenKind::RightParen)) return {};
  if (accept(Keyword::Distinct))
    f.distinct = true;
  else if (accept(Keyword::All))
    f.all = true;
  // SQLite's argument list may be empty after DISTINCT or ALL, and before
  // an ORDER BY.
  if (sqlite() && at(TokenKind::RightParen)) return {};
  // SQLite's "f(ORDER BY x)" reads no arguments but still takes the ORDER BY below.
  const bool no_args = sqlite() && at(Keyword::Order) && at(Keyword::By, 1);
  while (!no_args) {
    FunctionArg a;
    if (postgres() && accept(Keyword::Variadic)) a.variadic = true;
    // "name => value" or "name := value": the name is kept on the argument and the arrow is
    // dropped.
    if (postgres() && at_name(NameUse::Function) && (at_op("=>", 1) || at_op(":=", 1))) {
      a.name = arena_.make<Ident>(ident(take()));
      take();
    }
    a.value = expr();
    args_stack_.push_back(a);
    if (!accept(TokenKind::Comma)) break;
  }
  // Any call's arguments may end in ORDER BY (an aggregate's order); the
  // database refuses it where the function is no aggregate.
  if (at(Keyword::Order) && at(Keyword::By, 1)) {
    take();
    take();
    f.order_by = order_by_list();
  }
  return pop_list(args_stack_, base);
}

const Expr* Parser::function_call(ObjectName fname, std::uint32_t begin, bool windowless) {
  Depth depth(*this, 3);  // a call's productions take about three expressions' stack
  auto* f = node<Function>();
  f->kind = ExprKind::Function;
  f->name = fname;
  // args_span covers the parentheses and everything between them.
  const std::uint32_t ab = here();
  expect(TokenKind::LeftParen, "(");
  f->args = call_args(*f);
  expect(TokenKind::RightParen, ")");
  f->args_span = span_from(ab);
  // windowless callers get the call back at its ")", before WITHIN GROUP, FILTER or OVER.
  if (windowless) {
    f->span = span_from(begin);
    return f;
  }
  // WITHIN GROUP requires ORDER BY inside its parentheses.
  if (postgres() && at(Keyword::Within) && at(Keyword::Group, 1)) {
    take();
    take();
    expect(TokenKind::LeftParen, "(");
    expect(Keyword::Order);
    expect(Keyword::By);
    f->within_group = order_by_list();
    expect(TokenKind::RightParen, ")");
  }
  // FILTER is taken only when "(" and WHERE follow it, in both dialects.
  if (at(Keyword::Filter) && at(TokenKind::LeftParen, 1) && at(Keyword::Where, 2)) {
    take();
    take();
    take();
    f->filter = expr();
    expect(TokenKind::RightParen, ")");
  }
  // PostgreSQL always reads OVER here; SQLite does so only when "(" or a name follows it.
  if (at(Keyword::Over) &&
      (postgres() || at(TokenKind::LeftParen, 1) || is_name(peek(1), NameUse::Column))) {
    f->over = over_clause();
  }
  f->span = span_from(begin);
  return f;
}

const WindowSpec* Parser::over_clause() {
  take();  // OVER
  // A named window is stored as a spec that holds only its name.
  if (at(TokenKind::LeftParen)) return window_spec();
  auto* w = node<WindowSpec>();
  const std::uint32_t begin = here();
  w->name = arena_.make<Ident>(name(NameUse::Column, "a window name or ("));
  w->span = span_from(begin);
  return w;
}

const WindowSpec* Parser::window_spec() {
  Depth depth(*this);
  const std::uint32_t begin = here();
  expect(TokenKind::LeftParen, "(");
  auto* w = node<WindowSpec>();
  const Keyword k = peek().keyword;
  // A leading name is a base window, as in "(w ORDER BY x)", unless it is one of the words that
  // open the clauses below.
  if (at_name(NameUse::Column) && k != Keyword::Partition && k != Keyword::Order &&
      k != Keyword::Rows && k != Keyword::Range && k != Keyword::Groups)
    w->base = arena_.make<Ident>(ident(take()));
  if (at(Keyword::Partition) && at(Keyword::By, 1)) {
    take();
    take();
    w->partition_by = expr_list();
  }
  if (at(Keyword::Order) && at(Keyword::By, 1)) {
    take();
    take();
    w->order_by = order_by_list();
  }
  if (at(Keyword::Rows) || at(Keyword::Range) || at(Keyword::Groups)) {
    auto* f = node<WindowFrame>();
    const Keyword u = take().keyword;
    f->units = u == Keyword::Rows    ? WindowFrame::Units::Rows
               : u == Keyword::Range ? WindowFrame::Units::Range
                                     : WindowFrame::Units::Groups;
    auto bound = [&]() {
      FrameBound b;
      // UNBOUNDED counts only before PRECEDING or FOLLOWING; otherwise it is read as an offset
      // expression.
      if (at(Keyword::Unbounded) && (at(Keyword::Preceding, 1) || at(Keyword::Following, 1))) {
        take();
        b.kind = take().keyword == Keyword::Preceding ? FrameBound::Kind::UnboundedPreceding
                                                      : FrameBound::Kind::UnboundedFollowing;
      } else if (at(Keyword::Current) && at(Keyword::Row, 1)) {
        take();
        take();
        b.kind = FrameBound::Kind::CurrentRow;
      } else {
        // The offset stops at PRECEDING or FOLLOWING, since those words have no operator level;
        // one of the two is required after it.
        b.offset = expr();
        if (accept(Keyword::Preceding)) {
          b.kind = FrameBound::Kind::Preceding;
        } else {
          expect(Keyword::Following);
          b.kind = FrameBound::Kind::Following;
        }
      }
      return b;
    };
    // With BETWEEN both bounds are read and has_end is set; otherwise only the start bound is.
    if (accept(Keyword::Between)) {
      f->start = bound();
      expect(Keyword::And);
      f->has_end = true;
      f->end = bound();
    } else {
      f->start = bound();
    }
    // EXCLUDE takes CURRENT ROW, GROUP, TIES or NO OTHERS; anything else fails at the expected NO.
    if (accept(Keyword::Exclude)) {
      if (at(Keyword::Current) && at(Keyword::Row, 1)) {
        take();
        take();
        f->exclude = WindowFrame::Exclude::CurrentRow;
      } else if (accept(Keyword::Group)) {
        f->exclude = WindowFrame::Exclude::Group;
      } else if (accept(Keyword::Ties)) {
        f->exclude = WindowFrame::Exclude::Ties;
      } else {
        expect(Keyword::No);
        expect(Keyword::Others);
        f->exclude = WindowFrame::Exclude::NoOthers;
      }
    }
    w->frame = f;
  }
  expect(TokenKind::RightParen, ")");
  w->span = span_from(begin);
  return w;
}

List<const Expr*> Parser::expr_list() {
  // base marks this list's first entry on the shared stack, which lists nested inside expr() also
  // use.
  const std::size_t base = exprs_stack_.size();
  // At least one expression is read; a trailing comma fails in the next expr().
  do exprs_stack_.push_back(expr());
  while (accept(TokenKind::Comma));
  return pop_list(exprs_stack_, base);
}

List<const Expr*> Parser::paren_expr_list() {
  expect(TokenKind::LeftParen, "(");
  List<const Expr*> items = expr_list();
  expect(TokenKind::RightParen, ")");
  return items;
}

const Expr* Parser::group_item() {
  const std::uint32_t begin = here();
  if (postgres()) {
    ExprList::Grouping g = ExprList::Grouping::None;
    // PostgreSQL's "()" is the empty grouping set.
    if (at(TokenKind::LeftParen) && at(TokenKind::RightParen, 1)) {
      take();
      take();
      g = ExprList::Grouping::Empty;
      auto* e = node<ExprList>();
      e->kind = ExprKind::GroupingSet;
      e->grouping = g;
      e->span = span_from(begin);
      return e;
    }
    if ((at(Keyword::Rollup) || at(Keyword::Cube)) && at(TokenKind::LeftParen, 1)) {
      g = take().keyword == Keyword::Rollup ? ExprList::Grouping::Rollup : ExprList::Grouping::Cube;
      auto* e = node<ExprList>();
      e->kind = ExprKind::GroupingSet;
      e->grouping = g;
      // The items come from paren_expr_list, so "ROLLUP ((a, b), c)" holds a Row item for (a, b).
      e->items = paren_expr_list();
      e->span = span_from(begin);
      return e;
    }
    if (at(Keyword::Grouping) && at(Keyword::Sets, 1)) {
      take();
      take();
      Depth depth(*this);
      expect(TokenKind::LeftParen, "(");
      std::vector<const Expr*> items;
      // Each item is itself a group item, so ROLLUP, CUBE, "()" and GROUPING SETS may nest inside.
      do items.push_back(group_item());
      while (accept(TokenKind::Comma));
      expect(TokenKind::RightParen, ")");
      auto* e = node<ExprList>();
      e->kind = ExprKind::GroupingSet;
      e->grouping = ExprList::Grouping::Sets;
      e->items = list(items);
      e->span = span_from(begin);
      return e;
    }
  }
  // A plain expression in either dialect, and every SQLite item; "GROUPING(a)" without SETS
  // reaches array_row_or_grouping through primary.
  return expr();
}

}  // namespace tarvex::sql::detail
