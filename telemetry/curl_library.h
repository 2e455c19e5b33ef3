// libcurl, loaded when a client first needs it rather than linked, so that a
// program built without an endpoint (or one that never starts a client)
// neither links nor loads it and the libraries it pulls in.
// Thread-safe: the library is loaded once, and never unloaded.
#pragma once

#include <curl/curl.h>

namespace tarvex::telemetry {

struct CurlLibrary {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_reset) easy_reset;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_multi_init) multi_init;
  decltype(&curl_multi_cleanup) multi_cleanup;
  decltype(&curl_multi_add_handle) multi_add_handle;
  decltype(&curl_multi_remove_handle) multi_remove_handle;
  decltype(&curl_multi_perform) multi_perform;
  decltype(&curl_multi_poll) multi_poll;
  decltype(&curl_multi_info_read) multi_info_read;
};

// The loaded and initialised library, or null when it cannot be loaded (then
// nothing can be delivered and reports stay in the outbox).
const CurlLibrary* curl_library();

}  // namespace tarvex::telemetry
