/*
 * Turns a failed command into the block print_error writes to standard error. For a statement
 * failure with a diagnosis, the title is the diagnosis message. When place_of finds a line and
 * column, add_excerpt adds that SQL line under a numbered gutter with carets beneath the offending
 * part. Other errors give their message and detail, or a chain of causes. SqlExcerpt::make does
 * the column work: chars_of records each character's shown width and byte length once, the line is
 * cut to a window around the mark when a room is given, and all offsets count display columns.
 */
#include "cli/error_output.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/grid.h"
#include "cli/terminal.h"
#include "cli/width.h"
#include "engine/escape.h"
#include "util/utf8.h"

namespace tarvex::cli {
namespace {

// Counted as one column wherever it is added to the text or to the caret offset.
constexpr std::string_view kEllipsis = "\u2026";

// The shown piece of the character at `pos`: a tab as one blank, an unsafe
// character (or a byte that is not part of well-formed UTF-8) as its escape,
// anything else as itself. Sets `length` to the character's bytes.
std::string_view piece_at(std::string_view line, std::size_t pos, std::size_t& length,
                          std::string& scratch) {
  // A byte that does not start well-formed UTF-8 advances by one and is escaped on its own, so
  // every call moves forward at least one byte.
  auto decoded = utf8::decode(line, pos);
  length = decoded ? decoded->length : 1;
  const std::string_view original = line.substr(pos, length);
  // A tab becomes one blank, so its width is 1 whatever the terminal's tab stops.
  if (decoded && decoded->scalar == U'\t') return " ";
  if (decoded && !escape::is_unsafe(decoded->scalar)) return original;
  // The returned view points into `scratch`, so callers must use it before the next call with the
  // same buffer overwrites it.
  scratch = escape::visible(original).as_str();
  return scratch;
}

// Two bytes per character, so that a very long line stays cheap: its shown
// width (at most the 10 columns of \u{10ffff}) and its UTF-8 length.
struct CharInfo {
  std::uint8_t width;
  std::uint8_t bytes;
  // Four UTF-8 bytes means a scalar outside the BMP, which takes two UTF-16 units. A stray byte
  // counts as one unit, as does every other character.
  std::size_t utf16() const { return bytes == 4 ? 2 : 1; }
};

std::vector<CharInfo> chars_of(std::string_view line) {
  std::vector<CharInfo> chars;
  // Each character takes at least one byte, so the line's size bounds the count.
  chars.reserve(line.size());
  std::string scratch;
  std::size_t pos = 0;
  while (pos < line.size()) {
    std::size_t length = 0;
    const std::string_view piece = piece_at(line, pos, length, scratch);
    // Width is measured on the shown piece, so an escaped character costs its escape's columns.
    chars.push_back(
        {static_cast<std::uint8_t>(display_width(piece)), static_cast<std::uint8_t>(length)});
    pos += length;
  }
  return chars;
}

// Characters of possibly ill-formed UTF-8 (each stray byte counts one).
std::size_t count_characters(std::string_view text) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto decoded = utf8::decode(text, pos);
    pos += decoded ? decoded->length : 1;
    ++count;
  }
  return count;
}

struct Place {
  std::size_t line = 1;
  std::size_t column = 1;
  std::size_t length = 0;
};

std::optional<Place> place_of(const Diagnosis& diagnosis, std::string_view sql) {
  if (diagnosis.position) {
    return Place{diagnosis.position->line, diagnosis.position->column, diagnosis.position->length};
  }
  const auto* syntax = std::get_if<problem::Syntax>(&diagnosis.problem);
  // Without a position, only a syntax problem with no `near` token gets a place; anything else
  // shows no excerpt.
  if (syntax == nullptr || syntax->near) return std::nullopt;
  // The statement ended early: point just after its last character.
  const std::string_view rest = trim_white_space_end(sql);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\n'));
  const std::size_t last_break = rest.rfind('\n');
  const std::string_view last =
      last_break == std::string_view::npos ? rest : rest.substr(last_break + 1);
  // Length 0 still yields one caret from make.
  return Place{line, count_characters(last) + 1, 0};
}

// The line with the 1-based number, without its line break.
std::optional<std::string_view> line_of(std::string_view sql, std::size_t number) {
  if (number == 0) return std::nullopt;
  std::size_t start = 0;
  for (std::size_t i = 1; i < number; ++i) {
    const std::size_t newline = sql.find('\n', start);
    if (newline == std::string_view::npos) return std::nullopt;
    start = newline + 1;
  }
  const std::size_t newline = sql.find('\n', start);
  if (newline == std::string_view::npos) return sql.substr(start);
  std::string_view line = sql.substr(start, newline - start);
  // Drops the CR of a CRLF ending so it is not shown as an escape.
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

void add_excerpt(std::vector<std::string>& lines, std::string_view sql, const Place& place,
                 bool colour, const Terminal& term) {
  const auto line = line_of(sql, place.line);
  if (!line) return;
  const std::string gutter = std::to_string(place.line);
  const std::string blank_gutter(gutter.size(), ' ');
  std::optional<std::size_t> room;
  if (colour) {
    if (auto size = term.window_size(Stream::Stderr)) {
      // There is room only with colour and a known window size. The gutter plus " │ " is taken off
      // the width: gutter "1" in 80 columns leaves 76, and a narrower window leaves 0.
      const std::size_t used = gutter.size() + 3;
      room = size->columns > used ? size->columns - used : 0;
    }
  }
  const SqlExcerpt excerpt = SqlExcerpt::make(*line, place.column, place.length, room);
  const std::string bar = sgr_if(colour, "2", "\u2502");
  // Builds three lines: a bar after a blank gutter, the dim line number with the excerpt, and the
  // red carets shifted right by the excerpt's offset.
  lines.push_back(blank_gutter + " " + bar);
  lines.push_back(sgr_if(colour, "2", gutter) + " " + bar + " " + excerpt.text);
  lines.push_back(blank_gutter + " " + bar + " " + std::string(excerpt.offset, ' ') +
                  sgr_if(colour, "31", std::string(excerpt.width, '^')));
}

}  // namespace

SqlExcerpt SqlExcerpt::make(std::string_view line, std::size_t column, std::size_t length,
                            std::optional<std::size_t> room) {
  const std::vector<CharInfo> chars = chars_of(line);
  const std::size_t n = chars.size();
  // Column 0 counts as the first column, and a column past the end puts the mark just after the
  // last character.
  const std::size_t start = std::min(column == 0 ? 0 : column - 1, n);

  std::size_t end = start;
  // `length` is consumed in UTF-16 units, so a character outside the BMP uses two. A partly
  // covered character is still marked whole, and the mark stops at the line's end.
  for (std::size_t left = length; left > 0 && end < n; ++end) {
    left -= std::min(left, chars[end].utf16());
  }

  std::size_t first = 0;  // the window: characters [first, last)
  std::size_t last = n;
  std::size_t total = 0;
  for (const CharInfo& c : chars) total += c.width;
  // The line is cut only when it is wider than the room. Two columns are kept for the ellipses (a
  // room below 4 leaves 1), up to a third of the rest goes before the mark, and the window then
  // fills forward to the budget. Example: room 80 and column 100 on an ASCII line give a budget of
  // 78, 26 characters before the mark, window [73, 151) and offset 27.
  if (room && total > *room) {
    const std::size_t budget = *room < 4 ? 1 : *room - 2;
    std::size_t before = 0;
    first = start;
    while (first > 0 && before + chars[first - 1].width <= budget / 3) {
      before += chars[--first].width;
    }
    std::size_t kept = 0;
    last = first;
    while (last < n && kept + chars[last].width <= budget) kept += chars[last++].width;
  }

  SqlExcerpt excerpt;
  if (first > 0) {
    excerpt.text += kEllipsis;
    excerpt.offset = 1;
  }
  std::size_t pos = 0;
  // Finds the window's first byte from the stored lengths instead of decoding the line again.
  for (std::size_t i = 0; i < first; ++i) pos += chars[i].bytes;
  std::string scratch;
  for (std::size_t i = first; i < last; ++i) {
    std::size_t bytes = 0;
    excerpt.text += piece_at(line, pos, bytes, scratch);
    pos += bytes;
  }
  if (last < n) excerpt.text += kEllipsis;
  for (std::size_t i = first; i < start; ++i) excerpt.offset += chars[i].width;
  std::size_t marked = 0;
  // Carets stop at the window's end, so a mark running past it is shortened; an empty mark still
  // gets one caret.
  for (std::size_t i = start; i < std::min(end, last); ++i) marked += chars[i].width;
  excerpt.width = std::max<std::size_t>(marked, 1);
  return excerpt;
}

void print_error(const CommandError& error) {
  Terminal& term = terminal();
  // Colour, and with it the room for cutting, depends only on standard error being a terminal.
  const bool colour = term.is_terminal(Stream::Stderr);
  std::string title;
  std::vector<std::string> extra;
  const SqlFailure* failure = error.sql_failure();
  // A statement failure without a diagnosis falls back to its plain error, so it prints like any
  // other error with a detail.
  const Error* bare = failure != nullptr ? &failure->error : error.error();
  if (failure != nullptr && failure->error.diagnosis()) {
    const Diagnosis& diagnosis = *failure->error.diagnosis();
    title = capitalize(diagnosis.message.as_str());
    if (auto place = place_of(diagnosis, failure->sql)) {
      add_excerpt(extra, failure->sql, *place, colour, term);
    }
    if (diagnosis.hint) {
      extra.push_back(sgr_if(colour, "1;36", "hint:") + " " + diagnosis.hint->as_str());
    }
  } else if (bare != nullptr) {
    title = capitalize(bare->message());
    if (bare->detail()) extra.push_back(sgr_if(colour, "2", bare->detail()->as_str()));
  } else {
    // The first entry of the chain becomes the title, and each further cause becomes a dim line.
    const std::vector<std::string> chain = error.chain();
    title = capitalize(chain.front());
    for (std::size_t i = 1; i < chain.size(); ++i) extra.push_back(sgr_if(colour, "2", chain[i]));
  }
  term.write(Stream::Stderr, render_block(BlockKind::Failure, title, extra, colour));
}

}  // namespace tarvex::cli
