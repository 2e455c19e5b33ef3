// PostgreSQL's keyword-led calls: the calls a keyword leads with a syntax
// of their own (CAST, EXTRACT, TRIM, COLLATION FOR, the XML and SQL/JSON
// calls ...) and the keywords that stand for a value (CURRENT_DATE ...).
// They stand wherever a function call does, in an expression and as a FROM
// item alike; CAST and the keyword values are SQLite's too.
#include "sql/parser_internal.h"

namespace tarvex::sql::detail {
namespace {

// The keywords that stand for a value of their own.
bool keyword_value(Keyword k) {
  switch (k) {
    case Keyword::CurrentDate:
    case Keyword::CurrentTime:
    case Keyword::CurrentTimestamp:
    case Keyword::Localtime:
    case Keyword::Localtimestamp:
    case Keyword::CurrentRole:
    case Keyword::CurrentUser:
    case Keyword::SessionUser:
    case Keyword::User:
    case Keyword::CurrentCatalog:
    case Keyword::CurrentSchema:
      return true;
    default:
      return false;
  }
}

}  // namespace

const Expr* Parser::keyword_literal() {
  const Tok& t = take();
  const std::uint32_t begin = t.begin;
  auto* l = node<Literal>();
  l->kind = ExprKind::Literal;
  l->literal = LiteralKind::Keyword;
  l->keyword = t.keyword;
  if (postgres() &&
      (t.keyword == Keyword::CurrentTime || t.keyword == Keyword::CurrentTimestamp ||
       t.keyword == Keyword::Localtime || t.keyword == Keyword::Localtimestamp) &&
      at(TokenKind::LeftParen)) {
    take();
    if (!at(TokenKind::Number)) fail("a precision");
    l->precision = primary();
    expect(TokenKind::RightParen, ")");
  }
  l->span = span_from(begin);
  l->text = tree_.text().substr(l->span.begin, l->span.end - l->span.begin);
  return l;
}

// CAST(x AS type), and PostgreSQL's TREAT(x AS type).
const Expr* Parser::cast_expr(Cast::Form form) {
  const std::uint32_t begin = here();
  take();  // CAST or TREAT
  Depth depth(*this);
  expect(TokenKind::LeftParen, "(");
  auto* c = node<Cast>();
  c->kind = ExprKind::Cast;
  c->form = form;
  c->operand = expr();
  expect(Keyword::As);
  c->type = type_name();
  expect(TokenKind::RightParen, ")");
  c->span = span_from(begin);
  return c;
}

// PostgreSQL's func_expr_common_subexpr, and the SQL/JSON aggregates: the
// calls a keyword leads, at the current token; nullptr, with nothing read,
// when it leads none. Without `windowless` an aggregate takes FILTER and
// OVER after its parentheses; a FROM item's call takes neither. Only which
// form it is is decided here, in a small frame: CAST and TREAT nest as
// deeply as SQLite's CAST does.
const Expr* Parser::special_call(bool windowless) {
  const Keyword k = peek().keyword;
  // Every form is led by an unquoted keyword (a quoted word is none).
  if (k == Keyword::None) return nullptr;
  if (at_json_call()) return json_call(windowless);
  if (keyword_value(k)) {
    // current_schema() is a call of the function of that name.
    if (at(TokenKind::LeftParen, 1) && keyword_info(k).pg == PgCategory::TypeFuncName)
      return nullptr;
    return keyword_literal();
  }
  if (k == Keyword::Collation) return at(Keyword::For, 1) ? special_form() : nullptr;
  if (!at(TokenKind::LeftParen, 1)) return nullptr;
  if (k == Keyword::Cast) return cast_expr(Cast::Form::Cast);
  if (k == Keyword::Treat) return cast_expr(Cast::Form::Treat);
  if (keyword_info(k).pg != PgCategory::ColName) return nullptr;
  return special_form();
}

// The keyword-led calls whose arguments have a syntax of their own, at their
// keyword; nullptr, with nothing read, for a column-name keyword before "("
// that leads none. Each form counts for two levels of nesting, this
// function's frame being large.
const Expr* Parser::special_form() {
  // A copy: the call's arguments are read before its word is used again.
  const Tok word = peek();
  const Keyword k = word.keyword;
  auto make = [&](const std::vector<FunctionArg>& args, CallForm form) {
    return keyword_call(word, args, form);
  };
  auto arg = [](const Expr* e) { return FunctionArg{nullptr, e, false}; };
  if (k == Keyword::Collation) {
    take();
    take();
    Depth depth(*this, 2);
    expect(TokenKind::LeftParen, "(");
    std::vector<FunctionArg> args{arg(expr())};
    expect(TokenKind::RightParen, ")");
    return make(args, CallForm::Special);
  }
  std::vector<FunctionArg> args;
  switch (k) {
    case Keyword::Xmlelement:
    case Keyword::Xmlexists:
    case Keyword::Xmlforest:
    case Keyword::Xmlparse:
    case Keyword::Xmlpi:
    case Keyword::Xmlroot:
    case Keyword::Xmlserialize:
      return xml_call(word);
    case Keyword::Coalesce:
    case Keyword::Greatest:
    case Keyword::Least:
    case Keyword::Nullif:
    case Keyword::Xmlconcat: {
      take();
      Depth depth(*this, 2);
      for (const Expr* e : paren_expr_list()) args.push_back(arg(e));
      return make(args, CallForm::Plain);
    }
    case Keyword::Extract: {
      take();
      take();
      Depth depth(*this, 2);
      if (at(TokenKind::String)) {
        args.push_back(arg(string_literal()));
      } else {
        const Tok& field = take();
        if (field.kind != TokenKind::Word) fail_at(field, "a field name");
        auto* c = node<ColumnRef>();
        c->kind = ExprKind::Column;
        c->parts = list(std::vector<Ident>{ident(field)});
        c->span = Span{field.begin, field.end};
        args.push_back(arg(c));
      }
      expect(Keyword::From);
      args.push_back(arg(expr()));
      expect(TokenKind::RightParen, ")");
      return make(args, CallForm::Special);
    }
    case Keyword::Position: {
      take();
      take();
      Depth depth(*this, 2);
      args.push_back(arg(expr_above(kPgLike)));
      expect(Keyword::In);
      args.push_back(arg(expr_above(kPgLike)));
      expect(TokenKind::RightParen, ")");
      return make(args, CallForm::Special);
    }
    case Keyword::Substring:
    case Keyword::Overlay: {
      take();
      take();
      Depth depth(*this, 2);
      CallForm form = CallForm::Plain;
      if (!at(TokenKind::RightParen)) {
        args.push_back(arg(expr()));
        if (accept(TokenKind::Comma)) {
          do args.push_back(arg(expr()));
          while (accept(TokenKind::Comma));
        } else if (k == Keyword::Overlay) {
          form = CallForm::Special;
          expect(Keyword::Placing);
          args.push_back(arg(expr()));
          expect(Keyword::From);
          args.push_back(arg(expr()));
          if (accept(Keyword::For)) args.push_back(arg(expr()));
        } else if (accept(Keyword::Similar)) {
          form = CallForm::Special;
          args.push_back(arg(expr()));
          expect(Keyword::Escape);
          args.push_back(arg(expr()));
        } else {
          form = CallForm::Special;
          if (accept(Keyword::From)) {
            args.push_back(arg(expr()));
            if (accept(Keyword::For)) args.push_back(arg(expr()));
          } else {
            expect(Keyword::For);
            args.push_back(arg(expr()));
            if (accept(Keyword::From)) args.push_back(arg(expr()));
          }
        }
      }
      expect(TokenKind::RightParen, ")");
      return make(args, form);
    }
    case Keyword::Trim: {
      take();
      take();
      Depth depth(*this, 2);
      if (!accept(Keyword::Both) && !accept(Keyword::Leading)) accept(Keyword::Trailing);
      if (accept(Keyword::From)) {
        for (const Expr* e : expr_list()) args.push_back(arg(e));
      } else {
        args.push_back(arg(expr()));
        if (accept(Keyword::From) || accept(TokenKind::Comma)) {
          for (const Expr* e : expr_list()) args.push_back(arg(e));
        }
      }
      expect(TokenKind::RightParen, ")");
      return make(args, CallForm::Special);
    }
    case Keyword::Normalize: {
      take();
      take();
      Depth depth(*this, 2);
      args.push_back(arg(expr()));
      if (accept(TokenKind::Comma)) {
        if (!accept(Keyword::Nfc) && !accept(Keyword::Nfd) && !accept(Keyword::Nfkc))
          expect(Keyword::Nfkd);
      }
      expect(TokenKind::RightParen, ")");
      return make(args, CallForm::Special);
    }
    default:
      return nullptr;
  }
}

const Function* Parser::keyword_call(const Tok& word, const std::vector<FunctionArg>& args,
                                     CallForm form) {
  auto* f = node<Function>();
  f->kind = ExprKind::Function;
  f->form = form;
  f->name = ObjectName{list(std::vector<Ident>{ident(word)}), Span{word.begin, word.end}};
  f->args = list(args);
  f->span = span_from(word.begin);
  return f;
}

}  // namespace tarvex::sql::detail
