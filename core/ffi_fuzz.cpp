// libFuzzer target: a fresh core object per input, driven through the exports
// of libtarvex_core.so by a run of update and resolve calls with arbitrary
// argument bytes. Each call is one byte of flags, a two-byte length and that
// many bytes:
//   bit 0  resolve instead of update
//   bit 1  the bytes as they are (else wrapped in a correct frame, so that
//          most inputs reach the decoders)
//   bit 2  no out buffer
//   bit 3  resolve: the id of a request from the last list (picked by the
//          first byte) instead of the first four bytes taken as an id
// Checked on every call: a status is the empty buffer or one whole frame, a
// failed call leaves the out slot alone, a result is one whole frame holding
// a request list that decodes.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "core/tarvex_core.h"
#include "wire/codec.h"
#include "wire/types.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

bool is_empty(const CoreBuffer& b) {
  return b.data == nullptr && b.len == 0 && b.capacity == 0 && b.align == 1;
}

// The payload of a buffer that must hold exactly one frame.
std::span<const std::uint8_t> payload_of(const CoreBuffer& b) {
  std::uint32_t count = 0;
  if (b.data == nullptr || b.len < 4 || b.align != 1 || b.capacity < b.len) abort();
  std::memcpy(&count, b.data, 4);
  if (std::size_t{count} + 4 != b.len) abort();
  return {b.data + 4, count};
}

std::uint32_t id_from(std::span<const std::uint8_t> bytes) {
  std::uint32_t id = 0;
  std::memcpy(&id, bytes.data(), std::min<std::size_t>(4, bytes.size()));
  return id;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The core reads and writes its catalogue under the data directory: one of
  // the target's own, removed at exit.
  static char folder[] = "/tmp/tarvex-ffi-fuzz.XXXXXX";
  if (::mkdtemp(folder) == nullptr) abort();
  ::setenv("XDG_DATA_HOME", folder, 1);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint64_t handle = bridge_init_class_tarvex_app_ffi_core_ffi_new();
  tarvex::wire::RequestList last;
  std::size_t pos = 0;
  while (pos + 3 <= size) {
    const std::uint8_t flags = data[pos];
    std::size_t len = data[pos + 1] | std::size_t{data[pos + 2]} << 8;
    pos += 3;
    len = std::min(len, size - pos);
    const std::span<const std::uint8_t> bytes(data + pos, len);
    pos += len;

    Bytes argument;
    if ((flags & 2) != 0) {
      argument.assign(bytes.begin(), bytes.end());
    } else {
      const auto count = static_cast<std::uint32_t>(len);
      argument.resize(4 + len);
      std::memcpy(argument.data(), &count, 4);
      if (len != 0) std::memcpy(argument.data() + 4, bytes.data(), len);
    }
    const bool resolve = (flags & 1) != 0;
    std::uint32_t id = id_from(bytes);
    if ((flags & 8) != 0 && !last.empty()) id = last[(len != 0 ? bytes[0] : 0) % last.size()].id;

    CoreBuffer out{nullptr, 7, 7, 7};
    CoreBuffer* out_slot = (flags & 4) != 0 ? nullptr : &out;
    const CoreBuffer status = resolve ? bridge_method_class_tarvex_app_ffi_core_ffi_resolve(
                                            handle, id, argument.data(), argument.size(), out_slot)
                                      : bridge_method_class_tarvex_app_ffi_core_ffi_update(
                                            handle, argument.data(), argument.size(), out_slot);
    if (!is_empty(status)) {
      (void)payload_of(status);
      if (out.data != nullptr || out.len != 7) abort();  // a failed call wrote out
    } else if (out_slot != nullptr) {
      auto requests = tarvex::wire::decode<tarvex::wire::RequestList>(payload_of(out),
                                                                      tarvex::wire::Mode::core());
      if (!requests) abort();
      last = std::move(*requests);
      bridge_free_buf(out);
    }
    bridge_free_buf(status);
  }
  bridge_free_buf(bridge_method_class_tarvex_app_ffi_core_ffi_view(handle));
  bridge_release_class_tarvex_app_ffi_core_ffi(handle);
  return 0;
}
