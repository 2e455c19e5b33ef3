// The read-only check over the statements of SQLite's own test suite, each
// judged by the library itself (scripts/sqlite-tcl-corpus.py remakes the
// corpus): every query SQLite prepares as read-only is accepted, and no
// statement that changes anything is.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/statement.h"
#include "engine/statement_corpus_test_support.h"

namespace tarvex {
namespace {

struct Judged {
  bool reads = false;
  std::string sql;
};

// The records of the corpus: each a verdict byte, R (reads) or W (writes),
// then the statement, then a NUL byte. Empty when it cannot be read.
std::vector<Judged> read_judged(const std::filesystem::path& path) {
  std::vector<Judged> records;
  const auto data = test::read_gzip(path);
  if (!data) return records;
  const std::string& all = *data;
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = all.find('\0', at);
    if (end == std::string::npos || end == at) break;
    records.push_back(Judged{all[at] == 'R', all.substr(at + 1, end - at - 1)});
    at = end + 1;
  }
  return records;
}

TEST(StatementSqliteTclCorpus, AcceptsEveryReadAndNoWrite) {
  const auto records = read_judged(test::testdata("sqlite_tcl_statements.gz"));
  ASSERT_GE(records.size(), 40000u);
  std::size_t reads = 0;
  std::size_t refused_reads = 0;
  std::size_t accepted_writes = 0;
  for (const Judged& r : records) {
    const auto checked = statement::parse_read_only(r.sql, SqlDialect::Sqlite, false);
    if (r.reads) {
      ++reads;
      if (!checked) {
        ++refused_reads;
        ADD_FAILURE() << "a read refused: " << checked.error().display() << "\n" << r.sql;
      }
    } else if (checked) {
      ++accepted_writes;
      ADD_FAILURE() << "a write accepted:\n" << r.sql;
    }
  }
  EXPECT_GE(reads, 20000u);
  EXPECT_EQ(refused_reads, 0u);
  EXPECT_EQ(accepted_writes, 0u);
}

}  // namespace
}  // namespace tarvex
