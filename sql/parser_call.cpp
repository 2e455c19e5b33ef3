// PostgreSQL's keyword-led calls: the calls led by a keyword with a syntax
// of their own (CAST, EXTRACT, TRIM, COLLATION FOR ...) and the keyword
// values (CURRENT_DATE ...).
#include "sql/parser_internal.h"

namespace tarvex::sql::detail {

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

const Expr* Parser::cast_expr(std::uint32_t begin) {
  take();  // CAST
  Depth depth(*this);
  expect(TokenKind::LeftParen, "(");
  auto* c = node<Cast>();
  c->kind = ExprKind::Cast;
  c->form = Cast::Form::Cast;
  c->operand = expr();
  expect(Keyword::As);
  c->type = type_name();
  expect(TokenKind::RightParen, ")");
  c->span = span_from(begin);
  return c;
}

// PostgreSQL's keyword-led calls; nullptr when `word` leads none. Each form
// counts for two levels of nesting, this function's frame being large.
const Expr* Parser::special_call(const Tok& at_word) {
  // A copy: the call's arguments are read before its word is used again.
  const Tok word = at_word;
  const Keyword k = word.keyword;
  const std::uint32_t begin = word.begin;
  auto make = [&](const std::vector<FunctionArg>& args, CallForm form) {
    return keyword_call(word, args, form);
  };
  auto arg = [](const Expr* e) { return FunctionArg{nullptr, e, false}; };
  if (k == Keyword::Collation && at(Keyword::For, 1)) {
    take();
    take();
    Depth depth(*this, 2);
    expect(TokenKind::LeftParen, "(");
    std::vector<FunctionArg> args{arg(expr())};
    expect(TokenKind::RightParen, ")");
    return make(args, CallForm::Special);
  }
  if (k == Keyword::Array) {
    take();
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
    const_cast<Expr*>(a)->span.begin = begin;
    return a;
  }
  if (k == Keyword::Row && at(TokenKind::LeftParen, 1)) {
    take();
    Depth depth(*this, 2);
    auto* r = node<ExprList>();
    r->kind = ExprKind::Row;
    r->keyword = true;
    if (at(TokenKind::RightParen, 1)) {
      take();
      take();
    } else {
      r->items = paren_expr_list();
    }
    r->span = span_from(begin);
    return r;
  }
  if (keyword_info(k).pg != PgCategory::ColName || !at(TokenKind::LeftParen, 1) ||
      word.quote != QuoteStyle::None)
    return nullptr;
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
    case Keyword::Grouping:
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
