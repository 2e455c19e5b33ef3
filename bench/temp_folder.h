// The benchmark program's own temporary folder, for the databases and
// catalogues it makes.
#pragma once

#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace tarvex::bench {

// A new folder in $TMPDIR (else /tmp) named for the program, made on the
// first call and removed with everything in it when the program ends; the
// program is aborted when it cannot be made. The same folder on every call.
inline const std::filesystem::path& temp_folder() {
  // Never destroyed: the removal at exit still needs it.
  static const std::filesystem::path* const folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tarvex-" +
                          program_invocation_short_name + ".XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::fprintf(stderr, "cannot create %s: %s\n", pattern.c_str(), std::strerror(errno));
      std::abort();
    }
    const auto* made = new std::filesystem::path(pattern);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(*folder, ignored);
    });
    return made;
  }();
  return *folder;
}

}  // namespace tarvex::bench
