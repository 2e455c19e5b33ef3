#include "telemetry/curl_library.h"

#include <dlfcn.h>

#include <mutex>

namespace tarvex::telemetry {
namespace {

template <class Function>
bool resolve(void* handle, const char* name, Function& into) {
  void* found = dlsym(handle, name);
  if (found == nullptr) return false;
  into = reinterpret_cast<Function>(found);
  return true;
}

const CurlLibrary* load() {
  void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  // Never unloaded: a worker left running at exit may still be inside it.
  static CurlLibrary library{};
  CurlLibrary& l = library;
  const bool ok = resolve(handle, "curl_global_init", l.global_init) &&
                  resolve(handle, "curl_easy_init", l.easy_init) &&
                  resolve(handle, "curl_easy_cleanup", l.easy_cleanup) &&
                  resolve(handle, "curl_easy_reset", l.easy_reset) &&
                  resolve(handle, "curl_easy_setopt", l.easy_setopt) &&
                  resolve(handle, "curl_easy_getinfo", l.easy_getinfo) &&
                  resolve(handle, "curl_slist_append", l.slist_append) &&
                  resolve(handle, "curl_slist_free_all", l.slist_free_all) &&
                  resolve(handle, "curl_multi_init", l.multi_init) &&
                  resolve(handle, "curl_multi_cleanup", l.multi_cleanup) &&
                  resolve(handle, "curl_multi_add_handle", l.multi_add_handle) &&
                  resolve(handle, "curl_multi_remove_handle", l.multi_remove_handle) &&
                  resolve(handle, "curl_multi_perform", l.multi_perform) &&
                  resolve(handle, "curl_multi_poll", l.multi_poll) &&
                  resolve(handle, "curl_multi_info_read", l.multi_info_read);
  if (!ok || l.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
  return &library;
}

}  // namespace

const CurlLibrary* curl_library() {
  static std::once_flag once;
  static const CurlLibrary* loaded = nullptr;
  std::call_once(once, [] { loaded = load(); });
  return loaded;
}

}  // namespace tarvex::telemetry
