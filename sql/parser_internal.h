// The parser's internal state and the productions shared by its source
// files, sql/parser*.cpp: the productions are declared below by area, each
// under the name of the file that holds it. Not for other users.
// A Parser belongs to one thread and one parse.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "sql/ast.h"
#include "sql/parser.h"
#include "sql/parser_token.h"
#include "sql/tokenizer.h"

namespace tarvex::sql::detail {

// Thrown inside the parser only, caught by parse(): the failure is in
// Parser::error_.
struct Stop {};

// Binding levels, loosest first. PostgreSQL and SQLite order their
// operators differently; each dialect has its own table.
enum PgLevel : int {
  kPgOr = 1,
  kPgAnd,
  kPgNot,
  kPgIs,       // IS, ISNULL, NOTNULL (non-associative)
  kPgCompare,  // < > = <= >= <> != (non-associative)
  kPgLike,     // BETWEEN IN LIKE ILIKE SIMILAR (non-associative)
  kPgEscape,
  kPgOp,  // every other operator
  kPgAdd,
  kPgMul,
  kPgExp,
  kPgAt,
  kPgCollate,
  kPgUnary,
};

enum SqliteLevel : int {
  kSqOr = 1,
  kSqAnd,
  kSqNot,
  kSqEqual,    // = == != <> IS LIKE GLOB MATCH REGEXP BETWEEN IN ISNULL NOTNULL
  kSqCompare,  // < <= > >=
  kSqEscape,
  kSqBit,  // & | << >>
  kSqAdd,
  kSqMul,
  kSqConcat,  // || -> ->>
  kSqCollate,
  kSqUnary,
};

// Keywords that name a PostgreSQL type with a grammar of its own.
bool pg_type_keyword(Keyword k);

class Parser {
 public:
  // Parses `text` (already in the arena), pulling its tokens from the
  // tokenizer a batch at a time: only a window of tokens around the current
  // one is kept, however long the text. `interrupt`, when given, is asked
  // every few thousand tokens whether to stop.
  Parser(Tree& tree, Dialect dialect, std::string_view text, const Interrupt* interrupt);
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  List<const Statement*> statements();
  ParseError& error() { return error_; }
  // After a failure of the parser: reads the rest of the text, so that a
  // tokenizer failure anywhere in it is the one reported (as when the whole
  // text was tokenized first). Not after an interruption.
  void settle_failure();

  // ---- tokens. Only a window of tokens around the current one is kept:
  // the chunks behind it are reused for the tokens ahead. A reference to a
  // token holds while the parse moves on by up to a chunk of tokens (a few
  // thousand), so a token kept across a production is kept as a copy.
  // The current token is always read, and the tokens after it in its chunk
  // that are read end at avail_: most tests of a token are one load and one
  // compare, and moving on is one compare more. The end of the text is a
  // token of kind kEndOfText, which no test of a kind matches, and which the
  // parse never moves past.
  [[gnu::always_inline]] const Tok& peek(std::size_t n = 0) const {
    if (n == 0) return *cur_;
    if (cur_ + n < avail_) [[likely]]
      return cur_[n];
    return peek_far(n);
  }
  const Tok& prev() const { return prev_ != nullptr ? *prev_ : at_index(0); }
  [[gnu::always_inline]] const Tok& take() {
    const Tok* const t = cur_;
    if (!t->is_end()) [[likely]] {
      prev_ = t;
      cur_ = t + 1;
      if (cur_ == avail_) [[unlikely]]
        move_on();
    }
    return *t;
  }
  [[gnu::always_inline]] bool at(Keyword k, std::size_t n = 0) const {
    return peek(n).keyword == k;
  }
  // `k` is never kEndOfText, so the end matches no kind.
  [[gnu::always_inline]] bool at(TokenKind k, std::size_t n = 0) const { return peek(n).kind == k; }
  bool at_op(std::string_view op, std::size_t n = 0) const {
    const Tok& t = peek(n);
    return t.kind == TokenKind::Operator && text(t) == op;
  }
  [[gnu::always_inline]] bool accept(Keyword k) {
    if (!at(k)) return false;
    take();
    return true;
  }
  [[gnu::always_inline]] bool accept(TokenKind k) {
    if (!at(k)) return false;
    take();
    return true;
  }
  bool accept_op(std::string_view op) {
    if (!at_op(op)) return false;
    take();
    return true;
  }
  // Inline: most productions expect a token or two, and it is nearly always there.
  [[gnu::always_inline]] void expect(Keyword k) {
    if (!accept(k)) [[unlikely]]
      fail_keyword(k);
  }
  [[gnu::always_inline]] void expect(TokenKind k, std::string_view what) {
    if (!accept(k)) [[unlikely]]
      fail(what);
  }
  // The token as written, and its value.
  std::string_view text(const Tok& t) const { return t.text(text_); }
  std::string_view value(const Tok& t) const { return t.value_in(text_); }
  [[noreturn]] void fail_keyword(Keyword k) const;
  [[noreturn]] void fail(std::string_view what) const;
  [[noreturn]] void fail_at(const Tok& t, std::string_view what) const;

  // The grammar the parse reads: SQLite's, or PostgreSQL's (Generic text
  // is parsed with PostgreSQL's).
  bool postgres() const { return grammar_ == Dialect::Postgres; }
  bool sqlite() const { return grammar_ == Dialect::Sqlite; }
  bool at_end_of_statement() const { return peek().is_end() || at(TokenKind::Semicolon); }
  // A token no operator, postfix form or later clause starts with: what
  // follows most expressions and queries. One test where the productions
  // would each ask for their own forms.
  [[gnu::always_inline]] static bool closes(const Tok& t) {
    constexpr unsigned kClosing = 1u << static_cast<unsigned>(kEndOfText) |
                                  1u << static_cast<unsigned>(TokenKind::Comma) |
                                  1u << static_cast<unsigned>(TokenKind::RightParen) |
                                  1u << static_cast<unsigned>(TokenKind::RightBracket) |
                                  1u << static_cast<unsigned>(TokenKind::Semicolon);
    return ((1u << static_cast<unsigned>(t.kind)) & kClosing) != 0;
  }

  // ---- names (which words can be names is each dialect's own rule)
  enum class NameUse : std::uint8_t {
    Column,    // PostgreSQL ColId; SQLite nm
    Function,  // PostgreSQL type_function_name; SQLite function name
    Label,     // PostgreSQL ColLabel (after AS, after a dot); SQLite nm
    Bare,      // alias without AS: PostgreSQL BareColLabel; SQLite ids
    Table,     // alias of a FROM item without AS: PostgreSQL ColId; SQLite ids
    Object,    // a table's or schema's name: PostgreSQL ColId; SQLite nm, strings too
  };
  bool is_name(const Tok& t, NameUse use) const {
    // Most names are plain words that are no keyword, or quoted; and most
    // tokens asked about that are no name are punctuation.
    if (t.kind == TokenKind::Word) {
      if (t.keyword == Keyword::None || t.quote != QuoteStyle::None) return true;
    } else if (t.kind != TokenKind::String) {
      return false;
    }
    return keyword_or_string_is_name(t, use);
  }
  bool keyword_or_string_is_name(const Tok& t, NameUse use) const;
  bool at_name(NameUse use, std::size_t n = 0) const { return is_name(peek(n), use); }
  Ident ident(const Tok& t) const {
    return Ident{value(t), t.quote, t.keyword, Span{t.begin, t.end}};
  }
  // Inline, so that the name is built where it goes: one returned through
  // memory and then copied stalls on the fields just stored.
  Ident name(NameUse use, std::string_view what) {
    if (!at_name(use)) [[unlikely]]
      fail(what);
    return ident(take());
  }
  ObjectName object_name(NameUse first, std::string_view what);
  List<Ident> name_list_in_parens();

  // ---- statements (parser.cpp, which also holds the token window, the
  // names and the failures declared above)
  const Statement* statement();
  const Statement* opaque(Keyword verb, std::uint32_t begin, const With* with);
  void skip_balanced_to_close();

  // ---- queries and FROM (parser_query.cpp)
  bool starts_query(const Tok& t) const;
  const Query* query();  // [WITH] body [ORDER BY] [LIMIT ...] [locking]
  const Query* query_after(const With* with, const SetExpr* first, std::uint32_t begin);
  // When `first`, perhaps in parentheses of its own, is a subquery that the
  // next token continues as a query (((SELECT 1)) UNION ...): that query,
  // parsed on from it; else none, with nothing read.
  const Query* query_continued(const Expr* first);
  const With* with_clause();
  const SetExpr* set_expr(const SetExpr* first);
  const SetExpr* set_primary();
  const Select* select_core();
  const Values* values();
  List<TableWithJoins> from_list();
  TableWithJoins table_with_joins();
  void joins(std::vector<Join>& out, std::uint32_t begin);
  void sqlite_join_type(Join& j);
  void comma_joins(std::vector<Join>& out);
  const TableFactor* table_factor();
  const TableFactor* paren_factor();
  // PostgreSQL's func_expr_windowless at the current token: a keyword-led
  // call (special_call), or a function application name(args) without
  // WITHIN GROUP, FILTER or OVER, which `application` then points to;
  // nullptr, with nothing read, when neither starts here.
  const Expr* windowless_call(const Function*& application);
  // What a FROM item calls: a function, as PostgreSQL's func_table (WITH
  // ORDINALITY, and an alias that may define the columns, may follow); the
  // functions of ROWS FROM (likewise); or XMLTABLE or JSON_TABLE (a plain
  // alias may follow).
  enum class FromCall : std::uint8_t { Function, RowsFrom, XmlOrJsonTable };
  // The FROM item of `calls` (one call, or those of ROWS FROM), with what
  // follows it. A function application is a named table called with its
  // arguments (a table-valued function), any other call a table function.
  TableFactor* table_call(const Function* application, List<const Expr*> calls, FromCall what);
  const Alias* alias(bool functions);
  List<OrderItem> order_by_list();

  // ---- expressions, names, function calls and windows (parser_expr.cpp)
  const Expr* expr();
  const Expr* expr_above(int level, bool b_expr = false);
  const Expr* prefix(int level, bool b_expr = false);
  const Expr* primary();
  // Casts, subscripts and fields after `e`; without `casts` only the
  // indirection that PostgreSQL's c_expr takes.
  const Expr* postfix(const Expr* e, bool indirection, bool casts = true);
  const Expr* paren_expr();
  // PostgreSQL: ANY, SOME or ALL followed by "(".
  bool at_quantifier() const;
  // The quantifier at the current token and its parenthesised array or
  // subquery, compared with `left` by `op`; spans from `begin`.
  const Quantified* quantified(const Expr* left, std::string_view op, std::uint32_t begin);
  const Expr* name_expr();
  // name(args), then WITHIN GROUP, FILTER and OVER unless `windowless`.
  const Expr* function_call(ObjectName name, std::uint32_t begin, bool windowless = false);
  const Expr* array_row_or_grouping();
  const Expr* case_expr();
  const Literal* string_literal();
  const WindowSpec* window_spec();
  const WindowSpec* over_clause();
  List<const Expr*> expr_list();
  List<const Expr*> paren_expr_list();
  List<FunctionArg> call_args(Function& f);
  const Expr* group_item();

  // ---- keyword-led calls (parser_call.cpp)
  const Expr* special_call(bool windowless);
  [[gnu::noinline]] const Expr* special_form();
  // The call of the keyword `word` with `args`, up to the last token read.
  const Function* keyword_call(const Tok& word, const std::vector<FunctionArg>& args,
                               CallForm form);
  const Expr* cast_expr(Cast::Form form);
  const Expr* keyword_literal();

  // ---- XML (parser_xml.cpp)
  const Expr* xml_call(const Tok& word);
  const Expr* xml_table();
  void xml_passing(std::vector<FunctionArg>& args);

  // ---- SQL/JSON (parser_json.cpp)
  // At a keyword that leads one of the SQL/JSON calls, and its "(".
  bool at_json_call() const;
  // Without `windowless` the aggregates take FILTER and OVER.
  [[gnu::noinline]] const Expr* json_call(bool windowless);
  [[gnu::noinline]] const Expr* json_table();
  void json_columns(std::vector<FunctionArg>& args);
  bool json_format();
  const Expr* json_value(std::vector<FunctionArg>& args);
  void json_returning();
  void json_unique();
  void json_on_null();
  bool json_entry(std::vector<FunctionArg>& args, const Expr* key);
  void json_entry_or_fail(std::vector<FunctionArg>& args);
  void json_passing(std::vector<FunctionArg>& args);
  bool json_behavior(std::vector<FunctionArg>& args);
  void json_behaviors(std::vector<FunctionArg>& args, bool on_error_only);
  void json_wrapper_and_quotes();
  void json_context_and_path(std::vector<FunctionArg>& args, bool table);

  // ---- type names and typed literals (parser_type.cpp)
  const TypeName* type_name();
  const Expr* typed_string(const TypeName* type, std::uint32_t begin);

  // ---- building
  template <class T>
  T* node() {
    return arena_.make<T>();
  }
  void note(Feature f) { tree_.note(f); }
  template <class T>
  List<T> list(const std::vector<T>& v) {
    return arena_.copy(std::span<const T>(v));
  }
  // The entries of `stack` from `base` on, as a list; they leave the stack.
  template <class T>
  List<T> pop_list(std::vector<T>& stack, std::size_t base) {
    const List<T> out = arena_.copy(std::span<const T>(stack).subspan(base));
    stack.resize(base);
    return out;
  }
  Span span_from(std::uint32_t begin) const { return Span{begin, prev().end}; }
  std::uint32_t here() const { return peek().begin; }

  // Counts nesting of the production it lives in, as `levels` levels: a
  // production whose frames take more stack counts for more.
  class Depth {
   public:
    [[gnu::always_inline]] explicit Depth(Parser& p, std::uint32_t levels = 1)
        : p_(p), levels_(levels) {
      p_.depth_ += levels;
      if (p_.depth_ > kMaxDepth) [[unlikely]]
        p_.too_deep();
    }
    ~Depth() { p_.depth_ -= levels_; }
    Depth(const Depth&) = delete;
    Depth& operator=(const Depth&) = delete;

   private:
    Parser& p_;
    std::uint32_t levels_;
  };

  // Postfix links (COLLATE, ::, IS ..., subscripts, fields) are parsed in a
  // loop, but the databases build each one as a node over the previous one
  // and recurse on such chains, some without a limit of their own. So each
  // link counts as one level of nesting for as long as the expression that
  // holds it is being parsed: a Chain gives back its links when it ends.
  class Chain {
   public:
    explicit Chain(Parser& p) : p_(p), links_(p.links_) {}
    ~Chain() {
      p_.depth_ -= p_.links_ - links_;
      p_.links_ = links_;
    }
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;

   private:
    Parser& p_;
    std::uint32_t links_;
  };
  // One more postfix link of the open expression.
  void link();
  [[noreturn]] void too_deep() const;
  // A RecursionLimit failure whose sentence says what was too large.
  [[noreturn]] void too_large(std::string_view what) const;

 private:
  friend class Depth;
  static constexpr std::size_t kChunkShift = 12;
  static constexpr std::size_t kChunk = std::size_t{1} << kChunkShift;
  const Tok& at_index(std::size_t i) const {
    return chunks_[(i >> kChunkShift) - first_chunk_][i & (kChunk - 1)];
  }
  // The index of the current token.
  std::size_t pos() const;
  // The token n after the current one, reading more of the text as needed;
  // the end marker beyond the end.
  const Tok& peek_far(std::size_t n) const;
  // Points cur_ at the token at index `i`, reading more of the text as
  // needed; avail_ follows.
  void point_at(std::size_t i) const;
  // After take() reached avail_: the next token, read if need be.
  [[gnu::noinline]] void move_on();
  // Where the tokens read in the current token's chunk end, after a fill.
  void refresh_avail() const;
  // Reads one batch of tokens; false at the end of the text.
  bool fill() const;
  // The slot of the next token read: a new chunk when the last is full.
  Tok* next_slot() const {
    if ((count_ >> kChunkShift) - first_chunk_ == chunks_.size()) [[unlikely]]
      return new_chunk();
    return chunks_.back() + (count_ & (kChunk - 1));
  }
  Tok* new_chunk() const;
  [[noreturn]] void tokenizer_failure(const TokenizeError& e) const;

  Tree& tree_;
  Arena& arena_;
  Dialect grammar_;  // Sqlite or Postgres, never Generic
  std::string_view text_;
  const Interrupt* interrupt_;
  mutable Tokenizer tokenizer_;
  // The window of tokens read so far, in chunks that never move: chunk
  // number first_chunk_ + k is chunks_[k]. Chunks the parse has passed wait
  // in spare_ for the tokens ahead.
  mutable std::vector<Tok*> chunks_;
  mutable std::vector<Tok*> spare_;
  mutable std::size_t first_chunk_ = 0;
  mutable std::size_t count_ = 0;
  mutable bool ended_ = false;              // the end marker has been read
  mutable std::size_t since_poll_ = 0;      // tokens read since the interrupt was asked
  mutable const Tok* cur_ = nullptr;        // the current token, once the parse has begun
  mutable const Tok* avail_ = nullptr;      // the end of the tokens read in its chunk
  mutable const Tok* cur_chunk_ = nullptr;  // that chunk
  mutable std::size_t cur_first_ = 0;       // the index of the chunk's first token
  const Tok* prev_ = nullptr;               // the token before the current one
  std::uint32_t depth_ = 0;
  std::uint32_t links_ = 0;  // postfix links counted in depth_
  std::uint32_t ctes_ = 0;   // common table expressions so far
  // The entries of the WITH clauses, target lists and names being read,
  // innermost last: nested lists stack theirs above and take them off again,
  // so a list costs no allocation of its own.
  std::vector<const Cte*> ctes_stack_;
  std::vector<SelectItem> items_stack_;
  std::vector<Ident> idents_stack_;
  std::vector<FunctionArg> args_stack_;
  std::vector<const Expr*> exprs_stack_;
  mutable ParseError error_;
};

}  // namespace tarvex::sql::detail
