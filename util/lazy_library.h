// A shared library opened on first use for forwarders that keep it off the
// program's start. Opened once and never closed; a library or function that
// cannot be loaded ends the process with one line on standard error, as a
// missing library at start would.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace tarvex::lazy_library {

[[noreturn]] inline void unavailable(const char* file, const char* what) {
  const char* why = dlerror();
  std::fprintf(stderr, "tarvex: could not load %s from %s: %s\n", what, file,
               why != nullptr ? why : "not found");
  std::_Exit(1);
}

inline void* open(const char* file) {
  void* opened = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (opened == nullptr) unavailable(file, "the library");
  return opened;
}

// `name` from the library at `handle` (opened from `file`), or the end of
// the process.
template <class Function>
Function resolve(void* handle, const char* file, const char* name) {
  void* found = dlsym(handle, name);
  if (found == nullptr) unavailable(file, name);
  return reinterpret_cast<Function>(found);
}

}  // namespace tarvex::lazy_library
