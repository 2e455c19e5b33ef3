// The shell's bindings to the C interface of libtarvex_core.so: `CoreFfi`,
// the owner of one core object (update, resolve, view), and the three free
// functions of the core's blocking work (run a query, list a database's
// tables, cancel a run). They frame every argument, copy every result out of
// the core's buffer and free that buffer before returning (but for the view,
// which may be held in place: `sharedView`); callers see byte strings,
// payloads and `CoreCallError`, never a C buffer. Nothing here looks inside
// a payload.
//
// Threads: a CoreFfi is used on one thread at a time (the GUI thread); the
// free functions may be called from any thread, several at once. A buffer
// the core returns that no well-formed call can get (no frame, a count past
// its end, an empty result) stops the process with qFatal.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/tarvex_core.h"

namespace tarvex::shell {

using Bytes = std::vector<std::uint8_t>;

// A call of the core that failed: the core's error text, unchanged (ill-formed
// UTF-8 replaced by U+FFFD).
struct CoreCallError {
  std::string message;
  bool operator==(const CoreCallError&) const = default;
};

class CoreFrame;

class CoreFfi {
 public:
  // Creates the core object (which starts its crash reporting).
  CoreFfi();
  // Releases the core object with everything it owns.
  ~CoreFfi();
  CoreFfi(const CoreFfi&) = delete;
  CoreFfi& operator=(const CoreFfi&) = delete;

  std::uint64_t handle() const { return handle_; }

  // Sends one encoded `Event`; the encoded request list.
  std::expected<Bytes, CoreCallError> update(std::span<const std::uint8_t> data) const;
  // Answers request `id` with its encoded answer; the encoded request list.
  std::expected<Bytes, CoreCallError> resolve(std::uint32_t id,
                                              std::span<const std::uint8_t> data) const;
  // Answers request `id` with `frame`, an answer already framed (one the
  // core made), handed over as it is.
  std::expected<Bytes, CoreCallError> resolveFramed(std::uint32_t id,
                                                    std::span<const std::uint8_t> frame) const;
  // The encoded current `ViewModel`.
  Bytes view() const;
  // The view's buffer, held for as long as anything reads from it: a result
  // read from it may keep its cells there instead of copying them.
  std::shared_ptr<const CoreFrame> sharedView() const;

 private:
  std::uint64_t handle_;
};

// A buffer the core handed out, checked to hold one frame and freed when
// this goes: its payload, and the whole frame, to hand back to the core as
// an argument without framing it again.
class CoreFrame {
 public:
  CoreFrame(CoreBuffer buffer, const char* what);
  ~CoreFrame();
  CoreFrame(const CoreFrame&) = delete;
  CoreFrame& operator=(const CoreFrame&) = delete;
  std::span<const std::uint8_t> payload() const { return payload_; }
  std::span<const std::uint8_t> frame() const { return {buffer_.data, payload_.size() + 4}; }

 private:
  CoreBuffer buffer_;
  std::span<const std::uint8_t> payload_;
};

// Runs an encoded `QueryOperation` to completion on the calling thread; the
// encoded `QueryOutput` (a failed query is a successful call).
std::expected<Bytes, CoreCallError> runQuery(std::span<const std::uint8_t> operation);
// The same, its output kept in the core's buffer.
std::expected<std::shared_ptr<const CoreFrame>, CoreCallError> runQueryInPlace(
    std::span<const std::uint8_t> operation);
// The encoded `TablesOutput` of the saved database `databaseId`. Blocking.
Bytes fetchTables(std::string_view databaseId);
// Asks run `runId` to stop; the encoded `CancelOutput`. Returns at once.
Bytes cancelQuery(std::uint64_t runId);

// The exports the bindings call, the real ones unless a test has put others
// in place with ScopedCoreExports (to count frees or see the frames passed).
struct CoreExports {
  decltype(&bridge_init_class_tarvex_app_ffi_core_ffi_new) create;
  decltype(&bridge_release_class_tarvex_app_ffi_core_ffi) release;
  decltype(&bridge_method_class_tarvex_app_ffi_core_ffi_update) update;
  decltype(&bridge_method_class_tarvex_app_ffi_core_ffi_resolve) resolve;
  decltype(&bridge_method_class_tarvex_app_ffi_core_ffi_view) view;
  decltype(&bridge_function_tarvex_app_ffi_run_query) runQuery;
  decltype(&bridge_function_tarvex_app_ffi_fetch_tables) fetchTables;
  decltype(&bridge_function_tarvex_app_ffi_cancel_query) cancelQuery;
  decltype(&bridge_free_buf) freeBuffer;
};

// The real exports of libtarvex_core.so.
const CoreExports& realCoreExports();

// For tests: the bindings call `exports` while this lives. Made and dropped
// while no call of the bindings runs on any thread.
class ScopedCoreExports {
 public:
  explicit ScopedCoreExports(const CoreExports& exports);
  ~ScopedCoreExports();
  ScopedCoreExports(const ScopedCoreExports&) = delete;
  ScopedCoreExports& operator=(const ScopedCoreExports&) = delete;

 private:
  CoreExports saved_;
};

}  // namespace tarvex::shell
