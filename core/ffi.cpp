// The nine exports of libtarvex_core.so. Each only unpacks its arguments,
// calls one operation of the core and packs the result; all are noexcept, so
// anything thrown ends the process instead of unwinding into the shell.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/app.h"
#include "core/frame.h"
#include "core/runs.h"
#include "core/screens.h"
#include "core/tarvex_core.h"
#include "util/utf8.h"
#include "wire/codec.h"

namespace {

using tarvex::app::CoreFfiHandle;
namespace ffi = tarvex::app::ffi;
namespace wire = tarvex::wire;

constexpr std::string_view kInvalidArgument = "invalid argument";

CoreBuffer invalid_argument() { return ffi::frame_of_text(kInvalidArgument); }

// The status of an operation's result: on failure the frame of its text and
// `*out` untouched; on success the result's frame into `*out` (dropped
// without encoding when `out` is null) and the empty status.
template <class T>
CoreBuffer status_of(const std::expected<T, std::string>& result, CoreBuffer* out) {
  if (!result) return ffi::frame_of_text(result.error());
  if (out != nullptr) *out = ffi::frame_of(*result);
  return ffi::empty_buffer();
}

}  // namespace

extern "C" {

uint64_t bridge_init_class_tarvex_app_ffi_core_ffi_new(void) noexcept {
  return (new CoreFfiHandle())->handle();
}

void bridge_release_class_tarvex_app_ffi_core_ffi(uint64_t handle) noexcept {
  CoreFfiHandle::release(handle);
}

CoreBuffer bridge_method_class_tarvex_app_ffi_core_ffi_update(uint64_t handle, const uint8_t* data,
                                                              size_t len,
                                                              CoreBuffer* out) noexcept {
  if (handle == 0) return invalid_argument();
  const auto payload = ffi::read_frame(data, len);
  if (!payload) return invalid_argument();
  return status_of(CoreFfiHandle::from(handle)->core.update(*payload), out);
}

CoreBuffer bridge_method_class_tarvex_app_ffi_core_ffi_resolve(uint64_t handle, uint32_t id,
                                                               const uint8_t* data, size_t len,
                                                               CoreBuffer* out) noexcept {
  if (handle == 0) return invalid_argument();
  const auto payload = ffi::read_frame(data, len);
  if (!payload) return invalid_argument();
  return status_of(CoreFfiHandle::from(handle)->core.resolve(id, *payload), out);
}

CoreBuffer bridge_method_class_tarvex_app_ffi_core_ffi_view(uint64_t handle) noexcept {
  if (handle == 0) return ffi::empty_buffer();
  return ffi::view_frame_of(CoreFfiHandle::from(handle)->core.view());
}

CoreBuffer bridge_function_tarvex_app_ffi_run_query(const uint8_t* data, size_t len,
                                                    CoreBuffer* out) noexcept {
  const auto payload = ffi::read_frame(data, len);
  if (!payload) return invalid_argument();
  // Only the operation's decoding fails the call; a failed query is an output.
  auto operation = wire::decode<wire::QueryOperation>(*payload, wire::Mode::core());
  if (!operation) return ffi::frame_of_text(operation.error().message);
  const wire::QueryOutput output = tarvex::app::run_query(*operation);
  if (out != nullptr) *out = ffi::frame_of(output);
  return ffi::empty_buffer();
}

CoreBuffer bridge_function_tarvex_app_ffi_fetch_tables(const uint8_t* data, size_t len) noexcept {
  const auto payload = ffi::read_frame(data, len);
  if (!payload) return ffi::empty_buffer();
  const std::string_view database_id(reinterpret_cast<const char*>(payload->data()),
                                     payload->size());
  // Text entering the core is checked once, here; what is not UTF-8 names no
  // saved database.
  if (!tarvex::utf8::valid(database_id)) return ffi::empty_buffer();
  return ffi::frame_of(tarvex::app::read_tables(database_id));
}

CoreBuffer bridge_function_tarvex_app_ffi_cancel_query(uint64_t run_id) noexcept {
  return ffi::frame_of(tarvex::app::cancel_query(run_id));
}

void bridge_free_buf(CoreBuffer buffer) noexcept { ffi::free_buffer(buffer); }

}  // extern "C"
