// Type names, and the literals a type name leads (DATE '2024-01-31',
// INTERVAL '1' DAY TO SECOND).
#include "sql/parser_internal.h"

namespace tarvex::sql::detail {
namespace {

// The six field keywords of an interval qualifier, checked both after an interval literal's string
// and inside an INTERVAL type name.
bool interval_field(Keyword k) {
  return k == Keyword::Year || k == Keyword::Month || k == Keyword::Day || k == Keyword::Hour ||
         k == Keyword::Minute || k == Keyword::Second;
}

}  // namespace

// Keywords that name a PostgreSQL type with a grammar of its own.
bool pg_type_keyword(Keyword k) {
  switch (k) {
    case Keyword::Bigint:
    case Keyword::Bit:
    case Keyword::Boolean:
    case Keyword::Char:
    case Keyword::Character:
    case Keyword::Dec:
    case Keyword::Decimal:
    case Keyword::Double:
    case Keyword::Float:
    case Keyword::Int:
    case Keyword::Integer:
    case Keyword::Interval:
    case Keyword::National:
    case Keyword::Nchar:
    case Keyword::Numeric:
    case Keyword::Real:
    case Keyword::Smallint:
    case Keyword::Time:
    case Keyword::Timestamp:
    case Keyword::Varchar:
      return true;
    default:
      return false;
  }
}

// Reads the string literal after an already parsed type. An interval qualifier is read only when
// the type is the single unquoted word INTERVAL. Example: INTERVAL '1' DAY TO SECOND(3) takes DAY,
// then TO and SECOND, then (3), and the qualifier spans "DAY TO SECOND(3)".
const Expr* Parser::typed_string(const TypeName* type, std::uint32_t begin) {
  auto* e = node<TypedString>();
  e->kind = ExprKind::TypedString;
  e->type = type;
  e->value = string_literal();
  // INTERVAL '1' DAY TO SECOND: the fields after the string.
  if (type->name.parts.size() == 1 && type->name.parts[0].keyword == Keyword::Interval &&
      type->name.parts[0].quote == QuoteStyle::None && interval_field(peek().keyword)) {
    // The qualifier's span starts at the first field, so it leaves out the string.
    const std::uint32_t qb = here();
    take();
    if (accept(Keyword::To)) {
      if (!interval_field(peek().keyword)) fail("an interval field");
      take();
    }
    // prev() is the last field taken, so a precision is read after SECOND, whether it stands alone
    // or ends a range.
    if (prev().keyword == Keyword::Second && at(TokenKind::LeftParen)) {
      take();
      primary();
      expect(TokenKind::RightParen, ")");
    }
    e->qualifier = span_from(qb);
  }
  e->span = span_from(begin);
  return e;
}

const TypeName* Parser::type_name() {
  const std::uint32_t begin = here();
  auto* t = node<TypeName>();
  std::vector<Ident> words;
  std::vector<const Expr*> mods;
  // Type modifiers are constants: anything else is refused here, so no
  // query can hide inside a type.
  auto modifiers = [&] {
    if (!at(TokenKind::LeftParen)) return;
    take();
    do {
      const std::uint32_t mb = here();
      // The sign is taken before the check, so the literal's span and text include it; for -5 the
      // text is "-5".
      if (at_op("-") || at_op("+")) take();
      if (!at(TokenKind::Number) && !at(TokenKind::String) && !at(TokenKind::Word))
        fail("a type modifier");
      const Tok& m = take();
      auto* l = node<Literal>();
      l->kind = ExprKind::Literal;
      // Anything but a string, a word included, is recorded as a number literal.
      l->literal = m.kind == TokenKind::String ? LiteralKind::String : LiteralKind::Number;
      l->span = span_from(mb);
      l->text = tree_.text().substr(mb, prev().end - mb);
      l->value = value(m);
      mods.push_back(l);
    } while (accept(TokenKind::Comma));
    expect(TokenKind::RightParen, ")");
  };
  // For SQLite every modifier must be a signed number: at most two, and the loop stops after the
  // first unless a comma follows.
  if (sqlite()) {
    // One or more words (or strings), then (n) or (n, m) with signed numbers.
    auto type_word = [&] {
      const Tok& w = peek();
      if (w.kind == TokenKind::String) return true;
      return w.kind == TokenKind::Word && is_name(w, NameUse::Bare);
    };
    // CAST(x AS ) has an empty type.
    if (!type_word() && !at(TokenKind::RightParen)) fail("a type name");
    while (type_word()) words.push_back(ident(take()));
    if (accept(TokenKind::LeftParen)) {
      for (int i = 0; i < 2; ++i) {
        const std::uint32_t nb = here();
        if (at_op("+") || at_op("-")) take();
        if (!at(TokenKind::Number)) fail("a number");
        take();
        auto* l = node<Literal>();
        l->kind = ExprKind::Literal;
        l->literal = LiteralKind::Number;
        l->span = span_from(nb);
        l->text = tree_.text().substr(nb, prev().end - nb);
        // The value is the text as written, sign included.
        l->value = l->text;
        mods.push_back(l);
        if (i == 0 && !accept(TokenKind::Comma)) break;
      }
      expect(TokenKind::RightParen, ")");
    }
  } else {
    if (accept(Keyword::Setof)) t->setof = true;
    const Tok w = peek();
    // A quoted word never counts as a keyword, so a quoted "int" goes to the generic name branch.
    const Keyword k = w.quote == QuoteStyle::None ? w.keyword : Keyword::None;
    auto word = [&] { words.push_back(ident(take())); };
    if (k == Keyword::Double) {
      word();
      if (!at(Keyword::Precision)) fail("PRECISION");
      word();
    } else if (k == Keyword::National) {
      word();
      if (!at(Keyword::Character) && !at(Keyword::Char)) fail("CHARACTER");
      word();
      if (at(Keyword::Varying)) word();
      modifiers();
    } else if (k == Keyword::Character || k == Keyword::Char || k == Keyword::Nchar ||
               k == Keyword::Bit) {
      word();
      if (at(Keyword::Varying)) word();
      modifiers();
    } else if (k == Keyword::Time || k == Keyword::Timestamp) {
      word();
      modifiers();
      // All three tokens are checked before any is taken, so a WITH that does not begin WITH TIME
      // ZONE is left for the caller.
      if ((at(Keyword::With) || at(Keyword::Without)) && at(Keyword::Time, 1) &&
          at(Keyword::Zone, 2)) {
        word();
        word();
        word();
      }
    } else if (k == Keyword::Interval) {
      word();
      if (at(TokenKind::LeftParen)) {
        modifiers();
      } else if (interval_field(peek().keyword) && !at(TokenKind::String, 1)) {
        word();
        if (at(Keyword::To) && interval_field(peek(1).keyword)) {
          word();
          word();
        }
        // As in typed_string, only a qualifier ending in SECOND takes a precision, e.g. INTERVAL
        // DAY TO SECOND(6).
        if (words.back().keyword == Keyword::Second) modifiers();
      }
    } else if (pg_type_keyword(k) || k == Keyword::Int || k == Keyword::Boolean) {
      word();
      modifiers();
    } else {
      // A generic, possibly qualified, type name.
      if (!is_name(w, NameUse::Function)) fail("a type name");
      word();
      // Each part after a period must pass the label-name test, or the period is left for the
      // caller.
      while (at(TokenKind::Period) && is_name(peek(1), NameUse::Label)) {
        take();
        word();
      }
      modifiers();
    }
    // Array bounds: [] [3] ... or ARRAY [3].
    if (accept(Keyword::Array)) {
      ++t->array_dimensions;
      if (accept(TokenKind::LeftBracket)) {
        if (at(TokenKind::Number)) take();
        expect(TokenKind::RightBracket, "]");
      }
    } else {
      while (at(TokenKind::LeftBracket)) {
        take();
        if (at(TokenKind::Number)) take();
        expect(TokenKind::RightBracket, "]");
        ++t->array_dimensions;
      }
    }
  }
  // The name's span ends at the last token taken, so it also covers any modifiers and array
  // bounds.
  t->name = ObjectName{list(words), Span{begin, prev().end}};
  t->modifiers = list(mods);
  t->span = span_from(begin);
  return t;
}

}  // namespace tarvex::sql::detail
