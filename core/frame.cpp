#include "core/frame.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace tarvex::app::ffi {

std::optional<std::span<const std::uint8_t>> read_frame(const std::uint8_t* data, std::size_t len) {
  if (data == nullptr || len < 4) return std::nullopt;
  std::uint32_t count = 0;
  std::memcpy(&count, data, 4);
  if constexpr (std::endian::native == std::endian::big) count = std::byteswap(count);
  if (count > len - 4) return std::nullopt;
  return std::span<const std::uint8_t>(data + 4, count);
}

CoreBuffer empty_buffer() { return CoreBuffer{nullptr, 0, 0, 1}; }

CoreBuffer allocate_frame(std::size_t payload) {
  // A truncated count would hand the shell a frame that lies about its length.
  if (payload > std::numeric_limits<std::uint32_t>::max()) {
    fatal("a result of 2^32 bytes or more cannot be framed");
  }
  const std::size_t len = payload + 4;
  auto* data = static_cast<std::uint8_t*>(std::malloc(len));
  if (data == nullptr) fatal("out of memory for a result frame");
  auto count = static_cast<std::uint32_t>(payload);
  if constexpr (std::endian::native == std::endian::big) count = std::byteswap(count);
  std::memcpy(data, &count, 4);
  return CoreBuffer{data, len, len, 1};
}

CoreBuffer frame_of_text(std::string_view text) {
  CoreBuffer buffer = allocate_frame(text.size());
  if (!text.empty()) std::memcpy(buffer.data + 4, text.data(), text.size());
  return buffer;
}

void free_buffer(CoreBuffer buffer) {
  if (buffer.data == nullptr || buffer.capacity == 0) return;
  std::free(buffer.data);
}

void fatal(std::string_view what) {
  std::fprintf(stderr, "tarvex core: fatal: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace tarvex::app::ffi
