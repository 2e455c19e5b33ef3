// The metadata database: location, modes, connection settings, the schema at
// the latest version, migrations from every earlier version, and the
// constraints.
#include "catalogue/storage.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/metadata_statements.h"
#include "testing/temp_dir.h"
#include "util/termination.h"

namespace tarvex {
namespace {

namespace fs = std::filesystem;

// Masks with 07777 so only the permission, setuid, setgid and sticky bits are compared and the
// file-type bits are dropped. stat follows links, so a link reports its target's mode. When stat
// fails the zeroed struct makes the result 0, next to the recorded failure.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A plain connection to the file, without the store's settings or
// migrations, to look at or damage the file as another program might.
sqlite::Connection raw_open(const fs::path& file) {
  // Opens with SQLITE_OPEN_CREATE, so a missing file is made here with the process umask. No busy
  // wait and no foreign-key setting are applied. The handle is wrapped even when the open fails,
  // so the failure shows only through the EXPECT.
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
            SQLITE_OK);
  return sqlite::Connection(db);
}

// The ASSERT only returns from this helper, not from the calling test, so a later step of the test
// still runs after a failed statement. sqlite3_exec runs every statement in the string in turn.
void exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
      << sql << ": " << (message ? message : "");
  sqlite3_free(message);
}

// Every row of a query, columns joined by '|', NULL as "NULL".
std::vector<std::string> rows(sqlite3* db, const std::string& sql) {
  std::vector<std::string> out;
  auto stmt = metadata::prepare(db, sql);
  EXPECT_TRUE(stmt.has_value()) << sql << ": " << sqlite3_errmsg(db);
  if (!stmt) return out;
  // The loop stops when the rows run out and also when step yields no value, so an error part-way
  // through ends the list early instead of failing here.
  while (metadata::step(stmt->get()).value_or(false)) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(stmt->get()); ++i) {
      if (i > 0) row += '|';
      // A real NULL and the text "NULL" look alike in the result.
      row += metadata::optional_text(stmt->get(), i).value_or("NULL");
    }
    out.push_back(row);
  }
  return out;
}

// Any count other than one is turned into a marker, e.g. "<0 rows>" for an empty result, so a
// mismatch shows how many rows came back instead of a value.
std::string one(sqlite3* db, const std::string& sql) {
  auto all = rows(db, sql);
  return all.size() == 1 ? all[0] : "<" + std::to_string(all.size()) + " rows>";
}

// The version a file has after every script: one per script.
std::string latest() { return std::to_string(storage::migrations().size()); }

// Ordering by type and name makes the dump independent of the order objects were created in. The
// stored CREATE text is included, so a migrated file must match a new one statement for statement,
// not just table for table.
std::string schema_dump(sqlite3* db) {
  std::string dump;
  for (const auto& row :
       rows(db, "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY type, name")) {
    dump += row + "\n";
  }
  return dump;
}

// A file at `version`, made by applying the first scripts only.
void make_at_version(const fs::path& dir, std::size_t version) {
  // Foreign keys are switched on by hand, since a raw connection does not have them.
  // first(version) takes the first scripts only, so version 0 applies none and leaves an empty
  // file whose user_version reads 0.
  fs::create_directories(dir);
  auto db = raw_open(dir / storage::kFileName);
  exec(db.get(), "PRAGMA foreign_keys = ON");
  auto done = storage::migrate(db.get(), storage::migrations().first(version));
  ASSERT_TRUE(done.has_value()) << done.error().display();
}

// ---------------------------------------------------------------- location

class DataDir : public ::testing::Test {
 protected:
  // Both variables are saved before a test changes them, in the same order as the names in
  // TearDown, so they can be restored or removed afterwards.
  void SetUp() override {
    for (const char* name : {"XDG_DATA_HOME", "HOME"}) {
      const char* value = std::getenv(name);
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  // A variable that was unset at the start is unset again rather than set to an empty string,
  // because an empty value and an absent one are different cases for data_dir.
  void TearDown() override {
    const char* names[] = {"XDG_DATA_HOME", "HOME"};
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) {
        ::setenv(names[i], saved_[i]->c_str(), 1);
      } else {
        ::unsetenv(names[i]);
      }
    }
  }
  // One slot per variable, nullopt when the variable was absent.
  std::vector<std::optional<std::string>> saved_;
};

// Covers each kind of value: an absolute XDG_DATA_HOME wins, while a relative or empty one falls
// back to HOME/.local/share. With HOME unset or empty, the password database is used.
TEST_F(DataDir, FollowsXdgDataHomeOnlyWhenAbsolute) {
  struct Case {
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string expected;  // "" means: from the password database
  };
  // For example, "relative/xdg" with HOME "/home/u" gives "/home/u/.local/share/Tarvex", exactly
  // as if XDG_DATA_HOME were unset.
  const Case cases[] = {
      {"/data/xdg", "/home/u", "/data/xdg/Tarvex"},
      {"relative/xdg", "/home/u", "/home/u/.local/share/Tarvex"},
      {"", "/home/u", "/home/u/.local/share/Tarvex"},
      {std::nullopt, "/home/u", "/home/u/.local/share/Tarvex"},
      {std::nullopt, std::nullopt, ""},
      {std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xdg.value_or("<unset>") + " / " + c.home.value_or("<unset>"));
    // Each case sets or unsets both variables, so no value from an earlier case leaks into the
    // next one.
    c.xdg ? ::setenv("XDG_DATA_HOME", c.xdg->c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
    c.home ? ::setenv("HOME", c.home->c_str(), 1) : ::unsetenv("HOME");
    auto dir = databases::data_dir();
    ASSERT_TRUE(dir.has_value());
    // The home from the password database is not known to the test, so only the shape is checked:
    // an absolute path ending in share and then the data folder name.
    if (c.expected.empty()) {
      EXPECT_EQ(dir->filename(), "Tarvex");
      EXPECT_EQ(dir->parent_path().filename(), "share");
      EXPECT_TRUE(dir->is_absolute());
    } else {
      EXPECT_EQ(*dir, c.expected);
    }
  }
}

// ---------------------------------------------------------- opening, modes

TEST(StorageOpen, FirstRunCreatesFoldersAt0700AndTheFileAt0600WhateverTheUmask) {
  // The masks show the modes are set on purpose rather than taken from the umask. With 0277, a
  // plain mkdir with 0777 would give 0777 & ~0277 = 0500, a folder its owner could not write into,
  // yet 0700 is expected.
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
    SCOPED_TRACE(mask);
    test::TempDir temp;
    ::chmod(temp.path().c_str(), 0755);
    const fs::path dir = temp.path() / "a" / "b" / "Tarvex";
    // umask is process-wide and is put back straight after open. That way a failing ASSERT below
    // cannot leave a changed mask behind for the later cases.
    const mode_t old = ::umask(mask);
    auto db = storage::open(dir);
    ::umask(old);
    ASSERT_TRUE(db.has_value()) << db.error().display();
    EXPECT_EQ(mode_of(temp.path()), 0755u) << "an existing folder keeps its mode";
    EXPECT_EQ(mode_of(temp.path() / "a"), 0700u);
    EXPECT_EQ(mode_of(temp.path() / "a" / "b"), 0700u);
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(dir / "tarvex.sqlite"), 0600u);
    // On a first run every script is applied, so the version equals the number of scripts.
    EXPECT_EQ(one(db->get(), "PRAGMA user_version"), latest());
  }
}

// The folder's 0750 is left alone, while the file's mode is loosened to 0644 between two openings.
// So the second opening shows the file is set to 0600 each time it is opened, not only when it is
// created.
TEST(StorageOpen, ExistingFolderKeepsItsModeAndTheFileIsRestrictedOnEveryOpening) {
  test::TempDir temp;
  const fs::path dir = temp.path() / "Tarvex";
  fs::create_directory(dir);
  ::chmod(dir.c_str(), 0750);
  ASSERT_TRUE(storage::open(dir).has_value());
  ::chmod((dir / "tarvex.sqlite").c_str(), 0644);
  ASSERT_TRUE(storage::open(dir).has_value());
  EXPECT_EQ(mode_of(dir), 0750u);
  EXPECT_EQ(mode_of(dir / "tarvex.sqlite"), 0600u);
}

// Foreign keys are a per-connection setting in SQLite, so this shows open turns them on for the
// connection it hands back. journal_mode "delete" means a rollback journal, not WAL.
TEST(StorageOpen, AppliesTheConnectionSettings) {
  test::TempDir temp;
  auto db = storage::open(temp.path());
  ASSERT_TRUE(db.has_value());
  // The wait for a lock is the catalogue's own (see the lock tests below).
  EXPECT_EQ(one(db->get(), "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(one(db->get(), "PRAGMA journal_mode"), "delete");
}

// Each case breaks one step of open and checks the sentence and the detail reported for it.
TEST(StorageOpen, ReportsEachFailingStepWithItsSentence) {
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& dir);
    const char* message;
    // The detail: the path and why, after the temporary folder; the SQLite
    // code when it starts with "SQLite code".
    std::string detail;
  };
  // The first two make mkdir fail on a file in the way. The third keeps a SQLite file but garbles
  // the pages after its header.
  const Case cases[] = {
      {"data directory is a file", [](const fs::path& dir) { std::ofstream(dir.string()) << "x"; },
       "Could not create the data directory", "/parent/Tarvex: Not a directory"},
      {"a parent is a file",
       [](const fs::path& dir) { std::ofstream(dir.parent_path().string()) << "x"; },
       "Could not create the data directory", "/parent: Not a directory"},
      {"metadata file is not a database",
       [](const fs::path& dir) {
         fs::create_directories(dir);
         {
           auto db = raw_open(dir / "tarvex.sqlite");
           exec(db.get(), "CREATE TABLE t (x)");
         }
         // Writing from offset 100 keeps the 100-byte SQLite header intact and overwrites the
         // pages after it. So the file is still taken for a database, and the failure is
         // corruption rather than "not a SQLite database".
         std::fstream file((dir / "tarvex.sqlite").string(), std::ios::in | std::ios::out);
         file.seekp(100);
         file << std::string(4000, 'x');
       },
       "Metadata migration failed", "SQLite code DatabaseCorrupt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir temp;
    const fs::path dir = temp.path() / "parent" / "Tarvex";
    // In every case but one the parent folder is made first. In "a parent is a file", prepare has
    // to put a file where the parent would be.
    if (std::string_view(c.name) != "a parent is a file") fs::create_directories(dir.parent_path());
    c.prepare(dir);
    auto db = storage::open(dir);
    ASSERT_FALSE(db.has_value());
    EXPECT_EQ(db.error().message(), c.message);
    ASSERT_TRUE(db.error().detail().has_value());
    // A filesystem detail starts with the temporary folder, which differs on every run, so that
    // prefix is added before comparing. A SQLite detail has no path and is compared as written.
    const bool sqlite_code = c.detail.starts_with("SQLite code");
    EXPECT_EQ(db.error().detail()->as_str(),
              sqlite_code ? c.detail : temp.path().string() + c.detail);
  }
}

// The folder may be reached through links (a home on another disk, a linked
// ~/.local/share or $XDG_DATA_HOME), and ".." after a link leads where the
// kernel takes it; only the file itself must not be a link. Nothing is made
// where the path's text alone points, and a failed opening makes nothing.
TEST(StorageOpen, FoldersReachedThroughLinksAreFollowedAsTheKernelFollowsThem) {
  // Each case names a path under the temporary folder that runs through links, with where the file
  // must end up or why the opening is refused.
  struct Case {
    const char* name;
    const char* directory;  // under the temporary folder
    const char* lands;      // where the file is then, or "" when refused
    std::string detail;     // of the refusal, after the temporary folder
  };
  // home -> real, share -> real/.local/share-elsewhere, tarvex -> aside/kept,
  // link -> deep/in, dangling -> missing, blocker is a file.
  const Case cases[] = {
      {"linked home", "home/.local/share/Tarvex", "real/.local/share/Tarvex", ""},
      {"linked share folder", "real/.local/share/Tarvex", "real/.local/elsewhere/Tarvex", ""},
      {"linked data folder itself", "tarvex", "aside/kept", ""},
      {"a parent after a link", "link/../c/Tarvex", "deep/c/Tarvex", ""},
      {"a link to nothing", "dangling/Tarvex", "", "/dangling: No such file or directory"},
      {"a file on the way, after a folder made", "made/../blocker/Tarvex", "",
       "/made/../blocker: Not a directory"},
  };
  // Every case builds its own fixture in a fresh temporary folder, so a file made by one case
  // cannot satisfy another.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir temp;
    const fs::path t = temp.path();
    fs::create_directories(t / "real" / ".local" / "elsewhere");
    fs::create_directories(t / "aside" / "kept");
    fs::create_directories(t / "deep" / "in");
    fs::create_symlink(t / "real", t / "home");
    fs::create_symlink(t / "real" / ".local" / "elsewhere", t / "real" / ".local" / "share");
    fs::create_symlink(t / "aside" / "kept", t / "tarvex");
    fs::create_symlink(t / "deep" / "in", t / "link");
    fs::create_symlink(t / "missing", t / "dangling");
    std::ofstream((t / "blocker").string()) << "x";
    // recursive_directory_iterator does not enter linked folders by default, so links are listed
    // as entries and their targets are listed only under their real paths.
    const auto everything = [&] {
      std::vector<std::string> names;
      for (const auto& entry : fs::recursive_directory_iterator(t)) names.push_back(entry.path());
      std::sort(names.begin(), names.end());
      return names;
    };
    // A snapshot of the whole tree, compared after a refused opening.
    const auto before = everything();

    auto db = storage::open(t / c.directory);
    if (*c.lands != '\0') {
      ASSERT_TRUE(db.has_value()) << db.error().display();
      const fs::path file = t / c.lands / "tarvex.sqlite";
      // symlink_status does not follow a final link, so this fails if the catalogue file itself is
      // a link, even one to a regular file.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << file;
      EXPECT_EQ(mode_of(file), 0600u);
      EXPECT_EQ(one(db->get(), "PRAGMA user_version"), latest());
      // In "a parent after a link", link points to deep/in, and the kernel's ".." from there is
      // deep, so the file lands in deep/c. A purely textual cleanup of link/../c would give t/c,
      // which must not exist. The check runs for every landing case.
      EXPECT_FALSE(fs::exists(fs::symlink_status(t / "c"))) << "made where the text points";
    } else {
      ASSERT_FALSE(db.has_value());
      EXPECT_EQ(db.error().message(), "Could not create the data directory");
      ASSERT_TRUE(db.error().detail().has_value());
      // The detail names the path as written, links and ".." included, e.g.
      // "<temp>/made/../blocker: Not a directory".
      EXPECT_EQ(db.error().detail()->as_str(), t.string() + c.detail);
      // In "a file on the way", folder made is passed before blocker is found to be a file.
      // Requiring an identical tree means nothing made along the way may be left behind.
      EXPECT_EQ(everything(), before) << "a failed opening made something";
    }
  }
}

// What sits at the catalogue's path and is not the catalogue is refused, the
// path named, and nothing about it changes, be it reached through a link or
// not: another user's file, a device, a folder, a pipe, someone's notes.
TEST(StorageOpen, RefusesWhatIsNotTheCatalogueAndLeavesItAsItWas) {
  // A path that is not a regular file gets the first sentence. A regular file without a SQLite
  // database gets the second.
  constexpr const char* kNotRegular = "The metadata database's path is not a regular file";
  constexpr const char* kNotSqlite =
      "The metadata database's path holds a file that is not a SQLite database";
  // nobody gives an owner other than the running user. chown and mknod need privilege, which is
  // what the "tests run as root" messages refer to.
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  struct Case {
    const char* name;
    // Puts something at `file`; returns what the opening must leave alone.
    fs::path (*place)(const fs::path& file, const fs::path& aside, uid_t other);
    const char* message;
  };
  const Case cases[] = {
      {"link to another user's file",
       [](const fs::path& file, const fs::path& aside, uid_t other) {
         const fs::path notes = aside / "notes.txt";
         std::ofstream(notes.string()) << "not yours\n";
         EXPECT_EQ(::chmod(notes.c_str(), 0644), 0);
         EXPECT_EQ(::chown(notes.c_str(), other, other), 0) << "the tests run as root";
         fs::create_symlink(notes, file);
         return notes;
       },
       kNotRegular},
      {"link to a character device",
       [](const fs::path& file, const fs::path& aside, uid_t) {
         const fs::path device = aside / "null";
         // mknod applies the umask to the mode it is given, so chmod sets 0666 afterwards and any
         // later change of mode can be seen.
         EXPECT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0)
             << "the tests run as root";
         EXPECT_EQ(::chmod(device.c_str(), 0666), 0);
         fs::create_symlink(device, file);
         return device;
       },
       kNotRegular},
      {"a character device",
       [](const fs::path& file, const fs::path&, uid_t) {
         EXPECT_EQ(::mknod(file.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0)
             << "the tests run as root";
         EXPECT_EQ(::chmod(file.c_str(), 0666), 0);
         return file;
       },
       kNotRegular},
      {"link to a catalogue elsewhere",
       [](const fs::path& file, const fs::path& aside, uid_t) {
         const fs::path other = aside / "Tarvex";
         EXPECT_TRUE(storage::open(other).has_value());
         // A real catalogue loosened to 0644. If the opening tightened modes through the link, the
         // 0644 would become 0600 and the stat comparison would catch it.
         EXPECT_EQ(::chmod((other / "tarvex.sqlite").c_str(), 0644), 0);
         fs::create_symlink(other / "tarvex.sqlite", file);
         return other / "tarvex.sqlite";
       },
       kNotRegular},
      {"dangling link",
       [](const fs::path& file, const fs::path& aside, uid_t) {
         fs::create_symlink(aside / "nothing", file);
         // aside itself is returned: its stat and listing show that nothing named "nothing" was
         // created through the dangling link.
         return aside;
       },
       kNotRegular},
      {"a folder",
       [](const fs::path& file, const fs::path&, uid_t) {
         fs::create_directory(file);
         // Set to 0755 so a chmod to 0700 or 0600 by the opening would show as a changed mode.
         EXPECT_EQ(::chmod(file.c_str(), 0755), 0);
         return file;
       },
       kNotRegular},
      {"a named pipe",
       [](const fs::path& file, const fs::path&, uid_t) {
         // Like mknod, mkfifo is subject to the umask. The mode compared afterwards is whatever it
         // produced, before and after alike.
         EXPECT_EQ(::mkfifo(file.c_str(), 0644), 0);
         return file;
       },
       kNotRegular},
      {"someone's notes",
       [](const fs::path& file, const fs::path&, uid_t) {
         // A regular file that is not a database, which gets the second sentence rather than the
         // first.
         std::ofstream(file.string()) << "a shopping list, not a catalogue\n";
         EXPECT_EQ(::chmod(file.c_str(), 0644), 0);
         return file;
       },
       kNotSqlite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir temp;
    const fs::path dir = temp.path() / "Tarvex";
    const fs::path aside = temp.path() / "aside";
    fs::create_directories(dir);
    fs::create_directories(aside);
    const fs::path file = dir / "tarvex.sqlite";
    // For the linked cases this is the link's target, not the link, so the checks look at what a
    // write through the link would have touched.
    const fs::path target = c.place(file, aside, nobody->pw_uid);
    struct stat before {};
    // stat follows links, so for a link the recorded owner, mode, size and inode are those of its
    // target.
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    const auto listing = [&] {
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(aside)) names.push_back(entry.path());
      std::sort(names.begin(), names.end());
      return names;
    };
    const auto aside_before = listing();

    auto db = storage::open(dir);
    ASSERT_FALSE(db.has_value());
    EXPECT_EQ(db.error().message(), c.message);
    ASSERT_TRUE(db.error().detail().has_value());
    // The detail names the catalogue path itself, never the place a link points to.
    EXPECT_EQ(db.error().detail()->as_str(), file.string());

    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    // Together with mode, owner and size, the inode shows the target was not replaced by a new
    // file with the same name.
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(listing(), aside_before) << "nothing was made through the link";
    // A leftover rollback journal would show SQLite had started writing to whatever sits at the
    // path.
    EXPECT_FALSE(fs::exists(fs::path(file.string() + "-journal")));
  }
}

// ------------------------------------------------------------------ schema

TEST(StorageSchema, VersionFiveHasTheTablesIndexesAndTriggers) {
  test::TempDir temp;
  auto opened = storage::open(temp.path());
  ASSERT_TRUE(opened.has_value());
  sqlite3* db = opened->get();

  // Objects named sqlite_% are left out. These are the automatic indexes SQLite makes for UNIQUE
  // and PRIMARY KEY constraints, and its own tables.
  EXPECT_EQ(rows(db,
                 "SELECT type, name FROM sqlite_schema WHERE name NOT LIKE 'sqlite_%' "
                 "ORDER BY type, name"),
            (std::vector<std::string>{
                "index|database_groups_sibling_names",
                "index|databases_group_id",
                "index|queries_database_sql",
                "index|queries_database_updated_at",
                "table|column_widths",
                "table|connection_details",
                "table|database_groups",
                "table|database_users",
                "table|databases",
                "table|keyring_intents",
                "table|queries",
                "trigger|connection_details_updated_at",
                "trigger|database_groups_updated_at",
                "trigger|database_users_updated_at",
                "trigger|databases_updated_at",
            }));
  // strict 1 marks STRICT tables, which refuse values of the wrong type. That is why the
  // constraint tests expect SQLITE_CONSTRAINT_DATATYPE for a blob name or a text schema_version.
  EXPECT_EQ(rows(db,
                 "SELECT name, strict FROM pragma_table_list WHERE schema = 'main' "
                 "AND name NOT LIKE 'sqlite_%' ORDER BY name"),
            (std::vector<std::string>{"column_widths|1", "connection_details|1",
                                      "database_groups|1", "database_users|1", "databases|1",
                                      "keyring_intents|1", "queries|1"}));

  // The default as SQLite stores it: an ISO time with milliseconds and a trailing Z, 24 characters
  // long.
  const std::string now = "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')";
  struct Table {
    const char* name;
    // pk is 0 for a column outside the primary key, otherwise its 1-based place in the key. For
    // example, database_users has the key (database_id, role), shown as 1 and 2.
    std::vector<std::string> columns;     // name|type|notnull|default|pk
    // CASCADE rows go when their database is deleted. NO ACTION references refuse deleting a group
    // that is still referenced, as the constraint tests show.
    std::vector<std::string> references;  // from|table|to|on_delete
  };
  const Table tables[] = {
      {"databases",
       {"id|TEXT|1|NULL|1", "name|TEXT|1|NULL|0", "type|TEXT|1|NULL|0",
        "created_at|TEXT|1|" + now + "|0", "updated_at|TEXT|1|" + now + "|0",
        "group_id|TEXT|0|NULL|0"},
       {"group_id|database_groups|id|NO ACTION"}},
      {"connection_details",
       {"database_id|TEXT|1|NULL|1", "schema_version|INTEGER|1|1|0", "details|TEXT|1|NULL|0",
        "created_at|TEXT|1|" + now + "|0", "updated_at|TEXT|1|" + now + "|0"},
       {"database_id|databases|id|CASCADE"}},
      {"database_users",
       {"database_id|TEXT|1|NULL|1", "role|TEXT|1|NULL|2", "keychain_service|TEXT|1|NULL|0",
        "keychain_account|TEXT|1|NULL|0", "privileges|TEXT|0|NULL|0", "checked_at|TEXT|0|NULL|0",
        "created_at|TEXT|1|" + now + "|0", "updated_at|TEXT|1|" + now + "|0",
        "credential_fingerprint|TEXT|0|NULL|0"},
       {"database_id|databases|id|CASCADE"}},
      {"keyring_intents",
       {"database_id|TEXT|1|NULL|0", "keychain_service|TEXT|1|NULL|1",
        "keychain_account|TEXT|1|NULL|2", "owner|TEXT|1|NULL|3", "created_at|TEXT|1|" + now + "|0"},
       {}},
      {"queries",
       {"id|TEXT|1|NULL|1", "database_id|TEXT|1|NULL|0", "sql|TEXT|1|NULL|0",
        "created_at|TEXT|1|" + now + "|0", "updated_at|TEXT|1|" + now + "|0"},
       {"database_id|databases|id|CASCADE"}},
      {"column_widths",
       {"database_id|TEXT|1|NULL|1", "columns|TEXT|1|NULL|2", "position|INTEGER|1|NULL|3",
        "width|INTEGER|1|NULL|0", "updated_at|TEXT|1|" + now + "|0"},
       {"database_id|databases|id|CASCADE"}},
      {"database_groups",
       {"id|TEXT|1|NULL|1", "name|TEXT|1|NULL|0", "parent_id|TEXT|0|NULL|0",
        "created_at|TEXT|1|" + now + "|0", "updated_at|TEXT|1|" + now + "|0"},
       {"parent_id|database_groups|id|NO ACTION"}},
  };
  // Columns are compared in declaration order (cid), so adding, dropping or reordering a column
  // fails the test, as would a changed default or key.
  for (const auto& t : tables) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(rows(db, std::string("SELECT name, type, \"notnull\", dflt_value, pk FROM "
                                   "pragma_table_info('") +
                           t.name + "') ORDER BY cid"),
              t.columns);
    EXPECT_EQ(rows(db, std::string("SELECT \"from\", \"table\", \"to\", on_delete FROM "
                                   "pragma_foreign_key_list('") +
                           t.name + "') ORDER BY id"),
              t.references);
  }
  // origin 'c' keeps only indexes made by CREATE INDEX, leaving out the automatic ones behind
  // UNIQUE and PRIMARY KEY constraints.
  EXPECT_EQ(rows(db,
                 "SELECT name, \"unique\" FROM pragma_index_list('database_groups') "
                 "WHERE origin = 'c'"),
            std::vector<std::string>{"database_groups_sibling_names|1"});
  EXPECT_EQ(rows(db, "SELECT name FROM pragma_index_info('databases_group_id')"),
            std::vector<std::string>{"group_id"});
  // A two-column index in this order serves filtering by database_id together with ordering by
  // updated_at.
  EXPECT_EQ(rows(db, "SELECT name FROM pragma_index_info('queries_database_updated_at')"),
            (std::vector<std::string>{"database_id", "updated_at"}));
  EXPECT_EQ(rows(db,
                 "SELECT name, \"unique\" FROM pragma_index_list('queries') "
                 "WHERE origin = 'c' ORDER BY name"),
            (std::vector<std::string>{"queries_database_sql|1", "queries_database_updated_at|0"}));
}

// -------------------------------------------------------------- migrations

TEST(StorageMigrate, EveryEarlierVersionEndsAtTheLatestWithTheSameSchemaAsANewFile) {
  // A freshly created file is the reference every migrated file must match.
  test::TempDir fresh;
  auto reference = storage::open(fresh.path());
  ASSERT_TRUE(reference.has_value());
  const std::string expected = schema_dump(reference->get());

  // Covers every starting point from an empty file (version 0) up to one script short of the
  // latest.
  for (std::size_t version = 0; version < storage::migrations().size(); ++version) {
    SCOPED_TRACE(version);
    test::TempDir temp;
    make_at_version(temp.path(), version);
    {
      // The raw connection is closed at the end of this block, before storage::open takes the
      // file.
      auto db = raw_open(temp.path() / "tarvex.sqlite");
      EXPECT_EQ(one(db.get(), "PRAGMA user_version"), std::to_string(version));
    }
    auto db = storage::open(temp.path());
    ASSERT_TRUE(db.has_value()) << db.error().display();
    EXPECT_EQ(one(db->get(), "PRAGMA user_version"), latest());
    EXPECT_EQ(schema_dump(db->get()), expected);
    // The first connection is closed so the second opening meets the file exactly as the first one
    // left it.
    db->reset();
    // A second opening applies nothing (running a script again would fail).
    auto again = storage::open(temp.path());
    ASSERT_TRUE(again.has_value()) << again.error().display();
    EXPECT_EQ(schema_dump(again->get()), expected);
  }
}

TEST(StorageMigrate, KeepsRowsAndMovesCredentialsOutOfTheDetails) {
  test::TempDir temp;
  // Version 1 predates database_users, so credentials still sit inside the details JSON.
  make_at_version(temp.path(), 1);
  {
    auto db = raw_open(temp.path() / "tarvex.sqlite");
    // Three shapes of details: 'a' has a keychain entry with an account, 'b' one without an
    // account, and 'c' none at all.
    exec(db.get(),
         "INSERT INTO databases (id, name, type) VALUES ('a', 'A', 'postgres'), "
         "('b', 'B', 'postgres'), ('c', 'C', 'sqlite');"
         "INSERT INTO connection_details (database_id, details) VALUES "
         "('a', '{\"keychain\":{\"service\":\"tarvex.database-urls\",\"account\":\"a\"},"
         "\"x\":1}'),"
         "('b', '{\"keychain\":{\"service\":\"tarvex.database-urls\"}}'),"
         "('c', '{\"path\":\"/tmp/c.db\"}')");
  }
  auto db = storage::open(temp.path());
  ASSERT_TRUE(db.has_value()) << db.error().display();
  // Only 'a' gets a user, with role read and its service and account. For 'b' the keychain entry
  // is dropped without a user, since it has no account.
  EXPECT_EQ(rows(db->get(),
                 "SELECT database_id, role, keychain_service, keychain_account, privileges, "
                 "checked_at FROM database_users"),
            std::vector<std::string>{"a|read|tarvex.database-urls|a|NULL|NULL"});
  // The keychain key is taken out of each details object and the rest is kept. 'a' keeps {"x":1},
  // 'b' is left as {}, and 'c' is unchanged.
  EXPECT_EQ(rows(db->get(), "SELECT database_id, details FROM connection_details ORDER BY 1"),
            (std::vector<std::string>{"a|{\"x\":1}", "b|{}", "c|{\"path\":\"/tmp/c.db\"}"}));
  // Groups did not exist at version 1, so every migrated database starts outside any group.
  EXPECT_EQ(rows(db->get(), "SELECT id, group_id FROM databases ORDER BY id"),
            (std::vector<std::string>{"a|NULL", "b|NULL", "c|NULL"}));
}

// Checks recorded by the earlier privilege queries are forgotten, whichever
// of them made them.
TEST(StorageMigrate, ForgetsEveryRecordedPrivilegeCheckAndKeepsTheUsers) {
  // Three starting versions. credential_fingerprint can only be set from version 9 on, hence the
  // guards below.
  for (const std::size_t version : {5, 6, 9}) {
    SCOPED_TRACE(version);
    test::TempDir temp;
    make_at_version(temp.path(), version);
    {
      auto db = raw_open(temp.path() / "tarvex.sqlite");
      exec(db.get(),
           "INSERT INTO databases (id, name, type) VALUES ('a', 'A', 'postgres'), "
           "('b', 'B', 'postgres');"
           "INSERT INTO database_users (database_id, role, keychain_service, keychain_account, "
           "privileges, checked_at) VALUES "
           "('a', 'read', 'tarvex.database-urls', 'a', "
           "'{\"user\":\"r\",\"read_only\":true,\"write_privileges\":[]}', "
           "'2026-01-02T03:04:05.678Z'), "
           "('a', 'write', 'tarvex.database-urls', 'a:write', NULL, '2026-01-02T03:04:05.678Z'), "
           "('b', 'read', 'tarvex.database-urls', 'b', NULL, NULL)");
      if (version >= 9) exec(db.get(), "UPDATE database_users SET credential_fingerprint = 'f'");
    }
    auto db = storage::open(temp.path());
    ASSERT_TRUE(db.has_value()) << db.error().display();
    // privileges and checked_at are cleared on every row. This includes 'a'/'write', which had a
    // time but no privileges. The rows themselves, with role, service and account, remain.
    EXPECT_EQ(rows(db->get(),
                   "SELECT database_id, role, keychain_service, keychain_account, privileges, "
                   "checked_at FROM database_users ORDER BY 1, 2"),
              (std::vector<std::string>{"a|read|tarvex.database-urls|a|NULL|NULL",
                                        "a|write|tarvex.database-urls|a:write|NULL|NULL",
                                        "b|read|tarvex.database-urls|b|NULL|NULL"}));
    if (version >= 9) {
      EXPECT_EQ(one(db->get(),
                    "SELECT count(*) FROM database_users "
                    "WHERE credential_fingerprint IS NOT NULL"),
                "0");
    }
  }
}

// The file is at version 2, so migrate runs scripts 3 and 4. The replaced script 4 first creates a
// table and then fails on a missing one.
TEST(StorageMigrate, AFailingScriptLeavesNothingOfThatOpeningBehind) {
  test::TempDir temp;
  make_at_version(temp.path(), 2);
  auto db = raw_open(temp.path() / "tarvex.sqlite");
  // The real scripts are reused except at index 3. real[4] is never reached, because the failure
  // comes first.
  const auto real = storage::migrations();
  const char* scripts[] = {real[0], real[1], real[2],
                           ("CREATE TABLE column_widths (x TEXT) STRICT;"
                            "INSERT INTO no_such_table VALUES (1);"),
                           real[4]};
  const std::string before = schema_dump(db.get());
  auto migrated = storage::migrate(db.get(), scripts);
  ASSERT_FALSE(migrated.has_value());
  EXPECT_EQ(migrated.error().message(), "Metadata migration failed");
  EXPECT_TRUE(migrated.error().detail().has_value());
  // Still 2: the version bump made by script 3 is undone along with its changes, so the scripts of
  // one call commit together or not at all.
  EXPECT_EQ(one(db.get(), "PRAGMA user_version"), "2");
  EXPECT_EQ(schema_dump(db.get()), before) << "migration 3 must be rolled back with 4";
  EXPECT_EQ(sqlite3_get_autocommit(db.get()), 1) << "no transaction left open";
  db.reset();
  // The normal opening then applies the real scripts from version 2, which shows the failed
  // attempt left nothing that blocks a later one.
  auto healed = storage::open(temp.path());
  ASSERT_TRUE(healed.has_value()) << healed.error().display();
  EXPECT_EQ(one(healed->get(), "PRAGMA user_version"), latest());
}

// Another process, as the other program would, holds a lock on the file
// (taken by `begin`) until the returned descriptor is closed, or for `hold`
// when that is given; -1 when it could not take it.
struct LockHolder {
  // -1 when no holder process is running.
  pid_t pid = -1;
  int release = -1;  // closing it ends the holder
};
// BEGIN IMMEDIATE takes the write lock, and the insert leaves an uncommitted change behind it.
// With a rollback journal, readers can still read the committed data until that change is
// committed.
constexpr const char* kWriteLock =
    "BEGIN IMMEDIATE; INSERT INTO database_groups (id, name) VALUES ('held', 'held')";
LockHolder hold_lock(const fs::path& file, const char* begin = kWriteLock,
                     std::chrono::milliseconds hold = std::chrono::milliseconds{0}) {
  // ready carries one byte from the child, 'y' or 'n'. release is closed by the parent to tell the
  // child to let go.
  int ready[2], release[2];
  if (::pipe(ready) != 0 || ::pipe(release) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    sqlite3* db = nullptr;
    // Opened without SQLITE_OPEN_CREATE, so a missing file fails instead of being made. 'y' is
    // sent only when both the open and the begin statement succeed.
    char taken = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                         sqlite3_exec(db, begin, nullptr, nullptr, nullptr) == SQLITE_OK
                     ? 'y'
                     : 'n';
    if (::write(ready[1], &taken, 1) != 1) ::_exit(1);
    // With a duration, the child waits for that long or until the parent closes release, whichever
    // comes first, so it lets go by itself.
    if (hold.count() > 0) {
      pollfd wait{release[0], POLLIN, 0};
      ::poll(&wait, 1, static_cast<int>(hold.count()));
    } else {
      // read returns 0 once every write end of release is closed. So the child holds the lock
      // until the parent, and every other process holding that end, has closed it.
      char byte = 0;
      while (::read(release[0], &byte, 1) > 0) {
      }
    }
    sqlite3_close(db);  // rolls the write back
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char taken = 'n';
  // The parent's copy of ready[1] is already closed, so a child that dies without writing makes
  // this read return 0 instead of blocking.
  const bool told = ::read(ready[0], &taken, 1) == 1;
  ::close(ready[0]);
  // Covers a failed fork, a child that died silently, and a lock that could not be taken. Any
  // child is reaped before returning the empty holder.
  if (pid < 0 || !told || taken != 'y') {
    ::close(release[1]);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    return {};
  }
  // The caller owns the release descriptor and must end the holder with end_holder or by closing
  // it.
  return {pid, release[1]};
}

// Closing release makes the child see end of file, roll back and exit 0. waitpid then reaps it,
// and the exit status shows the child ended cleanly.
void end_holder(const LockHolder& holder) {
  ::close(holder.release);
  int status = 0;
  ASSERT_EQ(::waitpid(holder.pid, &status, 0), holder.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Another program may hold the whole file for a while (a long write, a slow
// disk, a loaded machine): the opening waits its turn well past a few
// seconds instead of failing.
TEST(StorageOpen, WaitsForAnotherProcessHoldingTheWholeFileForSeconds) {
  test::TempDir temp;
  // The file has to exist first, because the holder opens without creating it.
  ASSERT_TRUE(storage::open(temp.path()).has_value());
  // An exclusive lock also blocks readers, held for 7 seconds and then given up by the child
  // itself. So the opening succeeds only if it waits more than 7 seconds.
  const LockHolder holder = hold_lock(temp.path() / storage::kFileName, "BEGIN EXCLUSIVE",
                                      std::chrono::milliseconds{7000});
  ASSERT_NE(holder.pid, -1) << "the other process took the lock";
  auto opened = storage::open(temp.path());
  EXPECT_TRUE(opened.has_value()) << opened.error().display();
  end_holder(holder);
}

// A lock held past the bound is another program at work, whether the opening
// only reads the version or has migrations to apply.
TEST(StorageOpen, ALockHeldPastTheBoundSaysTheCatalogueIsInUse) {
  struct Case {
    const char* name;
    std::size_t version;
    const char* begin;
  };
  // A current file needs only a read of the version, so it is held whole. An old file at version 4
  // must be written to migrate, so a write lock alone blocks it.
  const Case cases[] = {
      {"current file, held whole", storage::migrations().size(), "BEGIN EXCLUSIVE"},
      {"old file, held for writing", 4, "BEGIN IMMEDIATE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir temp;
    make_at_version(temp.path(), c.version);
    const LockHolder holder = hold_lock(temp.path() / storage::kFileName, c.begin);
    ASSERT_NE(holder.pid, -1) << "the other process took the lock";
    // A 300 ms bound instead of the default, so the refusal comes quickly.
    auto opened = storage::open(temp.path(), std::chrono::milliseconds{300});
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().display(),
              "The catalogue is in use by another process: SQLite code DatabaseBusy");
    end_holder(holder);
    auto db = raw_open(temp.path() / storage::kFileName);
    // The version is unchanged, so a refused opening applied no script.
    EXPECT_EQ(one(db.get(), "PRAGMA user_version"), std::to_string(c.version));
  }
}

// Ctrl-C while a write waits for the lock under a termination hold: the wait
// gives up at once, the write fails before it changed anything, and the
// program ends by the signal when the hold ends, not when the lock is free.
TEST(StorageOpen, ARequestToEndDuringAHoldEndsTheWaitForALockAtOnce) {
  test::TempDir temp;
  ASSERT_TRUE(storage::open(temp.path()).has_value());
  // Without a duration the holder keeps the write lock until end_holder, here for as long as the
  // test needs.
  const LockHolder holder = hold_lock(temp.path() / storage::kFileName);
  ASSERT_NE(holder.pid, -1) << "the other process took the lock";
  int said[2];
  ASSERT_EQ(::pipe(said), 0);
  // The child process does the waiting write, so that the signal and the way it ends can be
  // watched from outside.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(said[0]);
    ::close(holder.release);  // the holder's, not ours to keep open
    // Requests to end are caught before the opening, so SIGINT reaches the termination handling
    // and not the default action.
    termination::catch_requests();
    // The opening succeeds under the held write lock, because a current file only needs reading.
    auto db = storage::open(temp.path());
    if (!db) ::_exit(2);
    {
      const termination::Hold hold;
      // 'w' tells the parent the write is about to begin waiting for the lock.
      if (::write(said[1], "w", 1) != 1) ::_exit(3);
      const int rc =
          sqlite3_exec(db->get(), "INSERT INTO database_groups (id, name) VALUES ('x', 'x')",
                       nullptr, nullptr, nullptr);
      // 'b' means the write failed as busy. It is written before the hold ends, while the program
      // is still alive.
      if (::write(said[1], rc == SQLITE_BUSY ? "b" : "?", 1) != 1) ::_exit(3);
    }
    ::_exit(0);  // only when the hold did not end the program
  }
  ::close(said[1]);
  char waiting = 0;
  // Blocks until the child is just about to start the write.
  ASSERT_EQ(::read(said[0], &waiting, 1), 1);
  // A further 200 ms, so the signal lands in the middle of the lock wait and not before it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // well into the wait
  const auto signalled = std::chrono::steady_clock::now();
  ::kill(child, SIGINT);
  int status = 0;
  pid_t ended = 0;
  // A wait that does not give up lasts until the lock is freed: 5 s.
  while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() - signalled < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // For a wait that gives up at once, this is far below the 5-second limit of the loop above.
  const auto took = std::chrono::steady_clock::now() - signalled;
  // The lock is released before the child is collected. A child still stuck in the wait can then
  // finish, and the blocking waitpid below cannot hang.
  end_holder(holder);
  if (ended == 0) {
    ASSERT_EQ(::waitpid(child, &status, 0), child);
  }
  char result = 0;
  // said's write end is closed in the parent, so if the child died before writing a result this
  // read returns 0 and the check fails.
  EXPECT_EQ(::read(said[0], &result, 1), 1);
  ::close(said[0]);
  // Ending by SIGINT shows the program ended through the signal once the hold ended, without
  // reaching the child's _exit(0).
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_EQ(result, 'b') << "the write gave up as busy";
  // About 20 ms: the wait looks at the request between tries.
  EXPECT_LT(took, std::chrono::seconds(2));
  auto db = raw_open(temp.path() / storage::kFileName);
  // Neither row is there: the holder's insert is rolled back when it closes, and the child's
  // insert failed as busy.
  EXPECT_EQ(one(db.get(), "SELECT count(*) FROM database_groups"), "0");
}

TEST(StorageOpen, ACurrentFileOpensAndIsReadWhileAnotherProcessHoldsTheWriteLock) {
  test::TempDir temp;
  ASSERT_TRUE(storage::open(temp.path()).has_value());
  // The default holder keeps the write lock with an uncommitted insert until it is released below.
  const LockHolder holder = hold_lock(temp.path() / storage::kFileName);
  ASSERT_NE(holder.pid, -1) << "the other process took the lock";

  auto opened = storage::open(temp.path());
  // A current file needs no migration, so its opening only reads and is not blocked by another
  // process's write lock.
  EXPECT_TRUE(opened.has_value()) << opened.error().display();
  if (opened) {
    // The holder's uncommitted row is not visible, because readers in rollback-journal mode see
    // only committed data.
    EXPECT_EQ(one(opened->get(), "SELECT count(*) FROM database_groups"), "0")
        << "what the other process has not committed is not seen";
  }

  ::close(holder.release);
  int status = 0;
  ASSERT_EQ(::waitpid(holder.pid, &status, 0), holder.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(StorageMigrate, RefusesANewerFileWithoutTouchingIt) {
  test::TempDir temp;
  {
    auto db = raw_open(temp.path() / "tarvex.sqlite");
    // A version one past the number of scripts, with a table no script makes, stands for a file
    // from a later release.
    exec(db.get(), "CREATE TABLE future (x INTEGER); PRAGMA user_version = " +
                       std::to_string(storage::migrations().size() + 1));
  }
  ::chmod((temp.path() / "tarvex.sqlite").c_str(), 0644);
  const std::string before = [&] {
    auto db = raw_open(temp.path() / "tarvex.sqlite");
    return schema_dump(db.get());
  }();
  auto opened = storage::open(temp.path());
  ASSERT_FALSE(opened.has_value());
  // The whole error is compared, not just its message, with the one error::hide builds from this
  // sentence.
  EXPECT_EQ(opened.error(), error::hide("Metadata database was created by a newer Tarvex version"));
  // The mode is 0600 even though the file is refused. So the restriction happens before the
  // version is checked, while the schema and version remain untouched.
  EXPECT_EQ(mode_of(temp.path() / "tarvex.sqlite"), 0600u);
  auto db = raw_open(temp.path() / "tarvex.sqlite");
  EXPECT_EQ(one(db.get(), "PRAGMA user_version"), std::to_string(storage::migrations().size() + 1));
  EXPECT_EQ(schema_dump(db.get()), before);
}

TEST(StorageMigrate, RefusesANegativeVersionWithoutDetail) {
  test::TempDir temp;
  {
    auto db = raw_open(temp.path() / "tarvex.sqlite");
    // A negative user_version is set on a new, empty file.
    exec(db.get(), "PRAGMA user_version = -1");
  }
  auto opened = storage::open(temp.path());
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), error::hide("Metadata migration failed"));
}

// ------------------------------------------------------------- constraints

class StorageConstraints : public ::testing::Test {
 protected:
  // The fixture holds one row in each table, all tied to database d1. Group g1 holds d1 and g2
  // holds nothing, which lets the cases tell a referenced group from an unreferenced one.
  void SetUp() override {
    auto opened = storage::open(temp_.path());
    ASSERT_TRUE(opened.has_value());
    // open returned a value, as asserted above, so moving out of it is valid here.
    db_ = std::move(*opened);
    exec(db_.get(),
         "INSERT INTO database_groups (id, name) VALUES ('g1', 'G'), ('g2', 'H');"
         "INSERT INTO databases (id, name, type, group_id) VALUES ('d1', 'One', 'sqlite', 'g1');"
         "INSERT INTO connection_details (database_id, details) VALUES ('d1', '{}');"
         "INSERT INTO database_users (database_id, role, keychain_service, keychain_account)"
         " VALUES ('d1', 'read', 's', 'a');"
         "INSERT INTO queries (id, database_id, sql) VALUES ('q1', 'd1', 'SELECT 1');"
         "INSERT INTO column_widths (database_id, columns, position, width)"
         " VALUES ('d1', '[\"a\"]', 0, 10);");
  }
  // The extended result code of running `sql` inside a transaction that is
  // then rolled back; SQLITE_OK when it passed.
  int probe(const std::string& sql) {
    // A savepoint also works when no transaction is open. ROLLBACK TO followed by RELEASE undoes
    // everything the probe did, so every case starts from the fixture's rows.
    exec(db_.get(), "SAVEPOINT probe");
    const int rc = sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, nullptr);
    // The extended code is read only after a failure, and it tells the kinds of constraint apart,
    // e.g. SQLITE_CONSTRAINT_CHECK from SQLITE_CONSTRAINT_UNIQUE.
    const int code = rc == SQLITE_OK ? SQLITE_OK : sqlite3_extended_errcode(db_.get());
    exec(db_.get(), "ROLLBACK TO probe; RELEASE probe");
    return code;
  }
  test::TempDir temp_;
  sqlite::Connection db_;
};

TEST_F(StorageConstraints, RefuseBadRowsAndAcceptGoodOnes) {
  constexpr int kOk = SQLITE_OK;
  constexpr int kCheck = SQLITE_CONSTRAINT_CHECK;
  constexpr int kNotNull = SQLITE_CONSTRAINT_NOTNULL;
  constexpr int kForeign = SQLITE_CONSTRAINT_FOREIGNKEY;
  constexpr int kUnique = SQLITE_CONSTRAINT_UNIQUE;
  constexpr int kPrimary = SQLITE_CONSTRAINT_PRIMARYKEY;
  constexpr int kDatatype = SQLITE_CONSTRAINT_DATATYPE;
  struct Case {
    const char* sql;
    int code;
  };
  // Names of only spaces are refused, but a single tab (char(9)) is accepted. A blob name is
  // refused by STRICT typing. A second query with the same SQL for the same database is refused.
  // Sibling group names must differ even at the top level, where parent_id is NULL. A group that
  // still holds a database or a child group cannot be deleted.
  const Case cases[] = {
      // databases
      {"INSERT INTO databases (id, name, type) VALUES ('d2', '   ', 'sqlite')", kCheck},
      {"INSERT INTO databases (id, name, type) VALUES ('d2', char(9), 'sqlite')", kOk},
      {"INSERT INTO databases (id, name, type) VALUES ('d2', 'Two', '')", kCheck},
      {"INSERT INTO databases (id, name, type) VALUES ('d2', NULL, 'sqlite')", kNotNull},
      {"INSERT INTO databases (id, name, type) VALUES (NULL, 'Two', 'sqlite')", kNotNull},
      {"INSERT INTO databases (id, name, type) VALUES ('d1', 'Two', 'sqlite')", kPrimary},
      {"INSERT INTO databases (id, name, type) VALUES ('d2', x'00', 'sqlite')", kDatatype},
      {"INSERT INTO databases (id, name, type, group_id) VALUES ('d2', 'T', 'sqlite', 'gx')",
       kForeign},
      // connection_details
      {"INSERT INTO connection_details (database_id, details) VALUES ('dx', '{}')", kForeign},
      {"UPDATE connection_details SET details = 'not json'", kCheck},
      {"UPDATE connection_details SET details = '[1]'", kCheck},
      {"UPDATE connection_details SET details = '{\"path\":\"/p\"}'", kOk},
      {"UPDATE connection_details SET schema_version = 0", kCheck},
      {"UPDATE connection_details SET schema_version = 'x'", kDatatype},
      // database_users
      {"INSERT INTO database_users (database_id, role, keychain_service, keychain_account)"
       " VALUES ('d1', 'admin', 's', 'a')",
       kCheck},
      {"INSERT INTO database_users (database_id, role, keychain_service, keychain_account)"
       " VALUES ('d1', 'write', ' ', 'a')",
       kCheck},
      {"INSERT INTO database_users (database_id, role, keychain_service, keychain_account)"
       " VALUES ('d1', 'write', 's', '')",
       kCheck},
      {"INSERT INTO database_users (database_id, role, keychain_service, keychain_account)"
       " VALUES ('d1', 'read', 's', 'a')",
       kPrimary},
      {"INSERT INTO database_users (database_id, role, keychain_service, keychain_account)"
       " VALUES ('d1', 'write', 's', 'a:write')",
       kOk},
      {"UPDATE database_users SET privileges = '[]'", kCheck},
      {"UPDATE database_users SET privileges = '{\"read_only\":true}'", kOk},
      // queries
      {"INSERT INTO queries (id, database_id, sql) VALUES ('q2', 'd1', '  ')", kCheck},
      {"INSERT INTO queries (id, database_id, sql) VALUES ('q2', 'd1', 'SELECT 1')", kUnique},
      {"INSERT INTO queries (id, database_id, sql) VALUES ('q2', 'd1', 'SELECT 2')", kOk},
      {"INSERT INTO queries (id, database_id, sql) VALUES ('q2', 'dx', 'SELECT 2')", kForeign},
      // column_widths
      {"INSERT INTO column_widths (database_id, columns, position, width)"
       " VALUES ('d1', '[\"a\"]', 1, 0)",
       kCheck},
      {"INSERT INTO column_widths (database_id, columns, position, width)"
       " VALUES ('d1', '[\"a\"]', -1, 5)",
       kCheck},
      {"INSERT INTO column_widths (database_id, columns, position, width)"
       " VALUES ('d1', '[\"a\"]', 0, 5)",
       kPrimary},
      {"INSERT INTO column_widths (database_id, columns, position, width)"
       " VALUES ('d1', '[\"a\"]', 1, 5)",
       kOk},
      // database_groups
      {"INSERT INTO database_groups (id, name, parent_id) VALUES ('g3', 'I', 'g3')", kCheck},
      {"UPDATE database_groups SET parent_id = id WHERE id = 'g2'", kCheck},
      {"INSERT INTO database_groups (id, name) VALUES ('g3', ' ')", kCheck},
      {"INSERT INTO database_groups (id, name) VALUES ('g3', 'G')", kUnique},
      {"INSERT INTO database_groups (id, name, parent_id) VALUES ('g3', 'G', 'g1')", kOk},
      {"INSERT INTO database_groups (id, name, parent_id) VALUES ('g3', 'G', 'g1');"
       "INSERT INTO database_groups (id, name, parent_id) VALUES ('g4', 'G', 'g1')",
       kUnique},
      {"INSERT INTO database_groups (id, name, parent_id) VALUES ('g3', 'G', 'gx')", kForeign},
      {"DELETE FROM database_groups WHERE id = 'g1'", kForeign},
      {"INSERT INTO database_groups (id, name, parent_id) VALUES ('g3', 'I', 'g2');"
       "DELETE FROM database_groups WHERE id = 'g2'",
       kForeign},
      {"DELETE FROM database_groups WHERE id = 'g2'", kOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    // On a mismatch the message shows SQLite's text for the last failure, which tells which
    // constraint answered.
    EXPECT_EQ(probe(c.sql), c.code) << sqlite3_errmsg(db_.get());
  }
}

TEST_F(StorageConstraints, DeletingADatabaseTakesItsRowsAlong) {
  // With foreign keys on, this deletion cascades to every row that names d1.
  exec(db_.get(), "DELETE FROM databases WHERE id = 'd1'");
  for (const char* table : {"connection_details", "database_users", "queries", "column_widths"}) {
    SCOPED_TRACE(table);
    // Counting whole tables works because the fixture put rows for d1 only.
    EXPECT_EQ(one(db_.get(), std::string("SELECT count(*) FROM ") + table), "0");
  }
}

TEST_F(StorageConstraints, TriggersMoveUpdatedAtOfTheirTablesOnly) {
  struct Case {
    const char* table;
    const char* where;
    const char* change;
    bool moves;
  };
  const Case cases[] = {
      {"databases", "id = 'd1'", "name = 'Renamed'", true},
      {"databases", "id = 'd1'", "type = 'postgres'", true},
      {"databases", "id = 'd1'", "group_id = 'g2'", true},
      {"connection_details", "database_id = 'd1'", "details = '{\"a\":1}'", true},
      {"connection_details", "database_id = 'd1'", "schema_version = 2", true},
      {"database_users", "database_id = 'd1'", "privileges = '{}'", true},
      {"database_users", "database_id = 'd1'", "checked_at = 'now'", true},
      {"database_users", "database_id = 'd1'", "keychain_account = 'b'", true},
      {"database_groups", "id = 'g1'", "name = 'Renamed'", true},
      {"database_groups", "id = 'g1'", "parent_id = 'g2'", true},
      {"queries", "id = 'q1'", "sql = 'SELECT 2'", false},
      {"column_widths", "database_id = 'd1'", "width = 20", false},
  };
  // A time far in the past. Any trigger-set time differs from it, yet has the same 24-character
  // shape.
  const std::string old = "2000-01-01T00:00:00.000Z";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " " + c.change);
    const std::string where = std::string(" WHERE ") + c.where;
    // Resets updated_at first, so each case starts from the known old time whatever earlier cases
    // did to the row.
    exec(db_.get(), std::string("UPDATE ") + c.table + " SET updated_at = '" + old + "'" + where);
    // Each listed column change counts, including group_id, parent_id and the keychain account.
    // checked_at gets the literal text 'now', not a time.
    exec(db_.get(), std::string("UPDATE ") + c.table + " SET " + c.change + where);
    const std::string now =
        one(db_.get(), std::string("SELECT updated_at FROM ") + c.table + where);
    if (c.moves) {
      EXPECT_NE(now, old);
      // Same length and a trailing Z show the new time uses the same format as the default, e.g.
      // 2000-01-01T00:00:00.000Z.
      EXPECT_EQ(now.size(), old.size()) << now;
      EXPECT_EQ(now.back(), 'Z');
    } else {
      // queries and column_widths have no updated_at trigger, so their time stays exactly as it
      // was set.
      EXPECT_EQ(now, old);
    }
  }
  // g2 is only ever referenced as a parent in the cases above, never updated itself. Its times
  // therefore come from the defaults, and since both use the same fixed-width format, comparing
  // them as text orders them correctly.
  EXPECT_EQ(one(db_.get(),
                "SELECT updated_at = created_at OR updated_at > created_at FROM "
                "database_groups WHERE id = 'g2'"),
            "1");
}

}  // namespace
}  // namespace tarvex
