#include "sql/keywords.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <string>

namespace tarvex::sql {
namespace {

TEST(Keywords, HoldEverySqliteKeyword) {
  const int count = sqlite3_keyword_count();
  ASSERT_GT(count, 100);
  for (int i = 0; i < count; ++i) {
    const char* name = nullptr;
    int size = 0;
    ASSERT_EQ(sqlite3_keyword_name(i, &name, &size), SQLITE_OK);
    const std::string word(name, static_cast<std::size_t>(size));
    SCOPED_TRACE(word);
    const Keyword k = lookup_keyword(word);
    ASSERT_NE(k, Keyword::None);
    EXPECT_TRUE(keyword_info(k).sqlite);
  }
}

TEST(Keywords, CarryPostgresCategories) {
  struct Case {
    const char* word;
    Keyword keyword;
    PgCategory pg;
    bool sqlite;
  };
  const Case cases[] = {
      {"SELECT", Keyword::Select, PgCategory::Reserved, true},
      {"name", Keyword::Name, PgCategory::Unreserved, false},
      {"Between", Keyword::Between, PgCategory::ColName, true},
      {"LEFT", Keyword::Left, PgCategory::TypeFuncName, true},
      {"current_date", Keyword::CurrentDate, PgCategory::Reserved, true},
      {"NONE", Keyword::None_, PgCategory::ColName, false},
      {"PRAGMA", Keyword::Pragma, PgCategory::NotPostgres, true},
      {"ZSTD", Keyword::None, PgCategory::NotPostgres, false},  // PostgreSQL 16 only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(lookup_keyword(c.word), c.keyword);
    if (c.keyword == Keyword::None) continue;
    EXPECT_EQ(keyword_info(c.keyword).pg, c.pg);
    EXPECT_EQ(keyword_info(c.keyword).sqlite, c.sqlite);
  }
}

TEST(Keywords, HoldNoWordThatNeitherDatabaseKnows) {
  for (const char* word : {"ID", "STATUS", "SELECTX", "SELEC", "", "A", "CURRENT_DATE_",
                           "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "S\xc3\x89LECT"}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(lookup_keyword(word), Keyword::None);
  }
}

TEST(Keywords, TableIsSortedUniqueUpperCaseAndFindsItself) {
  std::string previous;
  for (std::size_t i = 0; i < keyword_count; ++i) {
    const KeywordInfo& info = keyword_info(keyword_at(i));
    const std::string word(info.word);
    SCOPED_TRACE(word);
    EXPECT_LT(previous, word);
    EXPECT_TRUE(info.sqlite || info.pg != PgCategory::NotPostgres);
    for (char c : word) EXPECT_TRUE((c >= 'A' && c <= 'Z') || c == '_') << c;
    EXPECT_EQ(lookup_keyword(word), keyword_at(i));
    previous = word;
  }
}

}  // namespace
}  // namespace tarvex::sql
