/* A C caller of the interface, compiled as C: the header is plain C and the
 * exports are reachable with the C calling convention. Part of the export
 * tests. */
#include <stddef.h>
#include <stdint.h>

#include "core/tarvex_core.h"

_Static_assert(sizeof(CoreBuffer) == 4 * sizeof(void*), "CoreBuffer is four machine words");
_Static_assert(offsetof(CoreBuffer, data) == 0, "data first");
_Static_assert(offsetof(CoreBuffer, len) == sizeof(void*), "then len");
_Static_assert(offsetof(CoreBuffer, capacity) == 2 * sizeof(void*), "then capacity");
_Static_assert(offsetof(CoreBuffer, align) == 3 * sizeof(void*), "then align");

/* Sends FocusSearch through a new core object; the byte count of the request
 * list's frame, or 0 when a call misbehaved. */
size_t tarvex_c_caller_round_trip(void) {
  static const uint8_t focus_search[] = {4, 0, 0, 0, 14, 0, 0, 0};
  CoreBuffer out = {NULL, 0, 0, 1};
  CoreBuffer status;
  size_t len = 0;
  uint64_t handle = bridge_init_class_tarvex_app_ffi_core_ffi_new();
  if (handle == 0) return 0;
  status = bridge_method_class_tarvex_app_ffi_core_ffi_update(handle, focus_search,
                                                              sizeof focus_search, &out);
  if (status.data == NULL) len = out.len;
  bridge_free_buf(status);
  bridge_free_buf(out);
  bridge_free_buf(bridge_method_class_tarvex_app_ffi_core_ffi_view(handle));
  bridge_release_class_tarvex_app_ffi_core_ffi(handle);
  return len;
}
