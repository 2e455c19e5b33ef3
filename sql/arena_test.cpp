#include "sql/arena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "sql/parser.h"

namespace tarvex::sql {
namespace {

// The first byte handed out by a fresh arena, whose block is gone with it.
const char* first_byte() {
  Arena arena;
  return static_cast<const char*>(arena.allocate(64, 8));
}

TEST(Arena, ReusesTheBlocksOfADestroyedArenaOnAnyThread) {
  const char* first = first_byte();
  EXPECT_EQ(first_byte(), first);
  // A fresh thread finds the block this one gave back, and gives it back in
  // turn before it ends.
  const char* other = nullptr;
  std::thread([&] { other = first_byte(); }).join();
  EXPECT_EQ(other, first);
  EXPECT_EQ(first_byte(), first);
  // An arena destroyed as its thread ends gives its block back too.
  const char* ended = nullptr;
  std::thread([&] {
    thread_local Arena kept;
    ended = static_cast<const char*>(kept.allocate(64, 8));
  }).join();
  EXPECT_EQ(ended, first);
  EXPECT_EQ(first_byte(), first);
}

TEST(Arena, KeepsEachBlockOnceAndHandsOutTheSmallestThatFits) {
  const char* small = nullptr;
  const char* large = nullptr;
  {
    Arena a;
    small = static_cast<const char*>(a.allocate(8, 8));
    Arena b;
    large = static_cast<const char*>(b.allocate(std::size_t{1} << 20, 8));
  }
  Arena c;
  Arena d;
  Arena e;
  EXPECT_EQ(c.allocate(16, 8), small);
  EXPECT_EQ(d.allocate(16, 8), large);  // the only kept block left
  const void* fresh = e.allocate(16, 8);
  EXPECT_NE(fresh, small);
  EXPECT_NE(fresh, large);
}

TEST(Arena, TreesParsedOneAfterAnotherOnAThreadStayIntact) {
  // A second tree in the first one's blocks: every value written afresh.
  std::optional<Tree> first = parse(R"(SELECT "a""b" FROM t)", Dialect::Sqlite).value();
  first.reset();
  const auto second = parse(R"(SELECT "c""d" FROM u)", Dialect::Sqlite);
  ASSERT_TRUE(second.has_value());
  const Query* q = second->statements()[0]->as<QueryStatement>().query;
  const auto& item = q->body->as<Select>().items[0];
  ASSERT_NE(item.expr, nullptr);
  EXPECT_EQ(item.expr->as<ColumnRef>().parts.back().value, "c\"d");
}

#if defined(TARVEX_ASAN)
// A view kept into a destroyed tree reads a block the pool holds: reported,
// not silently read.
TEST(ArenaDeathTest, AUseOfAReleasedBlockIsReported) {
  EXPECT_DEATH(
      {
        std::string_view kept;
        {
          Arena arena;
          kept = arena.copy(std::string_view("kept value"));
        }
        volatile char c = kept[0];
        (void)c;
      },
      "use-after-poison");
}

TEST(ArenaDeathTest, AViewKeptIntoADestroyedTreeIsReported) {
  EXPECT_DEATH(
      {
        std::string_view kept;
        {
          auto tree = parse(R"(SELECT "x""y")", Dialect::Sqlite);
          const Query* q = tree->statements()[0]->as<QueryStatement>().query;
          kept = q->body->as<Select>().items[0].expr->as<ColumnRef>().parts.back().value;
        }
        volatile char c = kept[0];
        (void)c;
      },
      "use-after-poison");
}
#endif

}  // namespace
}  // namespace tarvex::sql
