// Standard output of the command-line tool: grids of cells fitted to the
// terminal, lists, one-line coloured messages, dim notes, links and the one
// setting of a SHOW statement. Colour is used exactly when standard output is
// a terminal; grids are fitted only to a terminal whose size is known.
// Everything is written through cli::terminal(), one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_error.h"
#include "engine/query.h"

namespace tarvex::cli {

// How a cell is drawn: right-aligned cells get their fill in front; the
// others are coloured (when colour is on) and filled behind.
enum class CellStyle : std::uint8_t { Bold, Plain, RightAligned, Dim, Yellow, Red };

// A display cell: text already escaped (no control characters) and a style.
struct Cell {
  std::string text;
  CellStyle style = CellStyle::Plain;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// The kind of a one-line message: green success, blue notice, red failure.
enum class BlockKind : std::uint8_t { Success, Notice, Failure };

using Row = std::vector<Cell>;

// ESC [ code m, the text, ESC [0m.
std::string sgr(std::string_view code, std::string_view text);
// The text through sgr when `colour` is on, else the text itself.
std::string sgr_if(bool colour, std::string_view code, std::string_view text);

// True when standard output is a terminal (colour on).
bool stdout_colour();

// One width per heading: the widest of the heading and the cells under it.
std::vector<std::size_t> natural_widths(std::span<const Cell> headings, std::span<const Row> rows);

// Prints the grid on standard output and returns the headings of the
// columns that did not fit (a suffix of the headings; empty off a terminal).
std::vector<Cell> print_grid(std::span<const Cell> headings, std::span<const Row> rows,
                             std::size_t min_width, bool rule_above);
// print_grid over a query result's rows read in place: each value's plain
// text (QueryCell::plain), NULL dim, numbers right-aligned, the rest plain.
std::vector<Cell> print_result_grid(std::span<const Cell> headings, const QueryRows& rows,
                                    std::size_t min_width, bool rule_above);

// The text cut to `width` columns, ending in "…" when it was cut.
std::string truncate(std::string_view text, std::size_t width);

// The text in dim when standard output is a terminal.
std::string dimmed(std::string_view text);

// "2 columns hidden: email, created_at"; nothing for no hidden headings.
std::optional<std::string> describe_hidden(std::span<const Cell> hidden);

// print_grid with bold headings, then the hidden-columns note (dim) on its
// own line.
void print_list(std::span<const std::string> headings, std::span<const Row> rows,
                std::size_t min_width, bool rule_above);

// The text (in the kind's colour when `colour` is on) and a newline, then
// each extra line as given and a newline.
std::string render_block(BlockKind kind, std::string_view text,
                         std::span<const std::string> extra_lines, bool colour);
// render_block to standard output, coloured when it is a terminal.
void print_block(BlockKind kind, std::string_view text);

// An OSC 8 hyperlink on a terminal; the link alone and a newline elsewhere.
void print_link(std::string_view url);

// "name = value" of a result of one row of one cell; anything else fails with
// "Unexpected SHOW result: expected one setting" and prints nothing.
std::expected<void, CommandError> print_setting(const QueryResult& result);

// The first character replaced by its full upper-case mapping (root locale),
// the rest unchanged.
std::string capitalize(std::string_view text);

}  // namespace tarvex::cli
