// Listing saved databases while another handle (as another process would)
// keeps moving databases between groups and removing the groups it left:
// every list is one consistent snapshot, so it never meets a database whose
// group it did not read. Run under ThreadSanitizer too.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/store.h"
#include "testing/memory_keychain.h"
#include "testing/temp_dir.h"
#include "util/sqlite.h"

namespace tarvex {
namespace {

constexpr int kRounds = 300;

std::expected<DatabaseStore, Error> open_store(const std::filesystem::path& dir) {
  return DatabaseStore::open(dir, Caller::App, std::make_shared<test::MemoryBackend>());
}

TEST(ListWhileGroupsChange, EveryListIsAConsistentSnapshot) {
  test::TempDir temp;
  const auto dir = temp.path() / "data";
  const auto file = (temp.path() / "a.sqlite").string();
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    sqlite::Connection created(raw);
  }
  std::vector<std::string> ids;
  {
    auto setup = open_store(dir);
    ASSERT_TRUE(setup.has_value()) << setup.error().display();
    for (int i = 0; i < 3; ++i) {
      auto added = setup->add(fmt::format("db{}", i), DatabaseTarget{DatabaseTarget::Sqlite{file}},
                              Environment::Local, std::nullopt);
      ASSERT_TRUE(added.has_value()) << added.error().display();
      ids.push_back(added->id);
    }
  }

  std::atomic<bool> done{false};
  std::string writer_failure;
  std::thread writer([&] {
    auto store = open_store(dir);
    if (!store) {
      writer_failure = store.error().display();
      done = true;
      return;
    }
    // The locks are taken as ever; only the waits for the disk go, which
    // would otherwise make each round take as long as the disk is busy.
    sqlite3_exec(store->connection_for_testing(), "PRAGMA synchronous = OFF", nullptr, nullptr,
                 nullptr);
    // A writer that never pauses would starve the reader of the metadata
    // lock (SQLite's busy handler polls); a user's changes come apart.
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
    // The groups of the previous round: emptied by this round's moves, then
    // removed, inner one first.
    std::vector<std::string> previous;
    for (int round = 0; round < kRounds && writer_failure.empty(); ++round) {
      // A top-level group with one inside it; every database moves into the
      // inner one, which every other round moves to the top level.
      auto outer = store->add_group(fmt::format("outer{}", round), std::nullopt);
      auto inner = outer ? store->add_group(fmt::format("inner{}", round), outer->id) : outer;
      if (!inner) {
        writer_failure = inner.error().display();
        break;
      }
      pause();
      for (const auto& id : ids) {
        if (auto moved = store->set_database_group(id, inner->id); !moved) {
          writer_failure = moved.error().display();
        }
        pause();
      }
      if (round % 2 == 0) {
        if (auto moved = store->move_group(inner->id, std::nullopt); !moved) {
          writer_failure = moved.error().display();
        }
        pause();
      }
      for (const auto& id : previous) {
        if (auto removed = store->remove_group(id); !removed) {
          writer_failure = removed.error().display();
        }
        pause();
      }
      previous = {inner->id, outer->id};
    }
    done = true;
  });

  auto reader = open_store(dir);
  ASSERT_TRUE(reader.has_value()) << reader.error().display();
  int lists = 0;
  std::vector<std::string> failures;
  while (!done) {
    auto listed = reader->list();
    ++lists;
    if (!listed) {
      failures.push_back(listed.error().display());
      continue;
    }
    EXPECT_EQ(listed->size(), ids.size());
  }
  writer.join();
  EXPECT_EQ(writer_failure, "");
  EXPECT_GT(lists, 0);
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << lists
                                << " lists failed, the first with: " << failures.front();
}

}  // namespace
}  // namespace tarvex
