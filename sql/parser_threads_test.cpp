// Parsers on several threads at once share the kept token buffers and arena
// blocks: every tree stays its own.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "sql/parser.h"

namespace tarvex::sql {
namespace {

TEST(ParserThreads, TreesBuiltAtOnceFromSharedBuffersStayIntact) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int round = 0; round < kRounds; ++round) {
        // Texts of different sizes, so buffers and blocks of every size move
        // between threads.
        const std::string name = "c" + std::to_string(t) + "_" + std::to_string(round);
        std::string sql = "SELECT " + name + " FROM t WHERE x IN (";
        for (int i = 0; i < (round % 7) * 50; ++i) sql += std::to_string(i) + ",";
        sql += "0)";
        auto tree = parse(sql, t % 2 == 0 ? Dialect::Sqlite : Dialect::Postgres);
        if (!tree) {
          ++wrong;
          continue;
        }
        const Query* q = tree->statements()[0]->as<QueryStatement>().query;
        const auto& item = q->body->as<Select>().items[0];
        if (item.expr->as<ColumnRef>().parts.back().value != name) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace tarvex::sql
