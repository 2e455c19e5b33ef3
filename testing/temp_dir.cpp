#include "testing/temp_dir.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

namespace tarvex::test {
namespace fs = std::filesystem;

namespace {

// Gives the owner back the rights that removal needs, folder by folder, so a
// test that made a folder unreadable or read-only does not leave it behind.
void make_removable(const fs::path& path) noexcept {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(path, ec))) {
    return;
  }
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    make_removable(it->path());
  }
}

void remove_tree(const fs::path& path) noexcept {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) {
    make_removable(path);
    ec.clear();
    fs::remove_all(path, ec);
  }
  if (ec) {
    std::fprintf(stderr, "TempDir: cannot remove %s: %s\n", path.c_str(), ec.message().c_str());
  }
}

// A new folder from `pattern` (ending in XXXXXX), as an absolute path;
// aborts the test program when that fails.
fs::path make_folder(std::string pattern) {
  if (mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "TempDir: cannot create %s: %s\n", pattern.c_str(), std::strerror(errno));
    std::abort();
  }
  std::error_code ec;
  fs::path path = fs::absolute(pattern, ec);
  return ec ? fs::path(pattern) : path;
}

// The test program's own folder in $TMPDIR (else /tmp). A death test's child
// runs the test again and dies without removing what it made, so a child
// (which finds the folder named in its environment) makes its folders inside
// its parent's, and only the process that made the folder removes it, when it
// ends.
class Root {
 public:
  Root() {
    const char* inherited = std::getenv(kTempRootVariable);
    std::error_code ec;
    if (inherited != nullptr && *inherited != '\0' && fs::is_directory(inherited, ec)) {
      path_ = inherited;
      return;
    }
    fs::path base = fs::temp_directory_path(ec);
    if (ec) {
      base = "/tmp";
    }
    path_ = make_folder((base / "tarvex-test-XXXXXX").string());
    owner_ = getpid();
    if (setenv(kTempRootVariable, path_.c_str(), 1) != 0) {
      std::fprintf(stderr, "TempDir: cannot set %s: %s\n", kTempRootVariable, std::strerror(errno));
      std::abort();
    }
  }
  // A forked child that exits normally runs this too; it leaves the folder.
  ~Root() {
    if (owner_ == getpid()) {
      remove_tree(path_);
    }
  }
  Root(const Root&) = delete;
  Root& operator=(const Root&) = delete;

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  pid_t owner_ = 0;  // 0: the folder is a parent's
};

const Root& root() {
  static const Root instance;
  return instance;
}

// Made before main, while the program has one thread: setenv then races with
// nothing.
[[maybe_unused]] const Root& made_early = root();

}  // namespace

TempDir::TempDir() : path_(make_folder((root().path() / "XXXXXX").string())) {}

TempDir::~TempDir() { remove(); }

TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

void TempDir::remove() noexcept {
  if (path_.empty()) {
    return;
  }
  remove_tree(path_);
  path_.clear();
}

}  // namespace tarvex::test
