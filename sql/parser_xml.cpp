// PostgreSQL's XML forms: the XML calls with a syntax of their own and
// XMLTABLE.
#include "sql/parser_internal.h"

namespace tarvex::sql::detail {

// PostgreSQL's XML functions with a syntax of their own. Every expression
// they hold becomes an argument, so that the walk sees it.
const Expr* Parser::xml_call(const Tok& word) {
  const Keyword k = word.keyword;
  take();
  take();
  Depth depth(*this, 2);
  std::vector<FunctionArg> args;
  auto add = [&](const Expr* e) { args.push_back(FunctionArg{nullptr, e, false}); };
  // a_expr [AS label], as in XMLATTRIBUTES and XMLFOREST
  auto attributes = [&] {
    do {
      add(expr());
      if (accept(Keyword::As)) name(NameUse::Label, "a name");
    } while (accept(TokenKind::Comma));
  };
  auto document_or_content = [&] {
    if (!accept(Keyword::Document)) expect(Keyword::Content);
  };
  switch (k) {
    case Keyword::Xmlelement:
      // xmlelement(NAME e [, xmlattributes(...)] [, content, ...])
      expect(Keyword::Name);
      name(NameUse::Label, "an element name");
      if (accept(TokenKind::Comma)) {
        if (at(Keyword::Xmlattributes) && at(TokenKind::LeftParen, 1)) {
          take();
          take();
          attributes();
          expect(TokenKind::RightParen, ")");
          if (accept(TokenKind::Comma)) {
            for (const Expr* e : expr_list()) add(e);
          }
        } else {
          for (const Expr* e : expr_list()) add(e);
        }
      }
      break;
    case Keyword::Xmlforest:
      attributes();
      break;
    case Keyword::Xmlexists: {
      Chain chain(*this);
      add(postfix(primary(), false, false));
      xml_passing(args);
      break;
    }
    case Keyword::Xmlparse:
      document_or_content();
      add(expr());
      if ((at(Keyword::Preserve) || at(Keyword::Strip)) && at(Keyword::Whitespace, 1)) {
        take();
        take();
      }
      break;
    case Keyword::Xmlpi:
      expect(Keyword::Name);
      name(NameUse::Label, "a target name");
      if (accept(TokenKind::Comma)) add(expr());
      break;
    case Keyword::Xmlroot:
      // xmlroot(x, VERSION v | VERSION NO VALUE [, STANDALONE YES | NO | NO VALUE])
      add(expr());
      expect(TokenKind::Comma, ",");
      expect(Keyword::Version);
      if (at(Keyword::No) && at(Keyword::Value, 1)) {
        take();
        take();
      } else {
        add(expr());
      }
      if (accept(TokenKind::Comma)) {
        expect(Keyword::Standalone);
        if (!accept(Keyword::Yes)) {
          expect(Keyword::No);
          accept(Keyword::Value);
        }
      }
      break;
    default:  // Xmlserialize: xmlserialize(DOCUMENT | CONTENT x AS type [[NO] INDENT])
      document_or_content();
      add(expr());
      expect(Keyword::As);
      // A simple type: no SETOF, no array bounds.
      if (at(Keyword::Setof)) fail("a type name");
      if (type_name()->array_dimensions != 0) fail_at(prev(), ")");
      if (!accept(Keyword::Indent) && at(Keyword::No) && at(Keyword::Indent, 1)) {
        take();
        take();
      }
      break;
  }
  expect(TokenKind::RightParen, ")");
  return keyword_call(word, args, CallForm::Special);
}

// PASSING [BY REF | BY VALUE] c_expr [BY REF | BY VALUE]
void Parser::xml_passing(std::vector<FunctionArg>& args) {
  expect(Keyword::Passing);
  auto mechanism = [&] {
    if (at(Keyword::By) && (at(Keyword::Ref, 1) || at(Keyword::Value, 1))) {
      take();
      take();
    }
  };
  mechanism();
  Chain chain(*this);
  args.push_back(FunctionArg{nullptr, postfix(primary(), false, false), false});
  mechanism();
}

// XMLTABLE([XMLNAMESPACES(...),] row PASSING doc COLUMNS column, ...), a
// FROM item only.
const Expr* Parser::xml_table() {
  const Tok word = take();
  Depth depth(*this, 2);
  expect(TokenKind::LeftParen, "(");
  std::vector<FunctionArg> args;
  auto add = [&](const Expr* e) { args.push_back(FunctionArg{nullptr, e, false}); };
  if (at(Keyword::Xmlnamespaces) && at(TokenKind::LeftParen, 1)) {
    take();
    take();
    do {
      if (accept(Keyword::Default)) {
        add(expr_above(kPgIs));
      } else {
        add(expr_above(kPgIs));
        expect(Keyword::As);
        name(NameUse::Label, "a namespace name");
      }
    } while (accept(TokenKind::Comma));
    expect(TokenKind::RightParen, ")");
    expect(TokenKind::Comma, ",");
  }
  {
    Chain chain(*this);
    add(postfix(primary(), false, false));
  }
  xml_passing(args);
  expect(Keyword::Columns);
  do {
    name(NameUse::Column, "a column name");
    if (at(Keyword::For) && at(Keyword::Ordinality, 1)) {
      take();
      take();
      continue;
    }
    type_name();
    // Options, each once: DEFAULT x, NULL or NOT NULL, PATH x (PostgreSQL
    // before 17 reads PATH as a name, "path" quoted as well).
    bool has_default = false;
    bool has_nullability = false;
    bool has_path = false;
    auto once = [&](bool& seen) {
      if (seen) fail(",");
      seen = true;
    };
    for (;;) {
      const Tok& t = peek();
      if (t.keyword == Keyword::Default) {
        once(has_default);
        take();
        add(expr_above(kPgIs));
      } else if (t.keyword == Keyword::Not && at(Keyword::Null, 1)) {
        once(has_nullability);
        take();
        take();
      } else if (t.keyword == Keyword::Null) {
        once(has_nullability);
        take();
      } else if (t.kind == TokenKind::Word &&
                 (t.quote == QuoteStyle::None ? t.keyword == Keyword::Path : value(t) == "path")) {
        once(has_path);
        take();
        add(expr_above(kPgIs));
      } else {
        break;
      }
    }
  } while (accept(TokenKind::Comma));
  expect(TokenKind::RightParen, ")");
  return keyword_call(word, args, CallForm::Special);
}

}  // namespace tarvex::sql::detail
