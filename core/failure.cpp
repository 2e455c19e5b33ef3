/*
 * Turns a failed query into the title, hint, error text and highlight range the query screen
 * shows. Explained::from first reads a Diagnosis into plain strings and maps its problem to the
 * matching Trouble; explain then visits that Trouble to choose a title and a hint, falling back to
 * the diagnosis hint. For a missing table or column, closest lower-cases the names, splits them
 * into Unicode scalars and ranks candidates by a restricted edit distance kept in three rolling
 * rows. No state is kept between calls.
 */
#include "core/failure.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "util/unicode.h"
#include "util/utf8.h"

namespace tarvex::app {
namespace {

// An absent text stays absent; a present one is read with as_str, which keeps its escape sequences
// as written.
std::optional<std::string> plain_text(const std::optional<EscapedText>& text) {
  if (!text) return std::nullopt;
  return text->as_str();
}

// There is one overload per Problem alternative, each copying the names across as plain text;
// std::visit does not compile unless every alternative has an overload.
Trouble trouble_of(const Problem& problem) {
  struct Reader {
    Trouble operator()(const problem::Syntax& p) const {
      return trouble::Syntax{plain_text(p.near), p.keyword};
    }
    Trouble operator()(const problem::UnknownTable& p) const {
      return trouble::UnknownTable{p.name.as_str()};
    }
    Trouble operator()(const problem::UnknownColumn& p) const {
      return trouble::UnknownColumn{p.name.as_str(), plain_text(p.table)};
    }
    Trouble operator()(const problem::Other&) const { return trouble::Other{}; }
  };
  return std::visit(Reader{}, problem);
}

std::string quoted(std::string_view text) { return fmt::format("\"{}\"", text); }

// Decoding to one char32_t per scalar makes distances count characters, not bytes; text.size() is
// an upper bound because every scalar takes at least one byte.
std::vector<char32_t> scalars(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  utf8::for_each(text, [&](char32_t scalar, std::size_t, std::size_t) { out.push_back(scalar); });
  return out;
}

// This is the insert/delete/substitute minimum plus a swap of neighbours read from two rows back.
// For "ab" against "ba" at i=2, j=2, the swap test holds and before[0]+1 gives 1.
std::size_t distance_of(const std::vector<char32_t>& a, const std::vector<char32_t>& b) {
  const std::size_t m = b.size();
  // Rows i-2, i-1 and i of the table; the swap rule reaches back two rows.
  std::vector<std::size_t> before(m + 1), previous(m + 1), current(m + 1);
  // Row 0: building the first j characters of b from an empty prefix takes j inserts.
  for (std::size_t j = 0; j <= m; ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      std::size_t best = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        best = std::min(best, before[j - 2] + 1);
      }
      current[j] = best;
    }
    // The row buffers rotate: before gets row i-1, previous gets row i, and the old i-2 buffer
    // becomes current, all of whose cells the next pass overwrites. An empty a skips the loop, so
    // the result is m.
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[m];
}

}  // namespace

Explained Explained::from(const Diagnosis& diagnosis) {
  return Explained{diagnosis.message.as_str(), plain_text(diagnosis.hint),
                   trouble_of(diagnosis.problem), diagnosis.position};
}

namespace failure {

wire::QueryFailure explain(const Explained& explained, const Candidates& candidates,
                           std::string_view dialect) {
  wire::QueryFailure out;
  out.error = explained.message;
  // The range is set only when the diagnosis has a position.
  if (explained.position) {
    out.range = wire::SqlRange{explained.position->start, explained.position->length};
  }
  struct Titles {
    const Explained& explained;
    const Candidates& candidates;
    std::string_view dialect;
    wire::QueryFailure& out;

    void operator()(const trouble::Syntax& t) const {
      if (!t.near) {
        out.title = "The query ends before it is complete.";
        out.hint = explained.hint;
      } else if (t.keyword) {
        out.title = fmt::format("{} is a reserved word in {}.", quoted(*t.near), dialect);
        out.hint =
            fmt::format("To use it as a name, put it in double quotes: {}.", quoted(*t.near));
      } else {
        out.title = fmt::format("{} could not read the query at {}.", dialect, quoted(*t.near));
        out.hint = explained.hint;
      }
    }
    void operator()(const trouble::UnknownTable& t) const {
      out.title = "No table called " + quoted(t.name);
      // A suggestion wins, and the diagnosis hint is used only when no table is 1 or 2 edits away.
      out.hint = suggest(t.name, candidates.tables);
      if (!out.hint) out.hint = explained.hint;
    }
    void operator()(const trouble::UnknownColumn& t) const {
      out.title = "No column called " + quoted(t.name);
      if (t.table) out.title += " in " + quoted(*t.table);
      // Column suggestions come only from that table's columns; the table names are never used for
      // them.
      if (candidates.columns) out.hint = suggest(t.name, *candidates.columns);
      if (!out.hint) out.hint = explained.hint;
    }
    void operator()(const trouble::Other&) const {
      out.title = sentence(explained.message);
      out.hint = explained.hint;
    }
  };
  std::visit(Titles{explained, candidates, dialect, out}, explained.trouble);
  return out;
}

wire::QueryFailure plain(std::string_view text) {
  wire::QueryFailure out;
  out.title = sentence(text);
  out.error = std::string(text);
  return out;
}

std::string sentence(std::string_view text) {
  const std::string_view rest = unicode::trim_white_space(text);
  if (rest.empty()) return "The database could not run this query.";
  const auto first = utf8::decode(rest, 0);
  // This is the byte length of the first scalar, or 1 if it does not decode, so a bad leading byte
  // is upper-cased alone.
  const std::size_t first_length = first ? first->length : 1;
  // Full mapping can lengthen the character: "ß is sharp" gives "SS is sharp.".
  std::string out = unicode::to_upper(rest.substr(0, first_length));
  out.append(rest.substr(first_length));
  if (!out.ends_with('.') && !out.ends_with('?') && !out.ends_with('!')) out += '.';
  return out;
}

std::optional<std::string> suggest(std::string_view name, std::span<const std::string> candidates) {
  auto candidate = closest(name, candidates);
  if (!candidate) return std::nullopt;
  return fmt::format("Did you mean {}?", quoted(*candidate));
}

std::optional<std::string> closest(std::string_view name, std::span<const std::string> candidates) {
  const std::vector<char32_t> wanted = scalars(unicode::to_lower(name));
  const std::string* best = nullptr;
  // Each match lowers the limit, so a later candidate must be strictly nearer; the first of
  // several equally near ones is kept.
  std::size_t best_distance = 3;  // only 1 and 2 are close enough
  for (const std::string& candidate : candidates) {
    const std::vector<char32_t> other = scalars(unicode::to_lower(candidate));
    // Lengths 3 or more apart need at least 3 edits.
    const std::size_t gap =
        wanted.size() > other.size() ? wanted.size() - other.size() : other.size() - wanted.size();
    // The length gap is a lower bound on the distance, so a candidate that cannot beat the limit
    // skips the table.
    if (gap >= best_distance) continue;
    const std::size_t d = distance_of(wanted, other);
    // With d > 0, a candidate equal to the name once lower-cased is never suggested.
    if (d > 0 && d < best_distance) {
      best = &candidate;
      best_distance = d;
    }
  }
  if (best == nullptr) return std::nullopt;
  // The candidate is returned as written, not lower-cased.
  return *best;
}

std::size_t distance(std::string_view a, std::string_view b) {
  // No case folding happens here, unlike in closest.
  return distance_of(scalars(a), scalars(b));
}

}  // namespace failure
}  // namespace tarvex::app
