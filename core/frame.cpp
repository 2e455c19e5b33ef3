#include "core/frame.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

namespace tarvex::app::ffi {
namespace {

// Blocks this large come straight from the system and would go back to it
// when freed: these are worth keeping for the next frame.
constexpr std::size_t kKeptBlockBytes = std::size_t{1} << 20;

// A large view frame is made with room for an eighth more: each keystroke in
// the editor makes the next view of the same result a byte or so longer, and
// a block made to the byte would fit none of them. The room is never written
// unless a frame needs it, so the system gives it no memory until then.
constexpr std::size_t kViewRoomShare = 8;

// The one kept block, guarded by its mutex, and the length of the last view
// frame asked for.
struct KeptBlock {
  std::mutex mutex;
  std::uint8_t* data = nullptr;
  std::size_t capacity = 0;
  std::size_t last_view = 0;
};

// Whether a block of `capacity` bytes serves a frame of `len` bytes without
// wasting more than a quarter of itself.
bool fits(std::size_t len, std::size_t capacity) {
  return len <= capacity && len >= capacity - capacity / 4;
}

KeptBlock& kept() {
  static KeptBlock* block = new KeptBlock();  // never destroyed: freed buffers may come late
  return *block;
}

// The kept block when it fits `len` bytes without wasting more than a
// quarter of itself; otherwise it is released (a frame of another size means
// the large one is gone) and null is returned.
std::uint8_t* reuse(std::size_t len, std::size_t& capacity, bool view) {
  KeptBlock& block = kept();
  std::uint8_t* released = nullptr;
  {
    std::lock_guard lock(block.mutex);
    if (view) block.last_view = len;
    if (block.data == nullptr) return nullptr;
    if (fits(len, block.capacity)) {
      capacity = block.capacity;
      return std::exchange(block.data, nullptr);
    }
    released = std::exchange(block.data, nullptr);
  }
  std::free(released);
  return nullptr;
}

}  // namespace

std::optional<std::span<const std::uint8_t>> read_frame(const std::uint8_t* data, std::size_t len) {
  if (data == nullptr || len < 4) return std::nullopt;
  std::uint32_t count = 0;
  std::memcpy(&count, data, 4);
  if constexpr (std::endian::native == std::endian::big) count = std::byteswap(count);
  if (count > len - 4) return std::nullopt;
  return std::span<const std::uint8_t>(data + 4, count);
}

CoreBuffer empty_buffer() { return CoreBuffer{nullptr, 0, 0, 1}; }

namespace {

CoreBuffer allocate(std::size_t payload, bool view) {
  // A truncated count would hand the shell a frame that lies about its length.
  if (payload > std::numeric_limits<std::uint32_t>::max()) {
    fatal("a result of 2^32 bytes or more cannot be framed");
  }
  const std::size_t len = payload + 4;
  std::size_t capacity = len;
  std::uint8_t* data = view || len >= kKeptBlockBytes ? reuse(len, capacity, view) : nullptr;
  if (data == nullptr) {
    capacity = view && len >= kKeptBlockBytes ? len + len / kViewRoomShare : len;
    data = static_cast<std::uint8_t*>(std::malloc(capacity));
  }
  if (data == nullptr) fatal("out of memory for a result frame");
  auto count = static_cast<std::uint32_t>(payload);
  if constexpr (std::endian::native == std::endian::big) count = std::byteswap(count);
  std::memcpy(data, &count, 4);
  return CoreBuffer{data, len, capacity, 1};
}

}  // namespace

CoreBuffer allocate_frame(std::size_t payload) { return allocate(payload, false); }

CoreBuffer allocate_view_frame(std::size_t payload) { return allocate(payload, true); }

CoreBuffer frame_of_text(std::string_view text) {
  CoreBuffer buffer = allocate_frame(text.size());
  if (!text.empty()) std::memcpy(buffer.data + 4, text.data(), text.size());
  return buffer;
}

void free_buffer(CoreBuffer buffer) {
  if (buffer.data == nullptr || buffer.capacity == 0) return;
  if (buffer.capacity >= kKeptBlockBytes) {
    KeptBlock& block = kept();
    std::lock_guard lock(block.mutex);
    // Only a block the next view frame can take: the frame of a result that
    // was replaced, freed late by a receiver that kept it while it showed
    // that result, goes back to the system.
    if (block.data == nullptr && fits(block.last_view, buffer.capacity)) {
      block.data = buffer.data;
      block.capacity = buffer.capacity;
      return;
    }
  }
  std::free(buffer.data);
}

void fatal(std::string_view what) {
  std::fprintf(stderr, "tarvex core: fatal: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace tarvex::app::ffi
