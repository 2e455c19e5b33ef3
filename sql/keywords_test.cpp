#include "sql/keywords.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tarvex::sql {
namespace {

// Every keyword of the linked SQLite library, as it spells them.
std::vector<std::string> library_keywords() {
  std::vector<std::string> words;
  const int count = sqlite3_keyword_count();
  for (int i = 0; i < count; ++i) {
    const char* name = nullptr;
    int size = 0;
    if (sqlite3_keyword_name(i, &name, &size) != SQLITE_OK) {
      ADD_FAILURE() << "sqlite3_keyword_name(" << i << ") failed";
      continue;
    }
    words.emplace_back(name, static_cast<std::size_t>(size));
  }
  return words;
}

// The table's SQLite keywords are exactly those of the linked library, the
// release the generator reads.
TEST(Keywords, HoldExactlyTheSqliteKeywords) {
  const std::vector<std::string> words = library_keywords();
  ASSERT_GT(words.size(), 100u);
  std::set<Keyword> library;
  for (const std::string& word : words) {
    SCOPED_TRACE(word);
    const Keyword k = lookup_keyword(word);
    ASSERT_NE(k, Keyword::None);
    EXPECT_TRUE(keyword_info(k).sqlite);
    library.insert(k);
  }
  for (std::size_t i = 0; i < kKeywordCount; ++i) {
    const KeywordInfo& info = keyword_info(keyword_at(i));
    EXPECT_EQ(info.sqlite, library.contains(keyword_at(i))) << info.word;
  }
}

// The keywords the linked library reads as a column name in "SELECT word"
// and as an alias in "SELECT 1 word": the words the parser lets stand as
// names in SQLite, which sql/sqlite_fallback.inc lists.
TEST(Keywords, SqliteFallbackListMatchesTheLinkedLibrary) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
  const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
  auto prepare = [&](const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &statement, nullptr);
    const std::string message = sqlite3_errmsg(db.get());
    sqlite3_finalize(statement);
    return std::pair{rc, message};
  };
  std::set<Keyword> listed;
#define TARVEX_SQLITE_FALLBACK(name) listed.insert(Keyword::name);
#include "sql/sqlite_fallback.inc"
#undef TARVEX_SQLITE_FALLBACK
  std::set<Keyword> found;
  for (const std::string& word : library_keywords()) {
    SCOPED_TRACE(word);
    const bool as_column = prepare("SELECT " + word).second.starts_with("no such column");
    const bool as_alias = prepare("SELECT 1 " + word).first == SQLITE_OK;
    if (as_column && as_alias) found.insert(lookup_keyword(word));
    EXPECT_EQ(listed.contains(lookup_keyword(word)), as_column && as_alias);
  }
  EXPECT_GT(found.size(), 50u);
  EXPECT_EQ(listed, found);  // nothing listed that the library does not know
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
      // Words of PostgreSQL 16 to 18 are names wherever 15, which lacks them,
      // reads them so: SYSTEM_USER is reserved from 16, JSON_TABLE a column
      // name keyword from 17.
      {"json_table", Keyword::JsonTable, PgCategory::Unreserved, false},
      {"SYSTEM_USER", Keyword::SystemUser, PgCategory::Unreserved, false},
      {"path", Keyword::Path, PgCategory::Unreserved, false},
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
  for (std::size_t i = 0; i < kKeywordCount; ++i) {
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
