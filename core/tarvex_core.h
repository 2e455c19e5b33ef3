/* The C interface of libtarvex_core.so: the core object (create, send an
 * event, answer a request, read the view model, release) and the blocking
 * free functions the shell runs on background threads (run a query, list a
 * database's tables, cancel a run), plus the function that frees every buffer
 * the core hands out.
 *
 * Bytes. Every byte argument and every byte result is one frame: a 32-bit
 * unsigned little-endian count, then that many bytes of a value in the bridge
 * encoding (a text argument: its UTF-8 bytes). Bytes after a frame are
 * ignored. A buffer's `len` is the frame's length, count + 4.
 *
 * Status. The calls that can fail return a status buffer: the empty buffer
 * means success, anything else holds the frame of the failure's UTF-8 text.
 * On failure `*out` is not written. On success `*out` receives a new buffer
 * holding the result's frame; a null `out` drops the result, the work is done
 * all the same.
 *
 * Ownership. Arguments stay the caller's and are only read during the call.
 * Every buffer returned or written to `out` belongs to the receiver, who
 * passes it unchanged to bridge_free_buf exactly once; the empty buffer may
 * be freed too and nothing happens.
 *
 * Threads. Create, update, resolve, view and release are for one thread at a
 * time (the shell's main thread); release must not overlap another call on
 * the same object. The free functions and bridge_free_buf may be called from
 * any thread at any time, several at once, with or without a core object.
 * No call ever unwinds into its caller: a fatal error ends the process.
 */
#ifndef TARVEX_CORE_TARVEX_CORE_H_
#define TARVEX_CORE_TARVEX_CORE_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define TARVEX_CORE_NOEXCEPT noexcept
extern "C" {
#else
#define TARVEX_CORE_NOEXCEPT
#endif

/* Bytes handed over by the core, passed and returned by value: four machine
 * words. The empty buffer is {NULL, 0, 0, 1}. A non-empty buffer owns its
 * heap block of `capacity` bytes whose first `len` bytes hold one frame. */
/* NOLINTNEXTLINE(modernize-use-using): a C header, and C has no alias declarations */
typedef struct CoreBuffer {
  uint8_t* data;
  size_t len;      /* bytes of the frame */
  size_t capacity; /* bytes of the heap block */
  size_t align;    /* alignment of the heap block; always 1 */
} CoreBuffer;

/* A new core object with a fresh model and crash reporting started; its
 * handle, never 0. Never fails. */
uint64_t bridge_init_class_tarvex_app_ffi_core_ffi_new(void) TARVEX_CORE_NOEXCEPT;

/* Drops the core object with everything it owns, requests still waiting and
 * crash reporting included. A handle of 0 is ignored. */
void bridge_release_class_tarvex_app_ffi_core_ffi(uint64_t handle) TARVEX_CORE_NOEXCEPT;

/* Handles the `Event` in the frame at data/len; `*out` receives the frame of
 * the request list it produced. Fails with "invalid argument" for a handle of
 * 0, a null `data` with a non-zero `len` or bytes that are not one whole
 * frame, and with "could not deserialize event: ..." for an event that does
 * not decode. */
CoreBuffer bridge_method_class_tarvex_app_ffi_core_ffi_update(uint64_t handle, const uint8_t* data,
                                                              size_t len,
                                                              CoreBuffer* out) TARVEX_CORE_NOEXCEPT;

/* Answers the waiting request `id` with the answer in the frame at data/len;
 * `*out` receives the frame of the request list that followed. The request is
 * concluded whatever happens next. Fails as update does, with "could not
 * process response: Request with id <id> not found." when no request waits
 * under the id, and with "could not deserialize provided effect output: ..."
 * when the answer does not decode. */
CoreBuffer bridge_method_class_tarvex_app_ffi_core_ffi_resolve(
    uint64_t handle, uint32_t id, const uint8_t* data, size_t len,
    CoreBuffer* out) TARVEX_CORE_NOEXCEPT;

/* The frame of the current `ViewModel`; the empty buffer for a handle of 0. */
CoreBuffer bridge_method_class_tarvex_app_ffi_core_ffi_view(uint64_t handle) TARVEX_CORE_NOEXCEPT;

/* Runs the `QueryOperation` in the frame at data/len to completion on the
 * calling thread; `*out` receives the frame of its `QueryOutput` (a failed
 * query is a successful call). Fails with "invalid argument" for bad
 * arguments as update does, and with the decoder's text alone when the
 * operation does not decode. */
CoreBuffer bridge_function_tarvex_app_ffi_run_query(const uint8_t* data, size_t len,
                                                    CoreBuffer* out) TARVEX_CORE_NOEXCEPT;

/* The frame of the `TablesOutput` of the saved database whose id is the text
 * in the frame at data/len. The empty buffer when the argument is not one
 * whole frame of UTF-8 text. */
CoreBuffer bridge_function_tarvex_app_ffi_fetch_tables(const uint8_t* data,
                                                       size_t len) TARVEX_CORE_NOEXCEPT;

/* Asks the run `run_id` to stop and returns the frame of its `CancelOutput`
 * without waiting for the run to end. */
CoreBuffer bridge_function_tarvex_app_ffi_cancel_query(uint64_t run_id) TARVEX_CORE_NOEXCEPT;

/* Frees a buffer the core handed out; the empty buffer does nothing. */
void bridge_free_buf(CoreBuffer buffer) TARVEX_CORE_NOEXCEPT;

#ifdef __cplusplus
} /* extern "C" */
static_assert(sizeof(CoreBuffer) == 4 * sizeof(void*), "CoreBuffer is four machine words");
#endif

#undef TARVEX_CORE_NOEXCEPT

#endif /* TARVEX_CORE_TARVEX_CORE_H_ */
