// PostgreSQL's SQL/JSON forms: the constructors (JSON_OBJECT, JSON_ARRAY and
// their aggregates), JSON(), JSON_SCALAR(), JSON_SERIALIZE(), the query
// functions (JSON_EXISTS, JSON_QUERY, JSON_VALUE) and JSON_TABLE. Each is a
// call of its keyword whose arguments are every expression it holds, so that
// the walk sees them all; the clauses that hold none are read and dropped.
#include "sql/parser_internal.h"
#include "util/ascii.h"

namespace tarvex::sql::detail {
namespace {

// Whether `key` may lead a JSON_OBJECT entry "key VALUE value": PostgreSQL
// takes only a c_expr there, no operator at its top (':' takes any).
bool plain_operand(const Expr& key) {
  switch (key.kind) {
    case ExprKind::Literal:
    case ExprKind::Placeholder:
    case ExprKind::Column:
    case ExprKind::Function:
    case ExprKind::TypedString:
    case ExprKind::Case:
    case ExprKind::Subquery:
    case ExprKind::Exists:
    case ExprKind::ArrayQuery:
    case ExprKind::Array:
    case ExprKind::Row:
    case ExprKind::Nested:
    case ExprKind::Subscript:
    case ExprKind::Field:
      return true;
    case ExprKind::Cast:
      return key.as<Cast>().form != Cast::Form::DoubleColon;  // CAST() and TREAT()
    default:
      return false;
  }
}

}  // namespace

bool Parser::at_json_call() const {
  // Most words asked about are no keyword: the keyword first.
  const Tok& t = peek();
  switch (t.keyword) {
    case Keyword::Json:
    case Keyword::JsonArray:
    case Keyword::JsonArrayagg:
    case Keyword::JsonExists:
    case Keyword::JsonObject:
    case Keyword::JsonObjectagg:
    case Keyword::JsonQuery:
    case Keyword::JsonScalar:
    case Keyword::JsonSerialize:
    case Keyword::JsonValue:
      return t.quote == QuoteStyle::None && at(TokenKind::LeftParen, 1);
    default:
      return false;
  }
}

// [FORMAT JSON [ENCODING UTF8 | UTF16 | UTF32]]; PostgreSQL knows no other
// encoding there.
bool Parser::json_format() {
  if (!at(Keyword::Format) || !at(Keyword::Json, 1)) return false;
  take();
  take();
  if (accept(Keyword::Encoding)) {
    const Ident encoding = name(NameUse::Column, "an encoding name");
    if (!ascii::equals_ignoring_case(encoding.value, "utf8") &&
        !ascii::equals_ignoring_case(encoding.value, "utf16") &&
        !ascii::equals_ignoring_case(encoding.value, "utf32"))
      fail_at(prev(), "UTF8, UTF16 or UTF32");
  }
  return true;
}

// a_expr [FORMAT JSON ...]
const Expr* Parser::json_value(std::vector<FunctionArg>& args) {
  const Expr* e = expr();
  args.push_back(FunctionArg{nullptr, e, false});
  json_format();
  return e;
}

// [RETURNING type [FORMAT JSON ...]]
void Parser::json_returning() {
  if (!accept(Keyword::Returning)) return;
  type_name();
  json_format();
}

// [WITH | WITHOUT UNIQUE [KEYS]]
void Parser::json_unique() {
  if ((at(Keyword::With) || at(Keyword::Without)) && at(Keyword::Unique, 1)) {
    take();
    take();
    accept(Keyword::Keys);
  }
}

// [NULL | ABSENT ON NULL]
void Parser::json_on_null() {
  if ((at(Keyword::Null) || at(Keyword::Absent)) && at(Keyword::On, 1) && at(Keyword::Null, 2)) {
    take();
    take();
    take();
  }
}

// key ':' value, or key VALUE value with a key that has no operator at its
// top. False, having read only the key, when neither follows it.
bool Parser::json_entry(std::vector<FunctionArg>& args, const Expr* key) {
  if (at(TokenKind::Colon)) {
    take();
  } else if (at(Keyword::Value)) {
    if (!plain_operand(*key)) fail(":");
    take();
  } else {
    return false;
  }
  args.push_back(FunctionArg{nullptr, key, false});
  json_value(args);
  return true;
}

// PASSING value AS name, ...
void Parser::json_passing(std::vector<FunctionArg>& args) {
  if (!accept(Keyword::Passing)) return;
  do {
    json_value(args);
    expect(Keyword::As);
    name(NameUse::Label, "an argument name");
  } while (accept(TokenKind::Comma));
}

// One behaviour: ERROR, NULL, TRUE, FALSE, UNKNOWN, EMPTY [ARRAY | OBJECT]
// or DEFAULT expr; false when none is here.
bool Parser::json_behavior(std::vector<FunctionArg>& args) {
  switch (peek().quote == QuoteStyle::None ? peek().keyword : Keyword::None) {
    case Keyword::Default:
      take();
      args.push_back(FunctionArg{nullptr, expr(), false});
      return true;
    case Keyword::Error:
    case Keyword::Null:
    case Keyword::True:
    case Keyword::False:
    case Keyword::Unknown:
      take();
      return true;
    case Keyword::Empty:
      take();
      if (!accept(Keyword::Array)) accept(Keyword::Object);
      return true;
    default:
      return false;
  }
}

// [behaviour ON EMPTY] [behaviour ON ERROR]; with only `on_error`, the
// second alone.
void Parser::json_behaviors(std::vector<FunctionArg>& args, bool on_error_only) {
  if (!json_behavior(args)) return;
  expect(Keyword::On);
  if (on_error_only || !accept(Keyword::Empty)) {
    expect(Keyword::Error);
    return;
  }
  if (!json_behavior(args)) return;
  expect(Keyword::On);
  expect(Keyword::Error);
}

// [WITH [CONDITIONAL | UNCONDITIONAL] [ARRAY] WRAPPER | WITHOUT [ARRAY] WRAPPER]
// [KEEP | OMIT QUOTES [ON SCALAR STRING]]
void Parser::json_wrapper_and_quotes() {
  if (at(Keyword::Without) && (at(Keyword::Wrapper, 1) || at(Keyword::Array, 1))) {
    take();
    accept(Keyword::Array);
    expect(Keyword::Wrapper);
  } else if (at(Keyword::With) && (at(Keyword::Wrapper, 1) || at(Keyword::Array, 1) ||
                                   at(Keyword::Conditional, 1) || at(Keyword::Unconditional, 1))) {
    take();
    if (!accept(Keyword::Conditional)) accept(Keyword::Unconditional);
    accept(Keyword::Array);
    expect(Keyword::Wrapper);
  }
  if (at(Keyword::Keep) || at(Keyword::Omit)) {
    take();
    expect(Keyword::Quotes);
    if (accept(Keyword::On)) {
      expect(Keyword::Scalar);
      expect(Keyword::String);
    }
  }
}

// context [FORMAT JSON], path [PASSING ...]: what the query functions and
// JSON_TABLE begin with. JSON_TABLE's path is a string and may be named.
void Parser::json_context_and_path(std::vector<FunctionArg>& args, bool table) {
  json_value(args);
  expect(TokenKind::Comma, ",");
  const Expr* path = expr();
  if (table) {
    if (path->kind != ExprKind::Literal || path->as<Literal>().literal != LiteralKind::String)
      fail_at(prev(), "a string path");
    if (accept(Keyword::As)) name(NameUse::Column, "a path name");
  }
  args.push_back(FunctionArg{nullptr, path, false});
  json_passing(args);
}

// The keyword forms at_json_call() finds; each counts for two levels of
// nesting, as the other keyword calls do.
const Expr* Parser::json_call(bool windowless) {
  const Tok word = take();
  const Keyword k = word.keyword;
  const std::uint32_t parens = here();
  take();  // (
  Depth depth(*this, 2);
  std::vector<FunctionArg> args;
  CallForm form = CallForm::Special;
  Function* aggregate = nullptr;
  switch (k) {
    case Keyword::JsonObject: {
      if (at(TokenKind::RightParen) || at(Keyword::Returning)) {
        json_returning();
        break;
      }
      // The entries, or the arguments of the older json_object() function.
      const bool named = at_name(NameUse::Function) && (at_op("=>", 1) || at_op(":=", 1));
      if (!named) {
        const Expr* key = expr();
        if (json_entry(args, key)) {
          while (accept(TokenKind::Comma)) json_entry_or_fail(args);
          json_on_null();
          json_unique();
          json_returning();
          break;
        }
        args.push_back(FunctionArg{nullptr, key, false});
        if (!accept(TokenKind::Comma)) {
          form = CallForm::Plain;
          break;
        }
      }
      form = CallForm::Plain;
      do {
        FunctionArg a;
        if (at_name(NameUse::Function) && (at_op("=>", 1) || at_op(":=", 1))) {
          a.name = arena_.make<Ident>(ident(take()));
          take();
        }
        a.value = expr();
        args.push_back(a);
      } while (accept(TokenKind::Comma));
      break;
    }
    case Keyword::JsonArray: {
      if (at(TokenKind::RightParen) || at(Keyword::Returning)) {
        json_returning();
        break;
      }
      if (at(Keyword::Select) || at(Keyword::Values) || at(Keyword::With) || at(Keyword::Table)) {
        const std::uint32_t qb = here();
        auto* q = node<QueryExpr>();
        q->kind = ExprKind::Subquery;
        q->query = query();
        q->span = span_from(qb);
        args.push_back(FunctionArg{nullptr, q, false});
        json_format();
        json_returning();
        break;
      }
      const Expr* first = json_value(args);
      // ((SELECT ...) UNION ...): a query whose first operand has
      // parentheses of its own, with no FORMAT after it.
      if (const Query* continued =
              prev().end == first->span.end ? query_continued(first) : nullptr) {
        auto* q = node<QueryExpr>();
        q->kind = ExprKind::Subquery;
        q->query = continued;
        q->span = span_from(first->span.begin);
        args.back().value = q;
        json_format();
        json_returning();
        break;
      }
      while (accept(TokenKind::Comma)) json_value(args);
      json_on_null();
      json_returning();
      break;
    }
    case Keyword::JsonObjectagg: {
      json_entry_or_fail(args);
      json_on_null();
      json_unique();
      json_returning();
      aggregate = node<Function>();
      break;
    }
    case Keyword::JsonArrayagg: {
      json_value(args);
      aggregate = node<Function>();
      if (at(Keyword::Order) && at(Keyword::By, 1)) {
        take();
        take();
        aggregate->order_by = order_by_list();
      }
      json_on_null();
      json_returning();
      break;
    }
    case Keyword::Json:
      json_value(args);
      json_unique();
      break;
    case Keyword::JsonScalar:
      args.push_back(FunctionArg{nullptr, expr(), false});
      break;
    case Keyword::JsonSerialize:
      json_value(args);
      json_returning();
      break;
    case Keyword::JsonExists:
      json_context_and_path(args, false);
      json_behaviors(args, true);
      break;
    case Keyword::JsonQuery:
      json_context_and_path(args, false);
      json_returning();
      json_wrapper_and_quotes();
      json_behaviors(args, false);
      break;
    default:  // JsonValue
      json_context_and_path(args, false);
      json_returning();
      json_behaviors(args, false);
      break;
  }
  expect(TokenKind::RightParen, ")");
  if (aggregate == nullptr) return keyword_call(word, args, form);
  // The aggregates take FILTER and OVER after their parentheses, in an
  // expression.
  aggregate->kind = ExprKind::Function;
  aggregate->form = CallForm::Special;
  aggregate->name = ObjectName{list(std::vector<Ident>{ident(word)}), Span{word.begin, word.end}};
  aggregate->args = list(args);
  aggregate->args_span = span_from(parens);
  if (!windowless && at(Keyword::Filter) && at(TokenKind::LeftParen, 1) && at(Keyword::Where, 2)) {
    take();
    take();
    take();
    aggregate->filter = expr();
    expect(TokenKind::RightParen, ")");
  }
  if (!windowless && at(Keyword::Over)) aggregate->over = over_clause();
  aggregate->span = span_from(word.begin);
  return aggregate;
}

void Parser::json_entry_or_fail(std::vector<FunctionArg>& args) {
  const Expr* key = expr();
  if (!json_entry(args, key)) fail(": or VALUE");
}

// JSON_TABLE(context, path [AS name] [PASSING ...] COLUMNS (...)
// [behaviour ON ERROR]), a FROM item only.
const Expr* Parser::json_table() {
  const Tok word = take();
  take();  // (
  Depth depth(*this, 2);
  std::vector<FunctionArg> args;
  json_context_and_path(args, true);
  json_columns(args);
  json_behaviors(args, true);
  expect(TokenKind::RightParen, ")");
  return keyword_call(word, args, CallForm::Special);
}

// COLUMNS (column, ...), NESTED ones within.
void Parser::json_columns(std::vector<FunctionArg>& args) {
  Depth depth(*this);
  expect(Keyword::Columns);
  expect(TokenKind::LeftParen, "(");
  auto path = [&](bool required) {
    if (required) {
      accept(Keyword::Path);
    } else if (!accept(Keyword::Path)) {
      return;
    }
    if (!at(TokenKind::String)) fail("a string path");
    take();
  };
  do {
    // NESTED before PATH or a string leads a nested list; otherwise it names
    // a column.
    if (at(Keyword::Nested) && (at(Keyword::Path, 1) || at(TokenKind::String, 1))) {
      take();
      path(true);
      if (accept(Keyword::As)) name(NameUse::Column, "a path name");
      json_columns(args);
      continue;
    }
    name(NameUse::Column, "a column name");
    if (at(Keyword::For) && at(Keyword::Ordinality, 1)) {
      take();
      take();
      continue;
    }
    type_name();
    if (accept(Keyword::Exists)) {
      path(false);
      json_behaviors(args, true);
      continue;
    }
    json_format();
    path(false);
    json_wrapper_and_quotes();
    json_behaviors(args, false);
  } while (accept(TokenKind::Comma));
  expect(TokenKind::RightParen, ")");
}

}  // namespace tarvex::sql::detail
