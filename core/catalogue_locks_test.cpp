// The application holds the catalogue open on its main thread and opens it
// again for each background read. Closing any descriptor of a file drops
// every POSIX lock the process holds on it, so an opening that read the file
// through a descriptor of its own would take away the lock its main
// connection holds, and another program could write under it. Seen from a
// second process, as another program sees it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "catalogue/storage.h"
#include "core/screens.h"
#include "core/test_support.h"

namespace tarvex::app {
namespace {

class CatalogueLocks : public test::CoreTest {};

// Whether a process other than this one finds SQLite's write-intent lock
// (the RESERVED byte) taken on the file.
bool reserved_seen_from_another_process(const std::string& file) {
  const pid_t child = fork();
  if (child == 0) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) _exit(2);
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0x40000001;  // SQLite's RESERVED byte, after the PENDING one
    probe.l_len = 1;
    if (::fcntl(fd, F_GETLK, &probe) != 0) _exit(2);
    _exit(probe.l_type == F_UNLCK ? 1 : 0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return false;
  EXPECT_NE(WEXITSTATUS(status), 2) << "the probe could not look";
  return WEXITSTATUS(status) == 0;
}

TEST_F(CatalogueLocks, BackgroundOpeningsKeepTheLockTheMainConnectionHolds) {
  const std::string db = saved_sqlite("db", "CREATE TABLE t (x)");
  const std::string file = (data_dir() / storage::kFileName).string();
  Model model;
  auto store = model.store();
  ASSERT_TRUE(store.has_value()) << store.error().display();
  sqlite3* main = (*store)->connection_for_testing();
  ASSERT_EQ(sqlite3_exec(main, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_TRUE(reserved_seen_from_another_process(file));

  // What opening a table link does in the background, a few times over.
  const wire::TablesOutput loaded =
      wire::TablesOutput::Loaded{std::vector<wire::DatabaseTable>{{std::nullopt, "t"}}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read_tables(db), loaded);
    EXPECT_TRUE(reserved_seen_from_another_process(file))
        << "the main connection's lock went with a background opening";
  }
  ASSERT_EQ(sqlite3_exec(main, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
}

}  // namespace
}  // namespace tarvex::app
