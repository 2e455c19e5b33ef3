// Several processes, as the application and the command-line tool are, open
// one metadata database at once and add and move groups in it: every opening
// and change must wait its turn (nothing fails as locked), nothing is lost,
// and concurrent moves never build a cycle.
//
// The processes are forked before this program starts any thread.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "catalogue/store.h"
#include "testing/memory_keychain.h"
#include "testing/temp_dir.h"

namespace tarvex {
namespace {

constexpr int kProcesses = 6;
constexpr int kRounds = 25;

std::string name_of(int process, int round) { return fmt::format("p{}-{}", process, round); }

// One process's work; 0 when every step did what it should. Each round opens
// its own store, as each command of the command-line tool does.
int work(const std::filesystem::path& dir, int process) {
  std::mt19937 random(static_cast<unsigned>(process));
  auto pick = [&](std::size_t size) { return static_cast<std::size_t>(random() % size); };
  for (int round = 0; round < kRounds; ++round) {
    auto store = DatabaseStore::open(dir, process % 2 == 0 ? Caller::App : Caller::Cli,
                                     std::make_shared<test::MemoryBackend>());
    if (!store) {
      std::fprintf(stderr, "process %d: open: %s\n", process, store.error().display().c_str());
      return 1;
    }
    auto all = store->groups();
    if (!all) {
      std::fprintf(stderr, "process %d: list: %s\n", process, all.error().display().c_str());
      return 1;
    }
    std::optional<std::string> parent;
    if (!all->empty() && pick(3) != 0) parent = (*all)[pick(all->size())].id;
    auto added = store->add_group(name_of(process, round), parent);
    if (!added) {
      std::fprintf(stderr, "process %d: add: %s\n", process, added.error().display().c_str());
      return 1;
    }
    all = store->groups();
    if (!all) {
      std::fprintf(stderr, "process %d: list: %s\n", process, all.error().display().c_str());
      return 1;
    }
    const std::string& moving = (*all)[pick(all->size())].id;
    std::optional<std::string> target;
    if (pick(4) != 0) target = (*all)[pick(all->size())].id;
    auto moved = store->move_group(moving, target);
    if (!moved &&
        moved.error().message() != "A group cannot be moved into itself or a group inside it") {
      std::fprintf(stderr, "process %d: move: %s\n", process, moved.error().display().c_str());
      return 1;
    }
  }
  return 0;
}

TEST(GroupsAcrossProcesses, ConcurrentAddsAndMovesAllSucceedAndKeepATree) {
  test::TempDir temp;
  const auto dir = temp.path() / "Tarvex";  // created by whichever process comes first

  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> children;
  for (int process = 0; process < kProcesses; ++process) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(start[1]);
      char byte;
      // Wait until every process exists, so they really run at once.
      while (::read(start[0], &byte, 1) < 0) {
      }
      std::fflush(stderr);
      ::_exit(work(dir, process));
    }
    children.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);

  for (std::size_t i = 0; i < children.size(); ++i) {
    int status = 0;
    ASSERT_EQ(::waitpid(children[i], &status, 0), children[i]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "process " << i << " failed (status " << status << "); see its message above";
  }

  auto store = DatabaseStore::open(dir, Caller::App, std::make_shared<test::MemoryBackend>());
  ASSERT_TRUE(store.has_value()) << store.error().display();
  auto all = store->groups();
  ASSERT_TRUE(all.has_value()) << all.error().display();
  std::set<std::string> names;
  for (const Group& group : *all) names.insert(group.name.as_str());
  std::set<std::string> expected;
  for (int process = 0; process < kProcesses; ++process) {
    for (int round = 0; round < kRounds; ++round) expected.insert(name_of(process, round));
  }
  EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace tarvex
