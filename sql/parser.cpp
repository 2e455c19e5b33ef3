// Entry point, tokens, failures, names and statements.
#include "sql/parser.h"

#include <fmt/format.h>

#include <array>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "sql/parser_internal.h"
#include "sql/tokenizer.h"

namespace tarvex::sql {
namespace detail {
namespace {

constexpr std::size_t kKeywordSlots = kKeywordCount + 1;

// SQLite keywords that fall back to being identifiers where the keyword
// makes no sense (generated from the library; keywords_test.cpp checks it).
constexpr std::array<bool, kKeywordSlots> kSqliteFallback = [] {
  std::array<bool, kKeywordSlots> set{};
#define TARVEX_SQLITE_FALLBACK(name) set[static_cast<std::size_t>(Keyword::name)] = true;
#include "sql/sqlite_fallback.inc"
#undef TARVEX_SQLITE_FALLBACK
  return set;
}();

bool sqlite_join_word(Keyword k) {
  return k == Keyword::Cross || k == Keyword::Full || k == Keyword::Inner || k == Keyword::Left ||
         k == Keyword::Natural || k == Keyword::Outer || k == Keyword::Right;
}

bool sqlite_like_word(Keyword k) {
  return k == Keyword::Like || k == Keyword::Glob || k == Keyword::Regexp || k == Keyword::Match;
}

bool sqlite_time_word(Keyword k) {
  return k == Keyword::CurrentDate || k == Keyword::CurrentTime || k == Keyword::CurrentTimestamp;
}

// How many tokens the tokenizer reads at a time.
constexpr std::size_t kBatch = 256;
// How many tokens are read between two questions to the interrupt.
constexpr std::size_t kPollEvery = 4096;

// What a parse keeps for the next one besides its token chunks.
struct Kept {
  std::vector<const Cte*> ctes;
  std::vector<SelectItem> items;
  std::vector<Ident> idents;
  std::vector<FunctionArg> args;
  std::vector<const Expr*> exprs;
};

// Token chunks and stacks of finished parses, kept for the next parse on any
// thread: callers may parse each text on a fresh thread, whose first
// allocations would otherwise fault in fresh pages. Never destroyed, so that
// a parser ending while the process or a thread ends still finds it.
class Scratch {
 public:
  static Scratch& shared() {
    static Scratch* const scratch = new Scratch();
    return *scratch;
  }
  // Storage for `count` tokens.
  Tok* chunk(std::size_t count) {
    {
      const std::lock_guard lock(mutex_);
      if (!chunks_.empty()) {
        Tok* c = chunks_.back();
        chunks_.pop_back();
        return c;
      }
    }
    return static_cast<Tok*>(::operator new(count * sizeof(Tok)));
  }
  static void free_chunk(Tok* c) { ::operator delete(static_cast<void*>(c)); }
  // The stacks of one finished parse, empty when none is kept.
  Kept kept() {
    const std::lock_guard lock(mutex_);
    if (kept_.empty()) return {};
    Kept k = std::move(kept_.back());
    kept_.pop_back();
    return k;
  }
  void give(std::vector<Tok*>& chunks, Kept&& kept) {
    kept.ctes.clear();
    kept.items.clear();
    kept.idents.clear();
    kept.args.clear();
    kept.exprs.clear();
    // A very long list's stack is not kept: it would pin its memory.
    if (kept.ctes.capacity() > kMaxCtes) kept.ctes = {};
    const std::lock_guard lock(mutex_);
    for (Tok* c : chunks) {
      if (chunks_.size() >= kChunks) {
        free_chunk(c);
      } else {
        chunks_.push_back(c);
      }
    }
    chunks.clear();
    if (kept_.size() < kParses) kept_.push_back(std::move(kept));
  }

 private:
  Scratch() = default;
  // A parse keeps a few chunks at a time; enough for a few parses at once.
  static constexpr std::size_t kChunks = 16;
  static constexpr std::size_t kParses = 4;
  // A list of common table expressions is built in a kept vector up to this
  // length: growing a fresh one costs more than parsing its entries.
  static constexpr std::size_t kMaxCtes = std::size_t{1} << 17;
  std::mutex mutex_;
  std::vector<Tok*> chunks_;
  std::vector<Kept> kept_;
};

}  // namespace

Parser::Parser(Tree& tree, Dialect dialect, std::string_view text, const Interrupt* interrupt)
    : tree_(tree),
      arena_(tree.arena()),
      grammar_(dialect == Dialect::Sqlite ? Dialect::Sqlite : Dialect::Postgres),
      text_(text),
      interrupt_(interrupt),
      tokenizer_(text, grammar_) {
  Kept kept = Scratch::shared().kept();
  ctes_stack_ = std::move(kept.ctes);
  items_stack_ = std::move(kept.items);
  idents_stack_ = std::move(kept.idents);
  args_stack_ = std::move(kept.args);
  exprs_stack_ = std::move(kept.exprs);
}

Parser::~Parser() {
  chunks_.insert(chunks_.end(), spare_.begin(), spare_.end());
  Scratch::shared().give(
      chunks_, Kept{std::move(ctes_stack_), std::move(items_stack_), std::move(idents_stack_),
                    std::move(args_stack_), std::move(exprs_stack_)});
}

void Parser::link() {
  ++links_;
  if (++depth_ > kMaxDepth) too_deep();
}

void Parser::too_deep() const { too_large(kNestsTooDeeply); }

void Parser::too_large(std::string_view what) const {
  error_ = ParseError{};
  error_.kind = ParseError::Kind::RecursionLimit;
  error_.what = what;
  throw Stop{};
}

void Parser::tokenizer_failure(const TokenizeError& e) const {
  error_ = ParseError{};
  error_.kind = ParseError::Kind::Tokenizer;
  error_.what = e.what;
  error_.begin = error_.end = e.offset;
  error_.start = e.location;
  throw Stop{};
}

static_assert(std::is_trivially_copyable_v<Tok> && std::is_trivially_destructible_v<Tok>);

Tok* Parser::new_chunk() const {
  // Chunks wholly behind the one before the current token's are done with.
  const std::size_t keep_from = cur_ == nullptr ? 0 : pos() >> kChunkShift;
  while (first_chunk_ + 1 < keep_from) {
    Tok* done = chunks_.front();
    chunks_.erase(chunks_.begin());
    ++first_chunk_;
#if defined(TARVEX_ASAN)
    // Not reused, so that a reference kept too long is reported.
    Scratch::free_chunk(done);
#else
    spare_.push_back(done);
#endif
  }
  Tok* c = nullptr;
  if (!spare_.empty()) {
    c = spare_.back();
    spare_.pop_back();
  } else {
    c = Scratch::shared().chunk(kChunk);
  }
  chunks_.push_back(c);
  return c;
}

std::size_t Parser::pos() const { return cur_first_ + static_cast<std::size_t>(cur_ - cur_chunk_); }

void Parser::refresh_avail() const {
  if (cur_ != nullptr) avail_ = cur_chunk_ + std::min(kChunk, count_ - cur_first_);
}

void Parser::point_at(std::size_t i) const {
  while (i >= count_ && fill()) {
  }
  // Past the end stands the end marker, the last token read.
  if (i >= count_) i = count_ - 1;
  const std::size_t chunk = i >> kChunkShift;
  cur_chunk_ = chunks_[chunk - first_chunk_];
  cur_first_ = chunk << kChunkShift;
  cur_ = cur_chunk_ + (i & (kChunk - 1));
  avail_ = cur_chunk_ + std::min(kChunk, count_ - cur_first_);
}

void Parser::move_on() { point_at(pos()); }

bool Parser::fill() const {
  if (ended_) return false;
  if (interrupt_ != nullptr && since_poll_ >= kPollEvery) {
    since_poll_ = 0;
    if (interrupt_->stop()) {
      error_ = ParseError{};
      error_.kind = ParseError::Kind::Interrupted;
      throw Stop{};
    }
  }
  // One batch, written straight into the chunks, a new chunk whenever the
  // last is full. A token makes at most one record, so the tokenizer reads
  // no more tokens at a time than the chunk has room for.
  std::size_t read = 0;
  for (;;) {
    Tok* const first = next_slot();
    const std::size_t budget =
        std::min(kBatch - read, static_cast<std::size_t>(chunks_.back() + kChunk - first));
    Tok* out = first;
    auto got = tokenizer_.next(out, budget, arena_);
    if (!got) {
      // Tokens read before the failure come first; it comes with the next
      // batch.
      if (read == 0) tokenizer_failure(got.error());
      break;
    }
    read += *got;
    count_ += static_cast<std::size_t>(out - first);
    // Short of the budget only at the end of the text or at a failure.
    if (*got < budget || read == kBatch) break;
  }
  since_poll_ += read;
  if (read == 0) {
    // The end of the text stands just after its last token, not after the
    // white space and comments that follow it: a statement that ends early
    // is pointed at where it stops.
    Tok end;
    if (count_ != 0) end.begin = end.end = at_index(count_ - 1).end;
    new (next_slot()) Tok(end);
    ++count_;
    ended_ = true;
  }
  refresh_avail();
  return read != 0;
}

const Tok& Parser::peek_far(std::size_t n) const {
  const std::size_t i = pos() + n;
  while (i >= count_ && fill()) {
  }
  return i < count_ ? at_index(i) : at_index(count_ - 1);
}

void Parser::settle_failure() {
  if (error_.kind == ParseError::Kind::Interrupted || error_.kind == ParseError::Kind::Tokenizer)
    return;
  // Read into the last chunk over and over: after a failure no token is
  // looked at again.
  Tok* const scratch = chunks_.empty() ? new_chunk() : chunks_.back();
  for (;;) {
    Tok* out = scratch;
    auto read = tokenizer_.next(out, kBatch, arena_);
    if (!read) {
      error_ = ParseError{};
      error_.kind = ParseError::Kind::Tokenizer;
      error_.what = read.error().what;
      error_.begin = error_.end = read.error().offset;
      error_.start = read.error().location;
      return;
    }
    if (*read == 0) return;
  }
}

void Parser::fail_at(const Tok& t, std::string_view what) const {
  error_.kind = ParseError::Kind::Parser;
  error_.what = what;
  error_.found = t.is_end() ? std::string_view() : text(t);
  error_.begin = t.begin;
  error_.end = t.end;
  error_.start = location_of(text_, t.begin);
  throw Stop{};
}

void Parser::fail(std::string_view what) const { fail_at(peek(), what); }

void Parser::fail_keyword(Keyword k) const { fail(keyword_info(k).word); }

bool Parser::keyword_or_string_is_name(const Tok& t, NameUse use) const {
  if (postgres() && use == NameUse::Object) use = NameUse::Column;
  if (sqlite() && t.kind == TokenKind::String && t.quote == QuoteStyle::Single)
    return use == NameUse::Bare || use == NameUse::Table || use == NameUse::Label ||
           use == NameUse::Object;
  if (t.kind != TokenKind::Word) return false;
  if (t.quote != QuoteStyle::None || t.keyword == Keyword::None) return true;
  const KeywordInfo& info = keyword_info(t.keyword);
  if (postgres()) {
    switch (info.pg) {
      case PgCategory::NotPostgres:
        return true;
      case PgCategory::Unreserved:
        return use != NameUse::Bare || info.pg_bare_label;
      case PgCategory::ColName:
        return use == NameUse::Column || use == NameUse::Table || use == NameUse::Label ||
               (use == NameUse::Bare && info.pg_bare_label);
      case PgCategory::TypeFuncName:
        return use == NameUse::Function || use == NameUse::Label ||
               (use == NameUse::Bare && info.pg_bare_label);
      case PgCategory::Reserved:
        return use == NameUse::Label || (use == NameUse::Bare && info.pg_bare_label);
    }
    return false;
  }
  if (!info.sqlite) return true;
  const Keyword k = t.keyword;
  const bool fallback = kSqliteFallback[static_cast<std::size_t>(k)];
  switch (use) {
    case NameUse::Column:
      return fallback || sqlite_join_word(k) || sqlite_like_word(k) || k == Keyword::Indexed;
    case NameUse::Function:
      return fallback || sqlite_join_word(k) || sqlite_like_word(k) || k == Keyword::Indexed;
    case NameUse::Label:
      return fallback || sqlite_join_word(k) || sqlite_like_word(k) || sqlite_time_word(k) ||
             k == Keyword::Indexed || k == Keyword::Cast || k == Keyword::Raise;
    case NameUse::Object:
      return is_name(t, NameUse::Column) || is_name(t, NameUse::Table);
    case NameUse::Bare:
    case NameUse::Table:
      return fallback || sqlite_time_word(k) || k == Keyword::Cast || k == Keyword::Raise ||
             (use == NameUse::Table && sqlite_like_word(k));
  }
  return false;
}

ObjectName Parser::object_name(NameUse first, std::string_view what) {
  std::uint32_t begin = here();
  const std::size_t base = idents_stack_.size();
  idents_stack_.push_back(name(first, what));
  while (at(TokenKind::Period) && at_name(NameUse::Label, 1)) {
    take();
    idents_stack_.push_back(ident(take()));
  }
  return ObjectName{pop_list(idents_stack_, base), span_from(begin)};
}

List<Ident> Parser::name_list_in_parens() {
  expect(TokenKind::LeftParen, "(");
  std::vector<Ident> names;
  do {
    names.push_back(name(NameUse::Column, "a column name"));
  } while (accept(TokenKind::Comma));
  expect(TokenKind::RightParen, ")");
  return list(names);
}

// ------------------------------------------------------------- statements

namespace {

// Leading keywords of the statements that are parsed opaquely.
bool opaque_verb(Keyword k) {
  switch (k) {
    case Keyword::Insert:
    case Keyword::Update:
    case Keyword::Delete:
    case Keyword::Merge:
    case Keyword::Replace:
    case Keyword::Create:
    case Keyword::Alter:
    case Keyword::Drop:
    case Keyword::Begin:
    case Keyword::Start:
    case Keyword::Commit:
    case Keyword::End:
    case Keyword::Rollback:
    case Keyword::Abort:
    case Keyword::Savepoint:
    case Keyword::Release:
    case Keyword::Set:
    case Keyword::Reset:
    case Keyword::Copy:
    case Keyword::Attach:
    case Keyword::Detach:
    case Keyword::Vacuum:
    case Keyword::Analyze:
    case Keyword::Analyse:
    case Keyword::Reindex:
    case Keyword::Grant:
    case Keyword::Revoke:
    case Keyword::Listen:
    case Keyword::Unlisten:
    case Keyword::Notify:
    case Keyword::Call:
    case Keyword::Do:
    case Keyword::Lock:
    case Keyword::Truncate:
    case Keyword::Prepare:
    case Keyword::Execute:
    case Keyword::Deallocate:
    case Keyword::Declare:
    case Keyword::Fetch:
    case Keyword::Close:
    case Keyword::Move:
    case Keyword::Checkpoint:
    case Keyword::Discard:
    case Keyword::Comment:
    case Keyword::Security:
    case Keyword::Refresh:
    case Keyword::Cluster:
    case Keyword::Import:
    case Keyword::Load:
    case Keyword::Reassign:
      return true;
    default:
      return false;
  }
}

}  // namespace

List<const Statement*> Parser::statements() {
  point_at(0);
  std::vector<const Statement*> out;
  for (;;) {
    while (accept(TokenKind::Semicolon)) {
    }
    if (peek().is_end()) break;
    out.push_back(statement());
    if (!peek().is_end() && !at(TokenKind::Semicolon)) fail("end of statement");
  }
  return list(out);
}

const Statement* Parser::statement() {
  Depth depth(*this);
  const std::uint32_t begin = here();
  const Tok first = peek();
  if (sqlite() && first.kind == TokenKind::LeftParen) fail("a statement");
  if (starts_query(first)) {
    // WITH may lead a data-modifying statement.
    if (first.keyword == Keyword::With) {
      const With* with = with_clause();
      const Keyword k = peek().keyword;
      if (k == Keyword::Insert || k == Keyword::Update || k == Keyword::Delete ||
          k == Keyword::Merge || (sqlite() && k == Keyword::Replace)) {
        return opaque(k, begin, with);
      }
      auto* s = node<QueryStatement>();
      s->kind = StatementKind::Query;
      s->query = query_after(with, nullptr, begin);
      s->span = span_from(begin);
      return s;
    }
    auto* s = node<QueryStatement>();
    s->kind = StatementKind::Query;
    s->query = query();
    s->span = span_from(begin);
    return s;
  }
  switch (first.keyword) {
    case Keyword::Explain: {
      take();
      auto* s = node<Explain>();
      note(Feature::Statement);
      s->kind = StatementKind::Explain;
      if (sqlite() && accept(Keyword::Query)) {
        expect(Keyword::Plan);
        s->query_plan = true;
      } else if (at(TokenKind::LeftParen) && !starts_query(peek(1))) {
        take();
        s->has_options = true;
        std::vector<ExplainOption> options;
        do {
          ExplainOption o;
          if (!at(TokenKind::Word)) fail("an EXPLAIN option");
          o.name = ident(take());
          std::uint32_t vb = here();
          if (at(TokenKind::LeftParen)) {
            take();
            skip_balanced_to_close();
          } else {
            while (!at(TokenKind::Comma) && !at(TokenKind::RightParen) && !peek().is_end() &&
                   !at(TokenKind::Semicolon) && !at(TokenKind::LeftParen))
              take();
          }
          if (here() != vb) o.value = span_from(vb);
          options.push_back(o);
        } while (accept(TokenKind::Comma));
        expect(TokenKind::RightParen, ")");
        s->options = list(options);
      } else {
        if (accept(Keyword::Analyze) || accept(Keyword::Analyse)) s->analyze = true;
        if (accept(Keyword::Verbose)) s->verbose = true;
      }
      // Neither database explains an EXPLAIN.
      if (at_end_of_statement() || at(Keyword::Explain)) fail("a statement");
      s->target = statement();
      s->span = span_from(begin);
      return s;
    }
    case Keyword::Show: {
      if (sqlite()) fail("a statement");  // SQLite has no SHOW
      take();
      auto* s = node<Show>();
      s->kind = StatementKind::Show;
      auto words = [&](std::initializer_list<Keyword> ks) {
        for (std::size_t i = 0; i < ks.size(); ++i)
          if (!at(*(ks.begin() + i), i)) return false;
        std::size_t n = ks.size();
        const Tok& after = peek(n);
        if (!after.is_end() && after.kind != TokenKind::Semicolon) return false;
        std::vector<Ident> parts;
        std::uint32_t b = here();
        for (std::size_t i = 0; i < n; ++i) parts.push_back(ident(take()));
        s->name = ObjectName{list(parts), span_from(b)};
        s->words = true;
        return true;
      };
      if (words({Keyword::Time, Keyword::Zone}) ||
          words({Keyword::Transaction, Keyword::Isolation, Keyword::Level}) ||
          words({Keyword::Session, Keyword::Authorization})) {
      } else if (at(Keyword::All) && (peek(1).is_end() || at(TokenKind::Semicolon, 1))) {
        const std::uint32_t b = here();
        const Ident all = ident(take());
        s->name = ObjectName{list(std::vector<Ident>{all}), span_from(b)};
      } else {
        // SHOW name, a possibly dotted setting; any other form is another
        // statement.
        std::size_t n = 0;
        bool ok = at_name(NameUse::Column);
        if (ok) {
          n = 1;
          while (at(TokenKind::Period, n) && is_name(peek(n + 1), NameUse::Label)) n += 2;
          const Tok& after = peek(n);
          ok = after.is_end() || after.kind == TokenKind::Semicolon;
        }
        if (!ok) return opaque(Keyword::Show, begin, nullptr);
        s->name = object_name(NameUse::Column, "a setting name");
      }
      s->span = span_from(begin);
      return s;
    }
    case Keyword::Pragma: {
      take();
      auto* s = node<Pragma>();
      note(Feature::Statement);
      s->kind = StatementKind::Pragma;
      s->name = object_name(NameUse::Label, "a pragma name");
      auto pragma_value = [&]() -> const Expr* {
        std::uint32_t b = here();
        if (at_op("+") || at_op("-")) {
          take();
          if (!at(TokenKind::Number)) fail("a number");
        }
        if (at(TokenKind::Number) || at(TokenKind::String) || at(TokenKind::Word)) {
          take();
          auto* lit = node<Literal>();
          lit->kind = ExprKind::Literal;
          lit->literal =
              prev().kind == TokenKind::Number ? LiteralKind::Number : LiteralKind::String;
          lit->span = span_from(b);
          lit->text = tree_.text().substr(b, prev().end - b);
          lit->value = value(prev());
          return lit;
        }
        fail("a pragma value");
      };
      if (accept_op("=") || accept_op("==")) {
        s->value = pragma_value();
      } else if (accept(TokenKind::LeftParen)) {
        s->call_form = true;
        s->value = pragma_value();
        expect(TokenKind::RightParen, ")");
      }
      s->span = span_from(begin);
      return s;
    }
    default:
      break;
  }
  if (first.keyword != Keyword::None && opaque_verb(first.keyword))
    return opaque(first.keyword, begin, nullptr);
  fail("a statement");
}

void Parser::skip_balanced_to_close() {
  // After an opening parenthesis: up to and including its closing one.
  std::uint32_t open = 1;
  while (open > 0) {
    const Tok& t = peek();
    if (t.is_end()) fail(")");
    if (t.kind == TokenKind::LeftParen || t.kind == TokenKind::LeftBracket) ++open;
    if (t.kind == TokenKind::RightParen || t.kind == TokenKind::RightBracket) --open;
    take();
  }
}

const Statement* Parser::opaque(Keyword verb, std::uint32_t begin, const With* with) {
  // Balanced tokens up to the next top-level semicolon. Bodies that hold
  // semicolons of their own (SQLite's CREATE TRIGGER ... BEGIN ... END,
  // PostgreSQL's BEGIN ATOMIC ... END) are skipped as one, CASE ... END
  // pairs inside them counted.
  const bool creates = verb == Keyword::Create;
  std::uint32_t parens = 0;
  std::uint32_t blocks = 0;
  bool trigger = false;
  bool routine = false;
  while (!peek().is_end()) {
    const Tok& t = peek();
    if (t.kind == TokenKind::Semicolon && parens == 0 && blocks == 0) break;
    if (t.kind == TokenKind::LeftParen) ++parens;
    if (t.kind == TokenKind::RightParen) {
      if (parens == 0) break;
      --parens;
    }
    if (creates && parens == 0) {
      if (t.keyword == Keyword::Trigger) trigger = true;
      if (t.keyword == Keyword::Function || t.keyword == Keyword::Procedure) routine = true;
      if (t.keyword == Keyword::Begin && blocks == 0 &&
          ((sqlite() && trigger) || (postgres() && routine && at(Keyword::Atomic, 1))))
        ++blocks;
      else if (blocks > 0 && t.keyword == Keyword::Case)
        ++blocks;
      else if (blocks > 0 && t.keyword == Keyword::End)
        --blocks;
    }
    take();
  }
  if (blocks > 0) fail("END");
  if (parens > 0) fail(")");
  auto* s = node<OtherStatement>();
  note(Feature::Statement);
  s->kind = StatementKind::Other;
  s->verb = verb;
  s->with = with;
  s->span = span_from(begin);
  return s;
}

}  // namespace detail

std::string ParseError::message() const {
  switch (kind) {
    case Kind::Tokenizer:
      return what;
    case Kind::Parser:
      return fmt::format("Expected: {}, found: {}", what,
                         found.empty() ? std::string_view("EOF") : std::string_view(found));
    case Kind::RecursionLimit:
      return what.empty() ? std::string(kNestsTooDeeply) : what;
    case Kind::Interrupted:
      break;
  }
  return {};
}

std::string ParseError::text() const {
  if (kind == Kind::RecursionLimit || kind == Kind::Interrupted) return {};
  return fmt::format("{} at Line: {}, Column: {}", message(), start.line, start.column);
}

std::string ParseError::explanation() const {
  return kind == Kind::RecursionLimit ? message() : text();
}

std::expected<Tree, ParseError> parse(std::string_view sql, Dialect dialect,
                                      const Interrupt* interrupt) {
  Tree tree;
  std::string_view text = tree.arena().copy(sql);
  tree.set_text(text);
  detail::Parser parser(tree, dialect, text, interrupt);
  try {
    tree.set_statements(parser.statements());
  } catch (const detail::Stop&) {
    parser.settle_failure();
    return std::unexpected(std::move(parser.error()));
  }
  return tree;
}

}  // namespace tarvex::sql
