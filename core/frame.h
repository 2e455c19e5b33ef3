// Frames and buffers of the C interface: reading the frame at the start of an
// argument, and building result frames in place in a malloc'ed block (four
// bytes for the count, then the encoded value written straight after them)
// that becomes the CoreBuffer handed out and is freed by `free_buffer`.
// One freed large block is kept for the next large frame of about its size
// (the view of an unchanged large result, again and again, a little longer
// with each character typed into the SQL), so that its pages need not be
// mapped and zeroed anew each time: a large view frame is made with room to
// grow. A view frame of another size releases the kept block, and a block
// freed that the last view frame's size would not take is not kept, so that
// a replaced result gives its memory back. Safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/tarvex_core.h"
#include "wire/codec.h"

namespace tarvex::app::ffi {

// The payload of the frame at the start of `data`; none when the bytes are
// not one whole frame (a null `data` with a non-zero `len`, fewer than four
// bytes, or a count larger than the bytes that follow). Bytes after the frame
// are ignored.
std::optional<std::span<const std::uint8_t>> read_frame(const std::uint8_t* data, std::size_t len);

// The buffer that holds nothing: {null, 0, 0, 1}.
CoreBuffer empty_buffer();

// A buffer holding a frame whose count says `payload` and whose payload bytes,
// at data + 4, are still to be written; its capacity may exceed its length
// when it reuses a kept block. A payload of 2^32 bytes or more cannot be
// framed and ends the process, as does running out of memory.
CoreBuffer allocate_frame(std::size_t payload);

// The frame of `value`'s encoding, written in place.
template <class T>
CoreBuffer frame_of(const T& value);

// The same for the view model: a kept block that does not fit it is released.
template <class T>
CoreBuffer view_frame_of(const T& value);
CoreBuffer allocate_view_frame(std::size_t payload);

// The frame of a text's bytes.
CoreBuffer frame_of_text(std::string_view text);

// Releases a buffer made here; the empty buffer (or any with a null data
// pointer or no capacity) is left alone.
void free_buffer(CoreBuffer buffer);

// Ends the process after saying why on stderr; the crash reporter, when it
// runs, sees the abort.
[[noreturn]] void fatal(std::string_view what);

template <class T>
CoreBuffer frame_of(const T& value) {
  const auto size = wire::encoded_size(value, wire::Mode::core());
  if (!size) fatal(size.error().message);  // the core's encoding has no limits
  CoreBuffer buffer = allocate_frame(*size);
  wire::encode_to(value, buffer.data + 4);
  return buffer;
}

template <class T>
CoreBuffer view_frame_of(const T& value) {
  const auto size = wire::encoded_size(value, wire::Mode::core());
  if (!size) fatal(size.error().message);
  CoreBuffer buffer = allocate_view_frame(*size);
  wire::encode_to(value, buffer.data + 4);
  return buffer;
}

}  // namespace tarvex::app::ffi
