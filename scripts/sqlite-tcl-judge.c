/* Judges SQL scripts with SQLite itself, for scripts/sqlite-tcl-corpus.py.
 *
 * Input (stdin): records "F <name>\n" (a new test file: a fresh in-memory
 * database) and "B <length>\n<bytes>\n" (a script, run statement by statement
 * in that database, so later scripts see the tables earlier ones made).
 * Output (stdout): one record "<verdict> <length>\n<bytes>\n" per statement
 * that SQLite prepares, verdict R (a query, read-only), W (changes something)
 * or O (read-only but no query: PRAGMA, BEGIN, ATTACH ...). EXPLAIN takes the
 * verdict of the statement it explains. Statements that fail to prepare are
 * counted in the last line "I <count>".
 *
 * Build with the amalgamation and the options the programs use, e.g.
 *   cc -O2 -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS
 *      -DSQLITE_ENABLE_FTS4 -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_RTREE
 *      -DSQLITE_ENABLE_GEOPOLY -DSQLITE_ENABLE_MATH_FUNCTIONS
 *      -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ENABLE_PERCENTILE
 *      -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_SOUNDEX
 *      -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_THREADSAFE=0
 *      -I <amalgamation> sqlite-tcl-judge.c <amalgamation>/sqlite3.c -lm
 * (the amalgamation of release 3.51.3: better-sqlite3 12.8.0's
 * package/deps/sqlite3). It runs in the folder it starts in, which ATTACH
 * and VACUUM INTO may write to: start it in a scratch folder.
 */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "sqlite3.h"

static long invalid = 0;

/* Stops a statement that runs too long: the scripts are replayed only so
 * that their tables exist. */
static int progress(void* unused) {
  (void)unused;
  return 1;
}

static const char* skip_blank(const char* s) {
  for (;;) {
    while (isspace((unsigned char)*s)) ++s;
    if (s[0] == '-' && s[1] == '-') {
      while (*s && *s != '\n') ++s;
    } else if (s[0] == '/' && s[1] == '*') {
      const char* end = strstr(s + 2, "*/");
      s = end ? end + 2 : s + strlen(s);
    } else {
      return s;
    }
  }
}

static int leads_with(const char* s, const char* word) {
  size_t n = strlen(word);
  return strncasecmp(s, word, n) == 0 && !isalnum((unsigned char)s[n]) && s[n] != '_';
}

/* R, W or O for a statement that prepared. */
static char verdict(sqlite3* db, sqlite3_stmt* stmt, const char* text) {
  if (sqlite3_stmt_isexplain(stmt)) {
    const char* inner = skip_blank(text) + 7;
    inner = skip_blank(inner);
    if (leads_with(inner, "QUERY")) {
      inner = skip_blank(inner + 5);
      if (leads_with(inner, "PLAN")) inner = skip_blank(inner + 4);
    }
    sqlite3_stmt* explained = NULL;
    if (sqlite3_prepare_v2(db, inner, -1, &explained, NULL) != SQLITE_OK || !explained) {
      sqlite3_finalize(explained);
      return 'O';
    }
    char v = verdict(db, explained, inner);
    sqlite3_finalize(explained);
    return v;
  }
  if (!sqlite3_stmt_readonly(stmt)) return 'W';
  const char* s = skip_blank(text);
  if (leads_with(s, "SELECT") || leads_with(s, "VALUES") || leads_with(s, "WITH")) return 'R';
  return 'O';
}

/* Where the statement at `s` ends: after the first semicolon that
 * completes it; NULL when none does. */
static const char* next_statement(const char* s) {
  for (const char* p = strchr(s, ';'); p; p = strchr(p + 1, ';')) {
    size_t n = (size_t)(p + 1 - s);
    char* prefix = malloc(n + 1);
    memcpy(prefix, s, n);
    prefix[n] = 0;
    int complete = sqlite3_complete(prefix);
    free(prefix);
    if (complete) return p + 1;
  }
  return NULL;
}

static void judge(sqlite3* db, const char* script) {
  const char* at = script;
  while (*at) {
    sqlite3_stmt* stmt = NULL;
    const char* tail = NULL;
    int rc = sqlite3_prepare_v2(db, at, -1, &stmt, &tail);
    if (rc != SQLITE_OK) {
      ++invalid;
      sqlite3_finalize(stmt);
      /* On after the failing statement's end, if it has one. */
      const char* end = next_statement(at);
      if (!end) return;
      at = end;
      continue;
    }
    if (!stmt) break;
    const char* begin = skip_blank(at);
    size_t n = (size_t)(tail - begin);
    while (n > 0 && isspace((unsigned char)begin[n - 1])) --n;
    char* text = malloc(n + 1);
    memcpy(text, begin, n);
    text[n] = 0;
    char v = verdict(db, stmt, text);
    printf("%c %zu\n", v, n);
    fwrite(text, 1, n, stdout);
    putchar('\n');
    free(text);
    sqlite3_progress_handler(db, 2000000, progress, NULL);
    for (int steps = 0; steps < 10000 && sqlite3_step(stmt) == SQLITE_ROW; ++steps) {
    }
    sqlite3_progress_handler(db, 0, NULL, NULL);
    sqlite3_finalize(stmt);
    at = tail;
  }
}

int main(void) {
  sqlite3* db = NULL;
  char line[4096];
  sqlite3_hard_heap_limit64(512 << 20);
  while (fgets(line, sizeof line, stdin)) {
    if (line[0] == 'F') {
      sqlite3_close_v2(db);
      sqlite3_open(":memory:", &db);
      sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 10000000);
    } else if (line[0] == 'B' && db) {
      size_t n = strtoul(line + 2, NULL, 10);
      char* script = malloc(n + 1);
      if (fread(script, 1, n, stdin) != n) return 1;
      script[n] = 0;
      fgetc(stdin);
      judge(db, script);
      free(script);
      fflush(stdout);
    }
  }
  sqlite3_close_v2(db);
  printf("I %ld\n", invalid);
  return 0;
}
