// A temporary folder for one test, removed with everything in it when its
// owner goes away. Not thread-safe: one owner at a time.
#pragma once

#include <filesystem>

namespace tarvex::test {

// The environment variable that names the test program's own folder in
// $TMPDIR (else /tmp), which holds every TempDir of the program and of the
// processes it starts (a death test's child among them) and goes when the
// program ends; a process that finds it set uses that folder.
inline constexpr const char* kTempRootVariable = "TARVEX_TEST_TEMP_ROOT";

class TempDir {
 public:
  // Creates a new, empty folder in the program's own folder; aborts the test
  // program when that fails, since no test can go on without it.
  TempDir();
  // Removes the folder recursively (symbolic links inside are removed, never
  // followed), also when a test took its permissions away.
  ~TempDir();

  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder's absolute path; empty once moved from.
  const std::filesystem::path& path() const { return path_; }

 private:
  void remove() noexcept;

  std::filesystem::path path_;
};

}  // namespace tarvex::test
