/*
 * Writes the command-line tool's standard output: grids, lists, coloured one-line blocks,
 * hyperlinks and a single setting. A grid is handled in stages. natural_widths_of measures it
 * first, reading either display cells or query-result values in place through the same size, width
 * and cell interface. On a terminal of known size, fit then narrows the columns or drops trailing
 * ones. print_rows pads the line to a minimum width and builds the rule, and append_line writes
 * each line cut and filled to that Layout. A grid returns the headings it had to hide, which
 * print_list reports as a dim note.
 */
#include "cli/grid.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "cli/terminal.h"
#include "cli/width.h"
#include "engine/escape.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace tarvex::cli {
namespace {

// Marks cut text; truncate reserves exactly one column for it.
constexpr std::string_view kEllipsis = "\u2026";
// A column is never narrowed below the smaller of its natural width and this floor; columns that
// cannot get their floor are hidden instead.
constexpr std::size_t kFloor = 8;
constexpr std::size_t kSeparator = 3;  // " | "

// SGR parameter for a cell style; Plain and RightAligned give an empty code, which append_line
// takes as "write without escapes".
std::string_view style_code(CellStyle style) {
  switch (style) {
    case CellStyle::Bold:
      return "1";
    case CellStyle::Dim:
      return "2";
    case CellStyle::Yellow:
      return "33";
    case CellStyle::Red:
      return "31";
    case CellStyle::Plain:
    case CellStyle::RightAligned:
      break;
  }
  return {};
}

// Failure, and any value not matched in the switch, falls through to red.
std::string_view block_code(BlockKind kind) {
  switch (kind) {
    case BlockKind::Success:
      return "32";
    case BlockKind::Notice:
      return "34";
    case BlockKind::Failure:
      break;
  }
  return "31";
}

// Widths of the shown columns fitted to `columns`.
std::vector<std::size_t> fit(std::span<const std::size_t> natural, std::size_t columns) {
  const std::size_t n = natural.size();
  if (n == 0) return {};
  auto floor_of = [&](std::size_t i) { return std::min(natural[i], kFloor); };
  // When even the first column's floor is wider than the terminal, only that column is shown, at
  // exactly `columns`; a natural width of 12 on a 5-column terminal gives {5}.
  if (floor_of(0) > columns) return {columns};

  // Counts how many leading columns fit at their floors plus separators; the first that overflows
  // and all after it are hidden. For naturals 2, 30, 30 in 20 columns the total goes 2, 13, 24, so
  // two are shown.
  std::size_t shown = n;
  std::size_t running = floor_of(0);
  for (std::size_t i = 1; i < n; ++i) {
    running += floor_of(i) + kSeparator;
    if (running > columns) {
      shown = i;
      break;
    }
  }
  // Cannot underflow: the shown columns' floors and separators fit within `columns`, so this is at
  // least their floor sum.
  const std::size_t available = columns - kSeparator * (shown - 1);

  // Narrow columns keep their natural width; the others share one cap.
  auto width_at = [&](std::size_t i, std::size_t cap) {
    return std::min(natural[i], std::max(floor_of(i), cap));
  };
  auto sum_at = [&](std::size_t cap) {
    std::size_t sum = 0;
    for (std::size_t i = 0; i < shown; ++i) sum += width_at(i, cap);
    return sum;
  };
  // Binary search for the largest cap whose total still fits; cap 0 yields the floor sum, which
  // fits, so `lo` stays valid, and mid rounds up so `lo = mid` always moves. Example: naturals 2,
  // 30, 30 in 40 columns leave 34, and 2 + 2·cap ≤ 34 gives cap 16.
  std::size_t lo = 0;
  std::size_t hi = *std::max_element(natural.begin(), natural.begin() + shown);
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo + 1) / 2;
    if (sum_at(mid) > available) {
      hi = mid - 1;
    } else {
      lo = mid;
    }
  }
  std::vector<std::size_t> widths(shown);
  for (std::size_t i = 0; i < shown; ++i) widths[i] = width_at(i, lo);
  return widths;
}

// Settings shared by every line of one grid, so headings, rule and rows line up.
struct Layout {
  bool colour = false;
  std::vector<std::size_t> widths;  // of the shown columns
  std::string separator;
};

// The display width of a text: printable ASCII is counted eight bytes at a
// time, anything else by display_width.
std::size_t text_width(std::string_view text) {
  std::size_t pos = 0;
  const std::size_t size = text.size();
  while (pos + 8 <= size) {
    std::uint64_t word = 0;
    // memcpy allows an unaligned load; byte order does not matter because only "is any byte out of
    // range" is asked.
    std::memcpy(&word, text.data() + pos, sizeof word);
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    // Each byte in 0x20..0x7E: no high bit, not below 0x20, not 0x7F.
    const std::uint64_t below = (word - kOnes * 0x20) & ~word & kHigh;
    // A 0x7F byte becomes zero after XOR with 0x7F in every byte, and the zero-byte test then
    // flags it.
    const std::uint64_t del = ((word ^ (kOnes * 0x7F)) - kOnes) & ~(word ^ (kOnes * 0x7F)) & kHigh;
    if (((word & kHigh) | below | del) != 0) break;
    pos += 8;
  }
  while (pos < size) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x20 || byte >= 0x7F) break;
    ++pos;
  }
  // The printable-ASCII prefix counts one column per byte; display_width measures the rest,
  // starting at the first other byte.
  if (pos == size) return size;
  return pos + display_width(text.substr(pos));
}

// A cell read in place: its text (in `scratch` when it had to be written
// out) and style.
struct CellView {
  // May point into the caller's scratch string, so it is valid only until the next cell is read
  // with that scratch.
  std::string_view text;
  CellStyle style = CellStyle::Plain;
};

// Grid rows that are display cells.
struct CellRows {
  std::span<const Row> rows;
  std::size_t size() const { return rows.size(); }
  std::size_t width(std::size_t r) const { return rows[r].size(); }
  // Display cells already hold their text, so the view points into the row and scratch is
  // untouched.
  CellView cell(std::size_t r, std::size_t i, std::string& /*scratch*/) const {
    const Cell& cell = rows[r][i];
    return {cell.text, cell.style};
  }
};

// Grid rows that are a query result's cells: each value's plain text in the
// style of its kind, written out only for the kinds that hold no text.
struct ResultRows {
  const QueryRows& rows;
  std::size_t size() const { return rows.size(); }
  // Every result row has the same width.
  std::size_t width(std::size_t) const { return rows.width(); }
  CellView cell(std::size_t r, std::size_t i, std::string& scratch) const {
    const QueryCell& value = rows[r][i];
    switch (value.kind()) {
      case QueryCell::Kind::Null:
        return {"NULL", CellStyle::Dim};
      case QueryCell::Kind::Integer: {
        // Digits are written by to_chars into scratch, and the view covers only the bytes written.
        scratch.resize(24);
        const auto [end, ec] =
            std::to_chars(scratch.data(), scratch.data() + scratch.size(), value.as_integer());
        (void)ec;  // 24 bytes hold any 64-bit integer
        return {std::string_view(scratch.data(), static_cast<std::size_t>(end - scratch.data())),
                CellStyle::RightAligned};
      }
      // Real values are formatted by escape::append_real into a cleared scratch, and the view
      // spans all of it.
      case QueryCell::Kind::Real:
        scratch.clear();
        escape::append_real(scratch, value.as_real());
        return {scratch, CellStyle::RightAligned};
      case QueryCell::Kind::Decimal:
        return {value.as_text(), CellStyle::RightAligned};
      case QueryCell::Kind::Boolean:
        return {value.as_boolean() ? "true" : "false", CellStyle::Plain};
      case QueryCell::Kind::Text:
        return {value.as_text(), CellStyle::Plain};
      // Blob text goes into scratch between X' and a closing quote.
      case QueryCell::Kind::Blob:
        scratch.assign("X'");
        scratch += value.as_text();
        scratch += '\'';
        return {scratch, CellStyle::Plain};
    }
    // Reached only for a kind outside the switch: empty text in Plain style.
    return {};
  }
};

// Appends one line of cells to the output, each cut to its column's width
// and filled, and the line's trailing white space removed.
template <class Cells>
void append_line(Output& out, const Layout& layout, std::size_t count, const Cells& cell_at,
                 std::string& scratch) {
  // Writes straight into the output's buffer; `start` keeps trimming from reaching earlier lines.
  std::string& line = out.buffer();
  const std::size_t start = line.size();
  // Cells beyond the shown widths are dropped: hidden columns, or extra cells past the headings. A
  // short row just ends early.
  count = std::min(count, layout.widths.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) line += layout.separator;
    const CellView cell = cell_at(i, scratch);
    const std::size_t width = layout.widths[i];
    // Most cells fit: measure once and cut only the others.
    std::size_t shown = text_width(cell.text);
    std::string cut_text;
    std::string_view cut = cell.text;
    // Cut text is measured again because truncate may stop short of `width` before a wide
    // character; the fill makes up the gap.
    if (shown > width) {
      cut_text = truncate(cell.text, width);
      cut = cut_text;
      shown = display_width(cut);
    }
    const std::size_t fill = width > shown ? width - shown : 0;
    // Right-aligned cells are never coloured and take their fill in front; "7" in a width-5 column
    // gets four spaces first.
    if (cell.style == CellStyle::RightAligned) {
      line.append(fill, ' ');
      line += cut;
      continue;
    }
    const std::string_view code = style_code(cell.style);
    // The escapes wrap only the text, so the fill stays outside them.
    if (layout.colour && !code.empty()) {
      line += sgr(code, cut);
    } else {
      line += cut;
    }
    // The last cell's fill would only be trimmed away.
    if (i + 1 < count) line.append(fill, ' ');
  }
  // Trailing spaces go: off a terminal, the separator before an empty last cell is left as " |".
  line.resize(start + trim_white_space_end(std::string_view(line).substr(start)).size());
  line += '\n';
  out.line_done();
}

// One width per heading, raised to the widest cell under it; cells past the headings are ignored,
// and one scratch string serves every cell.
template <class Rows>
std::vector<std::size_t> natural_widths_of(std::span<const Cell> headings, const Rows& rows) {
  std::vector<std::size_t> widths;
  widths.reserve(headings.size());
  for (const Cell& heading : headings) widths.push_back(display_width(heading.text));
  std::string scratch;
  const std::size_t size = rows.size();
  for (std::size_t r = 0; r < size; ++r) {
    const std::size_t count = std::min(rows.width(r), widths.size());
    for (std::size_t i = 0; i < count; ++i) {
      widths[i] = std::max(widths[i], text_width(rows.cell(r, i, scratch).text));
    }
  }
  return widths;
}

template <class Rows>
std::vector<Cell> print_rows(std::span<const Cell> headings, const Rows& rows,
                             std::size_t min_width, bool rule_above) {
  Terminal& term = terminal();
  Layout layout;
  // Colour and fitting both require standard output to be a terminal; otherwise the widths stay
  // natural.
  layout.colour = term.is_terminal(Stream::Stdout);
  std::vector<std::size_t> natural = natural_widths_of(headings, rows);

  std::size_t minimum = min_width;
  const std::optional<std::size_t> columns =
      layout.colour ? grid_columns(term) : std::optional<std::size_t>();
  if (columns) {
    layout.widths = fit(natural, *columns);
    // The minimum is capped at the terminal width so padding cannot push a fitted grid past it.
    minimum = std::min(*columns, min_width);
  } else {
    layout.widths = std::move(natural);
  }

  // Padding goes to the last column: naturals 2, 30, 30 make a 68-column line, so a minimum of 80
  // widens the last to 42. With no columns, the minimum is ignored.
  if (!layout.widths.empty()) {
    std::size_t line = kSeparator * (layout.widths.size() - 1);
    for (std::size_t w : layout.widths) line += w;
    if (line < minimum) layout.widths.back() += minimum - line;
  }

  layout.separator = sgr_if(layout.colour, "2", " | ");
  std::string rule;
  // Each rule segment is as wide as its column, and "-+-" joins them so they line up under " | ".
  for (std::size_t i = 0; i < layout.widths.size(); ++i) {
    if (i > 0) rule += "-+-";
    rule.append(layout.widths[i], '-');
  }
  rule = sgr_if(layout.colour, "2", rule);
  rule += '\n';

  Output out(Stream::Stdout, term);
  std::string scratch;
  // The rule always follows the headings; rule_above adds one before them too.
  if (rule_above) out << rule;
  append_line(
      out, layout, headings.size(),
      [&](std::size_t i, std::string&) {
        return CellView{headings[i].text, headings[i].style};
      },
      scratch);
  out << rule;
  const std::size_t size = rows.size();
  for (std::size_t r = 0; r < size; ++r) {
    append_line(
        out, layout, rows.width(r),
        [&](std::size_t i, std::string& into) { return rows.cell(r, i, into); }, scratch);
  }
  out.flush();

  // Headings past the shown columns are returned as hidden; unfitted widths have one entry per
  // heading, so the result is then empty.
  const std::size_t shown = std::min(layout.widths.size(), headings.size());
  return std::vector<Cell>(headings.begin() + static_cast<std::ptrdiff_t>(shown), headings.end());
}

}  // namespace

std::string sgr(std::string_view code, std::string_view text) {
  return fmt::format("\x1b[{}m{}\x1b[0m", code, text);
}

std::string sgr_if(bool colour, std::string_view code, std::string_view text) {
  return colour ? sgr(code, text) : std::string(text);
}

bool stdout_colour() { return terminal().is_terminal(Stream::Stdout); }

std::vector<std::size_t> natural_widths(std::span<const Cell> headings, std::span<const Row> rows) {
  return natural_widths_of(headings, CellRows{rows});
}

std::vector<Cell> print_grid(std::span<const Cell> headings, std::span<const Row> rows,
                             std::size_t min_width, bool rule_above) {
  return print_rows(headings, CellRows{rows}, min_width, rule_above);
}

std::vector<Cell> print_result_grid(std::span<const Cell> headings, const QueryRows& rows,
                                    std::size_t min_width, bool rule_above) {
  return print_rows(headings, ResultRows{rows}, min_width, rule_above);
}

// Keeps whole characters while their widths plus one column for the ellipsis fit; an undecodable
// byte counts as one byte of width 1. Cutting "created_time" to 5 keeps "crea" (4 + 1 = 5) and
// adds the ellipsis.
std::string truncate(std::string_view text, std::size_t width) {
  if (display_width(text) <= width) return std::string(text);
  std::string out;
  std::size_t running = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto decoded = utf8::decode(text, pos);
    const std::size_t length = decoded ? decoded->length : 1;
    const std::size_t w = decoded ? char_width(decoded->scalar) : 1;
    if (running + w + 1 > width) break;
    running += w;
    out.append(text.substr(pos, length));
    pos += length;
  }
  out += kEllipsis;
  return out;
}

std::string dimmed(std::string_view text) { return sgr_if(stdout_colour(), "2", text); }

std::optional<std::string> describe_hidden(std::span<const Cell> hidden) {
  if (hidden.empty()) return std::nullopt;
  std::string note =
      fmt::format("{} {} hidden: ", hidden.size(), hidden.size() == 1 ? "column" : "columns");
  for (std::size_t i = 0; i < hidden.size(); ++i) {
    if (i > 0) note += ", ";
    note += hidden[i].text;
  }
  return note;
}

void print_list(std::span<const std::string> headings, std::span<const Row> rows,
                std::size_t min_width, bool rule_above) {
  std::vector<Cell> cells;
  cells.reserve(headings.size());
  for (const std::string& heading : headings) cells.push_back({heading, CellStyle::Bold});
  const std::vector<Cell> hidden = print_grid(cells, rows, min_width, rule_above);
  if (auto note = describe_hidden(hidden)) {
    Output(Stream::Stdout) << dimmed(*note) << "\n";
  }
}

std::string render_block(BlockKind kind, std::string_view text,
                         std::span<const std::string> extra_lines, bool colour) {
  std::string out = sgr_if(colour, block_code(kind), text);
  out += '\n';
  for (const std::string& line : extra_lines) {
    out += line;
    out += '\n';
  }
  return out;
}

void print_block(BlockKind kind, std::string_view text) {
  Output(Stream::Stdout) << render_block(kind, text, {}, stdout_colour());
}

void print_link(std::string_view url) {
  Output out(Stream::Stdout);
  if (stdout_colour()) {
    // OSC 8: the opening sequence carries the URL, the visible text is the URL underlined in cyan,
    // and an empty OSC 8 closes the link.
    out << "\x1b]8;;" << url << "\x1b\\" << sgr("4;36", url) << "\x1b]8;;\x1b\\\n";
  } else {
    out << url << "\n";
  }
}

std::expected<void, CommandError> print_setting(const QueryResult& result) {
  if (result.columns.empty() || result.rows.size() != 1 || result.rows[0].size() != 1) {
    return std::unexpected(CommandError::message("Unexpected SHOW result: expected one setting"));
  }
  Output(Stream::Stdout) << result.columns.front().as_str() << " = " << result.rows[0][0].plain()
                         << "\n";
  return {};
}

std::string capitalize(std::string_view text) {
  if (text.empty()) return {};
  // An undecodable first byte leaves the text unchanged; otherwise only the first character's
  // bytes are mapped, so a mapping that changes length leaves the rest intact.
  auto first = utf8::decode(text, 0);
  if (!first) return std::string(text);
  std::string out = unicode::to_upper(text.substr(0, first->length));
  out.append(text.substr(first->length));
  return out;
}

}  // namespace tarvex::cli
