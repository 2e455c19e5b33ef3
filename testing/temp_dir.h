// A temporary folder for one test, removed with everything in it when its
// owner goes away. Not thread-safe: one owner at a time.
#pragma once

#include <filesystem>

namespace tarvex::test {

class TempDir {
 public:
  // Creates a new, empty folder under $TMPDIR (else /tmp); aborts the test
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
