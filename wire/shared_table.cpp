#include "wire/shared_table.h"

#include <malloc.h>

namespace tarvex::wire {
namespace {

// A table whose cells took this much is large enough that its memory is worth
// handing back to the system at once.
constexpr std::size_t kLargeTableBytes = std::size_t{4} << 20;

std::size_t approximate_bytes(const QueryTable& table) {
  std::size_t cells = 0;
  for (const auto& row : table.rows) cells += row.size();
  return table.rows.size() * sizeof(table.rows[0]) + cells * sizeof(TableCell);
}

}  // namespace

SharedTable::Held::~Held() {
  const bool large =
      encoded.size() >= kLargeTableBytes || approximate_bytes(table) >= kLargeTableBytes;
  if (!large) return;
  // Freed before trimming: the allocator keeps what a large result left in
  // its free lists, and without the trim the process would stay at its peak
  // after the result is replaced.
  table = QueryTable{};
  std::vector<std::uint8_t>().swap(encoded);
  malloc_trim(0);
}

}  // namespace tarvex::wire
