// libFuzzer target: the read-only check over arbitrary bytes, in both
// dialects and both modes, must return (accept or refuse) without a crash,
// a leak or a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/statement.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view sql(reinterpret_cast<const char*>(data), size);
  for (auto dialect : {tarvex::SqlDialect::Sqlite, tarvex::SqlDialect::Postgres}) {
    for (bool counts_only : {false, true}) {
      auto result = tarvex::statement::parse_read_only(sql, dialect, counts_only);
      (void)result;
    }
  }
  return 0;
}
