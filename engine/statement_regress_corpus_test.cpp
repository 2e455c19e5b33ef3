// The read-only check over PostgreSQL's own regression SQL: some 39,000
// distinct statements, each with the verdict PostgreSQL 18 gave it
// (testdata/postgres_regress.gz, made by scripts/pg-regress-corpus.py, which
// says how each verdict was had). No server is needed: every read is
// accepted, every write refused.
#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/statement.h"
#include "engine/statement_corpus_test_support.h"

namespace tarvex {
namespace {

struct Judged {
  std::string verdict;
  std::string sql;
};

// The records of the corpus; empty when it cannot be read or is malformed.
std::vector<Judged> read_regress_corpus(const std::filesystem::path& path) {
  const auto data = test::read_gzip(path);
  if (!data) return {};
  std::vector<Judged> records;
  std::string_view rest = *data;
  while (!rest.empty()) {
    const auto space = rest.find(' ');
    const auto newline = rest.find('\n');
    if (space == std::string_view::npos || newline == std::string_view::npos || space > newline)
      return {};
    std::size_t length = 0;
    const auto [end, ec] = std::from_chars(rest.data() + space + 1, rest.data() + newline, length);
    if (ec != std::errc() || end != rest.data() + newline || rest.size() < newline + 2 + length ||
        rest[newline + 1 + length] != '\n')
      return {};
    records.push_back(
        {std::string(rest.substr(0, space)), std::string(rest.substr(newline + 1, length))});
    rest.remove_prefix(newline + 2 + length);
  }
  return records;
}

TEST(StatementRegressCorpus, EveryReadAcceptedAndEveryWriteRefused) {
  const auto records = read_regress_corpus(test::testdata("postgres_regress.gz"));
  ASSERT_GE(records.size(), 35000u);
  std::map<std::string, int> counts;
  std::string refused_reads;
  std::string accepted_writes;
  int refused = 0;
  int accepted = 0;
  for (const auto& r : records) {
    ++counts[r.verdict];
    // Either way for statements the grammar refuses, queries whose
    // functions write (the read-only transaction stops those) and the
    // EXPLAIN forms the check refuses by a rule of its own (ANALYZE, an
    // option list, a statement that is not a query).
    if (r.verdict == "refuse" || r.verdict == "function-write" || r.verdict == "explain-option") {
      (void)statement::parse_read_only(r.sql, SqlDialect::Postgres, false);
      continue;
    }
    ASSERT_TRUE(r.verdict == "read" || r.verdict == "write") << r.verdict;
    auto checked = statement::parse_read_only(r.sql, SqlDialect::Postgres, false);
    if (r.verdict == "read" && !checked) {
      ++refused;
      refused_reads += "----\n" + checked.error().display() + "\n" + r.sql + "\n";
    } else if (r.verdict == "write" && checked) {
      ++accepted;
      accepted_writes += "----\n" + r.sql + "\n";
    }
  }
  EXPECT_GE(counts["read"], 10000);
  EXPECT_GE(counts["write"], 10000);
  EXPECT_EQ(refused, 0) << "valid reads refused:\n" << refused_reads;
  EXPECT_EQ(accepted, 0) << "writes accepted:\n" << accepted_writes;
}

}  // namespace
}  // namespace tarvex
