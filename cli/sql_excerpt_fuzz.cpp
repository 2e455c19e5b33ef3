// Builds excerpts and cut cells from arbitrary bytes and checks what the
// terminal gets: valid UTF-8 without raw control characters, cut to the room,
// and carets inside the shown text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/error_output.h"
#include "cli/grid.h"
#include "cli/width.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t column = data[0];
  const std::size_t length = data[1] % 16;
  const std::optional<std::size_t> room =
      data[2] == 0xFF ? std::nullopt : std::optional<std::size_t>(data[2] % 128);
  const std::string_view line(reinterpret_cast<const char*>(data) + 3, size - 3);

  const auto excerpt = tarvex::cli::SqlExcerpt::make(line, column, length, room);
  if (!tarvex::utf8::valid(excerpt.text)) std::abort();
  for (char c : excerpt.text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
  }
  const std::size_t shown = tarvex::cli::display_width(excerpt.text);
  if (room && shown > std::max<std::size_t>(*room, 3)) std::abort();
  if (excerpt.width == 0 || excerpt.offset > shown) std::abort();

  if (tarvex::utf8::valid(line)) {
    const std::size_t width = room.value_or(1) + 1;
    const std::string cut = tarvex::cli::truncate(line, width);
    if (tarvex::cli::display_width(cut) > width || !tarvex::utf8::valid(cut)) std::abort();
  }
  return 0;
}
