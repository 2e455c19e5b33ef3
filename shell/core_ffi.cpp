/*
 * Binds the shell to the core's C exports through `current`, a table of function pointers that
 * ScopedCoreExports can swap. Every argument goes out framed: a 32-bit little-endian count, then
 * its bytes. Every buffer that comes back is checked to hold one frame; its payload is copied out
 * and the buffer is handed to the table's free function, except where a CoreFrame keeps it and
 * frees it on destruction. Calls with a status buffer succeed when that status has null data and
 * zero length; otherwise the status payload becomes the error text.
 */
#include "shell/core_ffi.h"

#include <QtGlobal>
#include <cstddef>
#include <limits>
#include <utility>

#include "util/utf8.h"

namespace tarvex::shell {
namespace {

// The starting value of `current`, and what realCoreExports() returns, so test wrappers can
// forward to the real calls.
constexpr CoreExports kRealExports = {
    &bridge_init_class_tarvex_app_ffi_core_ffi_new,
    &bridge_release_class_tarvex_app_ffi_core_ffi,
    &bridge_method_class_tarvex_app_ffi_core_ffi_update,
    &bridge_method_class_tarvex_app_ffi_core_ffi_resolve,
    &bridge_method_class_tarvex_app_ffi_core_ffi_view,
    &bridge_function_tarvex_app_ffi_run_query,
    &bridge_function_tarvex_app_ffi_fetch_tables,
    &bridge_function_tarvex_app_ffi_cancel_query,
    &bridge_free_buf,
};

// Written only by ScopedCoreExports, while no call runs.
CoreExports current = kRealExports;

// The frame of `payload`: its count, 32-bit little-endian, then its bytes.
Bytes frame(std::span<const std::uint8_t> payload) {
  // The count must fit in 32 bits; a larger payload stops the process rather than sending a
  // truncated count.
  if (payload.size() > std::numeric_limits<std::uint32_t>::max()) {
    qFatal("A payload of %zu bytes is too large for a frame to the core", payload.size());
  }
  const auto count = static_cast<std::uint32_t>(payload.size());
  Bytes out;
  out.reserve(payload.size() + 4);
  // Low byte first: a count of 300 (0x12C) gives the bytes 2C 01 00 00, then the payload.
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<std::uint8_t>(count >> shift));
  }
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// Text is framed byte for byte, with no terminator: a two-byte UTF-8 id goes out as 2, 0, 0, 0 and
// then its two bytes.
Bytes frame(std::string_view text) {
  return frame(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The form a successful call's status takes; only data and length are tested.
bool isEmpty(const CoreBuffer& buffer) { return buffer.data == nullptr && buffer.len == 0; }

// The payload of the frame in `buffer`. `what` names the call for the fatal
// message.
std::span<const std::uint8_t> payloadOf(const CoreBuffer& buffer, const char* what) {
  // Checked first, so no read is ever made through a null pointer.
  if (buffer.data == nullptr && buffer.len != 0) {
    qFatal("The core's %s returned a buffer of %zu bytes without data", what, buffer.len);
  }
  // A buffer of 0 to 3 bytes cannot hold the count; this includes an out buffer the core left as
  // zeroBuffer().
  if (buffer.len < 4) {
    qFatal("The core's %s returned a buffer of %zu bytes, too short for a frame", what, buffer.len);
  }
  std::uint32_t count = 0;
  // Reads byte 3 down to byte 0, the reverse of frame(): bytes 2C 01 00 00 give 300.
  for (int i = 3; i >= 0; --i) count = (count << 8) | buffer.data[i];
  // len is at least 4 here, so the subtraction cannot wrap; bytes past the payload are ignored.
  if (count > buffer.len - 4) {
    qFatal("The core's %s returned a frame of %u bytes in a buffer of %zu bytes", what, count,
           buffer.len);
  }
  return {buffer.data + 4, count};
}

// Copies the payload of the frame in `buffer` and frees the buffer.
Bytes take(CoreBuffer buffer, const char* what) {
  // The copy is made before the free, because the span points into the core's buffer.
  const std::span<const std::uint8_t> payload = payloadOf(buffer, what);
  Bytes copy(payload.begin(), payload.end());
  current.freeBuffer(buffer);
  return copy;
}

// What a call with a status buffer gives: on success the payload of `out`,
// else the error text of the status.
std::expected<Bytes, CoreCallError> result(CoreBuffer status, CoreBuffer out, const char* what) {
  // An empty status is not passed to the free function; only `out` is taken.
  if (isEmpty(status)) return take(out, what);
  const Bytes text = take(status, what);
  return std::unexpected(CoreCallError{
      utf8::lossy(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()))});
}

// Passed as the out parameter; a call that succeeds fills it.
CoreBuffer zeroBuffer() { return CoreBuffer{nullptr, 0, 0, 0}; }

}  // namespace

// Creation and release both go through whatever table is current at that moment.
CoreFfi::CoreFfi() : handle_(current.create()) {}

CoreFfi::~CoreFfi() { current.release(handle_); }

std::expected<Bytes, CoreCallError> CoreFfi::update(std::span<const std::uint8_t> data) const {
  const Bytes argument = frame(data);
  CoreBuffer out = zeroBuffer();
  const CoreBuffer status = current.update(handle_, argument.data(), argument.size(), &out);
  return result(status, out, "update");
}

std::expected<Bytes, CoreCallError> CoreFfi::resolve(std::uint32_t id,
                                                     std::span<const std::uint8_t> data) const {
  const Bytes argument = frame(data);
  CoreBuffer out = zeroBuffer();
  const CoreBuffer status = current.resolve(handle_, id, argument.data(), argument.size(), &out);
  return result(status, out, "resolve");
}

// `frame` already holds its count (for example CoreFrame::frame()), so it is passed on unchanged.
std::expected<Bytes, CoreCallError> CoreFfi::resolveFramed(
    std::uint32_t id, std::span<const std::uint8_t> frame) const {
  CoreBuffer out = zeroBuffer();
  const CoreBuffer status = current.resolve(handle_, id, frame.data(), frame.size(), &out);
  return result(status, out, "resolve");
}

Bytes CoreFfi::view() const { return take(current.view(handle_), "view"); }

// The buffer is checked by CoreFrame's constructor and stays allocated until the last holder of
// the pointer goes.
std::shared_ptr<const CoreFrame> CoreFfi::sharedView() const {
  return std::make_shared<const CoreFrame>(current.view(handle_), "view");
}

// payload_ is set after buffer_ (declaration order) and points into buffer_.data, past the 4-byte
// count.
CoreFrame::CoreFrame(CoreBuffer buffer, const char* what)
    : buffer_(buffer), payload_(payloadOf(buffer_, what)) {}

CoreFrame::~CoreFrame() { current.freeBuffer(buffer_); }

std::expected<Bytes, CoreCallError> runQuery(std::span<const std::uint8_t> operation) {
  const Bytes argument = frame(operation);
  CoreBuffer out = zeroBuffer();
  const CoreBuffer status = current.runQuery(argument.data(), argument.size(), &out);
  return result(status, out, "query function");
}

// Unlike runQuery, a successful output is not copied: the CoreFrame holds the out buffer. A
// failure goes through result(), so the status text is taken and freed the same way.
std::expected<std::shared_ptr<const CoreFrame>, CoreCallError> runQueryInPlace(
    std::span<const std::uint8_t> operation) {
  const Bytes argument = frame(operation);
  CoreBuffer out = zeroBuffer();
  const CoreBuffer status = current.runQuery(argument.data(), argument.size(), &out);
  if (!isEmpty(status)) {
    auto failed = result(status, out, "query function");
    return std::unexpected(failed.error());
  }
  return std::make_shared<const CoreFrame>(out, "query function");
}

// Neither this nor cancelQuery has a status: the result buffer itself is taken, with no error
// case.
Bytes fetchTables(std::string_view databaseId) {
  const Bytes argument = frame(databaseId);
  return take(current.fetchTables(argument.data(), argument.size()), "table function");
}

Bytes cancelQuery(std::uint64_t runId) {
  return take(current.cancelQuery(runId), "cancel function");
}

const CoreExports& realCoreExports() { return kRealExports; }

// The table in place is saved, so nested scopes restore in reverse order.
ScopedCoreExports::ScopedCoreExports(const CoreExports& exports) : saved_(current) {
  current = exports;
}

ScopedCoreExports::~ScopedCoreExports() { current = saved_; }

}  // namespace tarvex::shell
