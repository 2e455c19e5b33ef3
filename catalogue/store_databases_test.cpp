// Saved databases and users through the store: what adding, listing and
// removing write and read in the metadata and the keyring, the state changes
// of a database's users, and every failure on the way with what it leaves in
// both stores.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "catalogue/keyring_items.h"
#include "testing/counting_keychain.h"
#include "testing/forwarding_keychain.h"
#include "testing/store_support.h"

namespace tarvex {
namespace {

using test::marker_item;
using test::Operation;
using test::url_item;

constexpr const char* kReadUrl = "postgres://reader:pw@db.example.com/app";
constexpr const char* kWriteUrl = "postgres://writer:pw2@db.example.com:5432/app";
constexpr const char* kNoCredential = "This database has no credential for that role";
constexpr const char* kAddOrphaned =
    "Could not save metadata or remove its keyring entry; orphaned credential account";
constexpr const char* kUserOrphaned =
    "Could not save the user or remove its keyring entry; orphaned credential account";

class Databases : public test::StoreTest {
 protected:
  std::optional<std::string> keyring_value(const keychain::Item& item) {
    return keyring->memory.peek(item);
  }
  std::vector<std::string> roles(std::string_view id) {
    auto all = store->list();
    EXPECT_TRUE(all.has_value()) << all.error().display();
    std::vector<std::string> out;
    for (const auto& d : all.value_or(std::vector<Database>{})) {
      if (d.id != id) continue;
      for (const auto& u : d.users) out.emplace_back(u.role.as_str());
    }
    return out;
  }
  std::optional<std::string> details(std::string_view id) {
    return text("SELECT details FROM connection_details WHERE database_id = '" + std::string(id) +
                "'");
  }
};

TEST_F(Databases, AddPostgresWritesTheUrlTheMarkerAndTheRows) {
  const Database db = add_postgres(kReadUrl, Environment::Local);
  EXPECT_EQ(db.name.as_str(), "pg");
  EXPECT_EQ(db.type, "postgres");
  EXPECT_EQ(db.environment, Environment::Local);
  EXPECT_EQ(db.group, std::nullopt);
  EXPECT_EQ(db.users, (std::vector<CredentialSummary>{{CredentialRole::Read, {}, {}}}));
  EXPECT_EQ(db.id.size(), 36u);
  EXPECT_EQ(db.id[14], '7');

  EXPECT_EQ(keyring_value(url_item(db.id)), kReadUrl);
  EXPECT_EQ(keyring_value(marker_item(db.id)), "local");
  EXPECT_EQ(keyring->memory.size(), 2u);
  EXPECT_EQ(details(db.id), "{}");
  EXPECT_EQ(text("SELECT keychain_service || '/' || keychain_account FROM database_users"),
            "tarvex.database-urls/" + db.id);
  EXPECT_EQ(store->list().value(), std::vector<Database>{db});
}

TEST_F(Databases, AddSqliteStoresTheCanonicalPathAndNoUser) {
  const std::string file = sqlite_file("real.sqlite");
  std::filesystem::create_directory(temp.path() / "sub");
  std::filesystem::create_symlink(file, temp.path() / "sub" / "link.sqlite");
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(temp.path() / "sub");
  auto added =
      store->add("  lite \xe2\x80\x83", DatabaseTarget{DatabaseTarget::Sqlite{"link.sqlite"}},
                 Environment::Production, std::nullopt);
  std::filesystem::current_path(before);
  ASSERT_TRUE(added.has_value()) << added.error().display();
  EXPECT_EQ(added->name.as_str(), "lite");
  EXPECT_EQ(added->type, "sqlite");
  EXPECT_TRUE(added->users.empty());
  const std::string canonical = std::filesystem::canonical(file).string();
  EXPECT_EQ(details(added->id), R"({"path":")" + canonical + R"("})");
  EXPECT_EQ(store->target(added->id).value(), Target{Target::Sqlite{canonical}});
  EXPECT_EQ(keyring->memory.size(), 0u) << "production: no marker, and no URL";
  EXPECT_EQ(text("SELECT name FROM databases"), "lite");
}

TEST_F(Databases, AddRefusesBeforeWritingAnything) {
  std::filesystem::create_directory(temp.path() / "folder");
  const std::string file = sqlite_file("ok.sqlite");
  struct Case {
    std::string name;
    DatabaseTarget target;
    std::optional<std::string> group;
    const char* message;
  };
  const char* bad_name =
      "Name must not be empty or contain control, invisible, or line-breaking characters";
  const char* bad_url = "Expected a PostgreSQL URL with a host (postgres:// or postgresql://)";
  const Case cases[] = {
      {"   ", {DatabaseTarget::Postgres{kReadUrl}}, {}, bad_name},
      {"a\tb", {DatabaseTarget::Postgres{kReadUrl}}, {}, bad_name},
      {"a\xe2\x80\x8b"
       "b",
       {DatabaseTarget::Postgres{kReadUrl}},
       {},
       bad_name},
      {"ok",
       {DatabaseTarget::Postgres{kReadUrl}},
       "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b",
       "Group not found"},
      {"ok", {DatabaseTarget::Postgres{"mysql://h/app"}}, {}, bad_url},
      {"ok", {DatabaseTarget::Postgres{"postgres:///app"}}, {}, bad_url},
      {"ok", {DatabaseTarget::Postgres{"postgres://h/app#x"}}, {}, bad_url},
      {"ok", {DatabaseTarget::Postgres{" postgres://h/app"}}, {}, bad_url},
      {"ok", {DatabaseTarget::Postgres{"postgres://h/app\n"}}, {}, bad_url},
      {"ok",
       {DatabaseTarget::Sqlite{(temp.path() / "missing.sqlite").string()}},
       {},
       "SQLite file must already exist and be accessible"},
      {"ok", {DatabaseTarget::Sqlite{""}}, {}, "SQLite file must already exist and be accessible"},
      {"ok",
       {DatabaseTarget::Sqlite{(temp.path() / "folder").string()}},
       {},
       "SQLite path must refer to a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::optional<std::string_view> group;
    if (c.group) group = *c.group;
    auto added = store->add(c.name, c.target, Environment::Local, group);
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error(), error::message(c.message));
    EXPECT_EQ(keyring->memory.size(), 0u);
    EXPECT_EQ(metadata_rows(), 0);
  }
}

TEST_F(Databases, AddAcceptsCapitalSchemesAndQueryStrings) {
  for (const char* url : {"POSTGRES://h/app", "postgresql://h/app?sslmode=require"}) {
    SCOPED_TRACE(url);
    const Database db = add_postgres(url);
    EXPECT_EQ(keyring_value(url_item(db.id)), url) << "saved exactly as given";
  }
}

TEST_F(Databases, AddWithAGroupReturnsItsPathAndListsIt) {
  auto top = store->add_group("Top", std::nullopt).value();
  auto inner = store->add_group("Inner", top.id).value();
  auto other = store->add_group("Other", std::nullopt).value();
  auto in_inner = store->add("a", DatabaseTarget{DatabaseTarget::Postgres{kReadUrl}},
                             Environment::Production, inner.id);
  ASSERT_TRUE(in_inner.has_value()) << in_inner.error().display();
  EXPECT_EQ(in_inner->group, inner);
  auto in_other = store->add("b", DatabaseTarget{DatabaseTarget::Postgres{kReadUrl}},
                             Environment::Production, other.id);
  const Database loose = add_postgres();

  auto names = [&](std::optional<std::string_view> group) {
    std::vector<std::string> out;
    const auto listed = store->list(group).value();
    out.reserve(listed.size());
    for (const auto& d : listed) out.push_back(d.name.as_str());
    return out;
  };
  EXPECT_EQ(names(std::nullopt), (std::vector<std::string>{"a", "b", "pg"}));
  EXPECT_EQ(names(top.id), std::vector<std::string>{"a"}) << "the group and those below it";
  EXPECT_EQ(names(inner.id), std::vector<std::string>{"a"});
  EXPECT_EQ(names(other.id), std::vector<std::string>{"b"});
  EXPECT_EQ(store->list("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b").error(),
            error::message("Group not found"));

  // A group moved out of the tree by hand is not among the groups.
  exec("PRAGMA foreign_keys = OFF; UPDATE databases SET group_id = 'gone' WHERE id = '" + loose.id +
       "'; PRAGMA foreign_keys = ON");
  EXPECT_EQ(store->list().error(), error::message("Saved database's group not found"));
}

// A check shows only while the URL saved is the one it was made for: a URL
// changed behind the catalogue's back (by a copy of it, say), a check
// recorded without a fingerprint, one of another database, or a key that is
// gone, show the user as not checked.
TEST_F(Databases, ACheckShowsOnlyWhileTheUrlIsTheOneChecked) {
  const Database db = add_postgres();
  const std::string key = keyring_items::fingerprint_key_value(store->keychain(), true)->value();
  const auto record = [&](const std::optional<std::string>& fingerprint) {
    exec(
        "UPDATE database_users SET privileges = '{\"read_only\":true}', "
        "checked_at = '2024-01-02T03:04:05.678Z', credential_fingerprint = " +
        (fingerprint ? "'" + *fingerprint + "'" : std::string("NULL")) + " WHERE role = 'read'");
  };
  const auto shown = [&] { return store->list().value().front().users.front().read_only; };
  const std::string checked = keyring_items::fingerprint(key, url_item(db.id), kReadUrl);

  record(checked);
  EXPECT_EQ(shown(), std::optional<bool>(true));
  ASSERT_TRUE(keyring->memory.store(url_item(db.id), kWriteUrl).has_value());
  EXPECT_EQ(shown(), std::nullopt) << "another URL";
  ASSERT_TRUE(keyring->memory.store(url_item(db.id), kReadUrl).has_value());
  EXPECT_EQ(shown(), std::optional<bool>(true)) << "the checked URL again";
  record(std::nullopt);
  EXPECT_EQ(shown(), std::nullopt) << "recorded before checks were bound";
  record(keyring_items::fingerprint(key, url_item("another"), kReadUrl));
  EXPECT_EQ(shown(), std::nullopt) << "another database's";
  record(checked);
  ASSERT_TRUE(keyring->memory.remove(keyring_items::fingerprint_key()).has_value());
  EXPECT_EQ(shown(), std::nullopt) << "the key gone";
  // Nothing of the URL without the key.
  EXPECT_EQ(checked.find("pw"), std::string::npos);
  EXPECT_NE(checked, keyring_items::fingerprint("other key", url_item(db.id), kReadUrl));
}

TEST_F(Databases, ListShowsUsersReadFirstWithTheirChecks) {
  EXPECT_TRUE(store->list().value().empty());
  const Database db = add_postgres();
  ASSERT_EQ(store->set_user(db.id, CredentialRole::Write, kWriteUrl), false);
  const std::string key = keyring_items::fingerprint_key_value(store->keychain(), true)->value();
  const auto bound = [&](CredentialRole role, const std::string& url) {
    return "'" + keyring_items::fingerprint(key, role.reference(db.id), url) + "'";
  };
  exec(
      "UPDATE database_users SET privileges = '{\"read_only\":true}', "
      "checked_at = '2024-01-02T03:04:05.678Z', credential_fingerprint = " +
      bound(CredentialRole::Read, kReadUrl) + " WHERE role = 'read'");
  exec(
      "UPDATE database_users SET privileges = '{\"read_only\":false}', "
      "credential_fingerprint = " +
      bound(CredentialRole::Write, kWriteUrl) + " WHERE role = 'write'");
  const Database lite = add_sqlite();

  auto all = store->list();
  ASSERT_TRUE(all.has_value()) << all.error().display();
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].id, db.id) << "oldest first";
  EXPECT_EQ((*all)[0].users, (std::vector<CredentialSummary>{
                                 {CredentialRole::Read, true, "2024-01-02T03:04:05.678Z"},
                                 {CredentialRole::Write, false, std::nullopt}}));
  EXPECT_EQ((*all)[1], lite);
  EXPECT_EQ((*all)[1].environment, Environment::Local);

  exec("UPDATE database_users SET privileges = '{\"read_only\":\"yes\"}' WHERE role = 'write'");
  EXPECT_EQ(store->list().error().message(), "Could not list database metadata");
  exec("UPDATE database_users SET privileges = NULL WHERE role = 'write'");
  exec(
      "PRAGMA ignore_check_constraints = ON; UPDATE database_users SET role = 'admin' WHERE "
      "role = 'write'; PRAGMA ignore_check_constraints = OFF");
  EXPECT_EQ(store->list().error(), error::message("Unsupported saved credential role"));
}

// The markers of all listed databases come from one search of the keyring,
// however many databases there are.
TEST_F(Databases, ListingReadsTheKeyringOnceHoweverManyDatabases) {
  auto counting = std::make_shared<keychain::CountingBackend>(keyring);
  auto counted = DatabaseStore::open(temp.path() / "data", Caller::Cli, counting);
  ASSERT_TRUE(counted.has_value()) << counted.error().display();
  using Calls = keychain::CountingBackend::Calls;
  EXPECT_TRUE(counted->list().value().empty());
  EXPECT_EQ(counting->calls, Calls{}) << "nothing listed, nothing read";

  const auto top = store->add_group("top", std::nullopt);
  ASSERT_TRUE(top.has_value());
  const auto inner = store->add_group("inner", top->id);
  ASSERT_TRUE(inner.has_value());
  const std::string file = sqlite_file("many.sqlite");
  std::size_t saved = 0;
  for (std::size_t size : {2, 10, 100}) {
    SCOPED_TRACE(size);
    for (; saved < size; ++saved) {
      const Environment environment = saved % 3 == 0 ? Environment::Local : Environment::Production;
      std::optional<std::string_view> group;
      if (saved % 2 == 1) group = saved % 4 == 1 ? top->id : inner->id;
      ASSERT_TRUE(store->add("db", DatabaseTarget{DatabaseTarget::Sqlite{file}}, environment, group)
                      .has_value());
    }
    for (std::optional<std::string_view> scope :
         {std::optional<std::string_view>(), std::optional<std::string_view>(top->id)}) {
      counting->calls = {};
      auto all = counted->list(scope);
      ASSERT_TRUE(all.has_value()) << all.error().display();
      EXPECT_EQ(counting->calls, Calls{.read_all = 1});
      if (scope) continue;
      ASSERT_EQ(all->size(), size);
      for (std::size_t i = 0; i < all->size(); ++i) {
        EXPECT_EQ((*all)[i].environment, i % 3 == 0 ? Environment::Local : Environment::Production)
            << i;
      }
    }
  }
}

TEST_F(Databases, ListingWithAnUnreadableKeyringShowsEveryDatabaseAsProduction) {
  const Database local = add_sqlite();
  keyring->fail(Operation::Read, test::kMarkers);
  auto all = store->list();
  ASSERT_TRUE(all.has_value()) << all.error().display();
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0].environment, Environment::Production);
  keyring->heal();
  EXPECT_EQ(store->list().value()[0].environment, Environment::Local);
  keyring->memory.disconnect();
  EXPECT_EQ(store->list().value()[0].environment, Environment::Production);
}

TEST_F(Databases, RemoveTakesEverythingAndAnswersTheName) {
  const Database db = add_postgres(kReadUrl, Environment::Local);
  ASSERT_TRUE(store->set_user(db.id, CredentialRole::Write, kWriteUrl).has_value());
  ASSERT_TRUE(store->save_query(db.id, "SELECT 1").has_value());
  std::vector<std::string> columns{"a"};
  ASSERT_TRUE(store->set_column_width(db.id, columns, 0, 80).has_value());
  const Database other = add_postgres();
  ASSERT_EQ(keyring->memory.size(), 4u);

  auto removed = store->remove(db.id);
  ASSERT_TRUE(removed.has_value()) << removed.error().display();
  EXPECT_EQ(removed->as_str(), "pg");
  EXPECT_EQ(keyring->memory.size(), 1u);
  EXPECT_TRUE(keyring_value(url_item(other.id)).has_value());
  EXPECT_EQ(number("SELECT count(*) FROM queries") + number("SELECT count(*) FROM column_widths"),
            0);
  EXPECT_EQ(metadata_rows(), 3);  // the other database's three rows
  EXPECT_EQ(store->remove(db.id).error(), error::message("Saved database not found"));
}

TEST_F(Databases, RemoveAlsoTakesItemsThatAnEarlierFailureLeft) {
  const Database db = add_sqlite();
  keyring->memory.put(url_item(db.id, CredentialRole::Write), "postgres://left/over");
  keyring->memory.put(url_item(db.id), "\xff not UTF-8");
  ASSERT_TRUE(store->remove(db.id).has_value());
  EXPECT_EQ(keyring->memory.size(), 0u);
}

TEST_F(Databases, RemoveFailures) {
  {
    SCOPED_TRACE("the delete fails: nothing is removed");
    const Database db = add_postgres(kReadUrl, Environment::Local);
    fail_metadata("DELETE", "databases");
    auto removed = store->remove(db.id);
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(removed.error().message(), "Could not remove the saved database");
    EXPECT_TRUE(removed.error().detail().has_value());
    EXPECT_EQ(keyring->memory.size(), 2u);
    EXPECT_EQ(metadata_rows(), 3);
    heal_metadata("DELETE", "databases");
    ASSERT_TRUE(store->remove(db.id).has_value());
  }
  {
    SCOPED_TRACE("an item cannot be removed: the metadata is gone, the account is named");
    const Database db = add_postgres(kReadUrl, Environment::Local);
    ASSERT_TRUE(store->set_user(db.id, CredentialRole::Write, kWriteUrl).has_value());
    keyring->memory.fail(Operation::Remove, url_item(db.id, CredentialRole::Write));
    auto removed = store->remove(db.id);
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(removed.error(),
              error::identifier("Removed the database but could not remove a keyring entry; "
                                "orphaned credential account",
                                db.id + ":write"));
    EXPECT_EQ(metadata_rows(), 0);
    EXPECT_FALSE(keyring_value(url_item(db.id)).has_value()) << "the read item went first";
    EXPECT_TRUE(keyring_value(url_item(db.id, CredentialRole::Write)).has_value());
    EXPECT_TRUE(keyring_value(marker_item(db.id)).has_value());
    keyring->heal();
  }
  {
    SCOPED_TRACE("the marker cannot be removed");
    const Database db = add_sqlite();
    keyring->memory.fail(Operation::Remove, marker_item(db.id));
    EXPECT_EQ(store->remove(db.id).error(), error::message("Could not remove from the keyring"));
    EXPECT_EQ(metadata_rows(), 0);
    keyring->heal();
  }
}

// Every step of adding that can fail, and what is left in both stores.
TEST_F(Databases, AddUndoesTheKeyringWhenALaterStepFails) {
  struct Case {
    const char* what;
    Environment environment;
    std::vector<std::pair<Operation, std::string_view>> keyring_failures;
    const char* failing_table;  // an insert made to fail, or null
    const char* message;
    bool names_account;
    std::size_t items_left;
  };
  const Case cases[] = {
      {"the URL cannot be saved",
       Environment::Local,
       {{Operation::Store, test::kUrls}},
       nullptr,
       "Could not save to the keyring",
       false,
       0},
      {"the marker cannot be saved",
       Environment::Local,
       {{Operation::Store, test::kMarkers}},
       nullptr,
       "Could not save to the keyring",
       false,
       0},
      {"the marker cannot be saved, nor the URL removed",
       Environment::Local,
       {{Operation::Store, test::kMarkers}, {Operation::Remove, test::kUrls}},
       nullptr,
       kAddOrphaned,
       true,
       1},
      {"the databases row",
       Environment::Local,
       {},
       "databases",
       "Could not save database metadata",
       false,
       0},
      {"the details row",
       Environment::Local,
       {},
       "connection_details",
       "Could not save database metadata",
       false,
       0},
      {"the user row",
       Environment::Local,
       {},
       "database_users",
       "Could not save database metadata",
       false,
       0},
      {"the metadata, and then the URL cannot be removed",
       Environment::Local,
       {{Operation::Remove, test::kUrls}},
       "database_users",
       kAddOrphaned,
       true,
       1},
      {"the metadata, and then the marker cannot be removed",
       Environment::Local,
       {{Operation::Remove, test::kMarkers}},
       "databases",
       "Could not remove from the keyring",
       false,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    keyring = std::make_shared<test::Keyring>();
    open(Caller::App);
    for (const auto& [operation, service] : c.keyring_failures) keyring->fail(operation, service);
    if (c.failing_table) fail_metadata("INSERT", c.failing_table);

    auto added = store->add("db", DatabaseTarget{DatabaseTarget::Postgres{kReadUrl}}, c.environment,
                            std::nullopt);
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error().message(), c.message);
    if (c.names_account) {
      // The id was made inside add; the orphaned URL item is named by it.
      ASSERT_TRUE(added.error().detail().has_value());
      EXPECT_EQ(keyring->memory.peek(url_item(added.error().detail()->as_str())), kReadUrl);
    }
    if (c.message == std::string_view("Could not save database metadata")) {
      EXPECT_EQ(added.error().detail(),
                EscapedText::from_escaped("SQLite code ConstraintViolation"))
          << "the SQLite mapping";
    }
    EXPECT_EQ(keyring->memory.size(), c.items_left);
    EXPECT_EQ(metadata_rows(), 0);
  }
}

// A new database has no marker to clear: a production one needs nothing of
// the keyring, so a SQLite one is saved even with no keyring to be reached.
TEST_F(Databases, AddingAProductionDatabaseClearsNoMarker) {
  auto counting = std::make_shared<keychain::CountingBackend>(keyring);
  auto counted = DatabaseStore::open(temp.path() / "data", Caller::Cli, counting);
  ASSERT_TRUE(counted.has_value()) << counted.error().display();
  const std::string file = sqlite_file("prod.sqlite");
  keyring->fail(Operation::Remove, test::kMarkers);
  keyring->memory.disconnect();
  auto added = counted->add("prod", DatabaseTarget{DatabaseTarget::Sqlite{file}},
                            Environment::Production, std::nullopt);
  ASSERT_TRUE(added.has_value()) << added.error().display();
  EXPECT_EQ(counting->calls, keychain::CountingBackend::Calls{});
  EXPECT_EQ(added->environment, Environment::Production);
  EXPECT_EQ(store->list().value().at(0).id, added->id);

  // What does need the keyring says that it could not be reached, and
  // leaves nothing behind.
  const Error unreachable =
      error::detail("Could not save to the keyring", "The keyring could not be reached");
  EXPECT_EQ(counted
                ->add("local", DatabaseTarget{DatabaseTarget::Sqlite{file}}, Environment::Local,
                      std::nullopt)
                .error(),
            unreachable);
  EXPECT_EQ(counted
                ->add("pg", DatabaseTarget{DatabaseTarget::Postgres{kReadUrl}},
                      Environment::Production, std::nullopt)
                .error(),
            unreachable);
  keyring->heal();
  EXPECT_EQ(keyring->memory.size(), 0u);
  EXPECT_EQ(metadata_rows(), 2);  // the production SQLite database's two rows
}

// Removing asks the keyring first: one that cannot be reached or is locked
// would keep the database's items, so nothing is removed, and only a
// database that can hold credentials is said to have orphaned one.
TEST_F(Databases, RemoveLeavesEverythingWhenTheKeyringCannotBeAsked) {
  struct Case {
    const char* what;
    bool postgres;
    std::function<void()> fault;
    Error error;
    bool removed;  // the metadata is gone after the failure
  };
  const Error cannot_remove = error::message("Could not remove from the keyring");
  const Error unreachable =
      error::detail("Could not remove from the keyring", "The keyring could not be reached");
  const Case cases[] = {
      {"SQLite, no keyring", false, [&] { keyring->memory.disconnect(); }, unreachable, false},
      {"PostgreSQL, no keyring", true, [&] { keyring->memory.disconnect(); }, unreachable, false},
      {"SQLite, locked", false, [&] { keyring->fail(Operation::Read, test::kMarkers); },
       cannot_remove, false},
      {"PostgreSQL, locked", true, [&] { keyring->fail(Operation::Read, test::kMarkers); },
       cannot_remove, false},
      {"SQLite, a URL item cannot be removed", false,
       [&] { keyring->fail(Operation::Remove, test::kUrls); }, cannot_remove, true},
      {"PostgreSQL, a URL item cannot be removed", true,
       [&] { keyring->fail(Operation::Remove, test::kUrls); },
       cannot_remove /* the orphan is named */, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    keyring->heal();
    const Database db = c.postgres ? add_postgres(kReadUrl, Environment::Local) : add_sqlite();
    const std::size_t items = keyring->memory.size();
    const std::int64_t rows = metadata_rows();
    c.fault();
    auto removed = store->remove(db.id);
    ASSERT_FALSE(removed.has_value());
    if (c.postgres && c.removed) {
      EXPECT_EQ(removed.error(),
                error::identifier("Removed the database but could not remove a keyring entry; "
                                  "orphaned credential account",
                                  db.id));
    } else {
      EXPECT_EQ(removed.error(), c.error);
    }
    keyring->heal();
    EXPECT_EQ(keyring->memory.size(), items);
    if (c.removed) {
      EXPECT_LT(metadata_rows(), rows);
      continue;
    }
    EXPECT_EQ(metadata_rows(), rows) << "the catalogue is as it was";
    ASSERT_TRUE(store->remove(db.id).has_value()) << "and the removal can be made later";
    EXPECT_EQ(keyring->memory.size(), 0u);
  }
}

// The users of a saved database and how each operation changes them.
TEST_F(Databases, UserStateChanges) {
  const Database db = add_postgres();
  const Database lite = add_sqlite();
  const std::string other_write = "postgresql://w2:x@db.example.com/app?sslmode=require";
  struct Step {
    const char* what;
    std::function<std::expected<bool, Error>()> run;
    std::optional<bool> answer;  // none: refused
    const char* refusal;
    std::vector<std::string> roles_after;
  };
  auto set = [&](const Database& d, CredentialRole role, const std::string& url) {
    return [&, role, url, id = d.id] { return store->set_user(id, role, url); };
  };
  auto remove_write = [&] {
    auto removed = store->remove_write_user(db.id);
    if (!removed) return std::expected<bool, Error>(std::unexpected(removed.error()));
    return std::expected<bool, Error>(false);
  };
  const Step steps[] = {
      {"SQLite, read",
       set(lite, CredentialRole::Read, kReadUrl),
       {},
       "Only PostgreSQL databases have users to configure",
       {"read"}},
      {"SQLite, write",
       set(lite, CredentialRole::Write, kWriteUrl),
       {},
       "Only PostgreSQL databases have users to configure",
       {"read"}},
      {"read: new read URL",
       set(db, CredentialRole::Read, "postgres://r2@db.example.com/app"),
       false,
       nullptr,
       {"read"}},
      {"read: remove write", remove_write, {}, kNoCredential, {"read"}},
      {"read: write elsewhere",
       set(db, CredentialRole::Write, "postgres://db.example.com/other"),
       {},
       "The write connection string must name the same host, port, and database as the read one",
       {"read"}},
      {"read: write", set(db, CredentialRole::Write, kWriteUrl), false, nullptr, {"read", "write"}},
      {"read, write: new write URL",
       set(db, CredentialRole::Write, other_write),
       false,
       nullptr,
       {"read", "write"}},
      {"read, write: remove write", remove_write, false, nullptr, {"read"}},
      {"read: write again",
       set(db, CredentialRole::Write, kWriteUrl),
       false,
       nullptr,
       {"read", "write"}},
      {"read, write: read elsewhere",
       set(db, CredentialRole::Read, "postgres://r2@db.example.com/app?dbname=other"),
       {},
       "The read connection string must name the same host, port, and database as the write "
       "one; remove the write user first",
       {"read", "write"}},
      {"read, write: new read URL",
       set(db, CredentialRole::Read, kReadUrl),
       true,
       nullptr,
       {"read"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    auto answer = step.run();
    if (step.answer) {
      ASSERT_TRUE(answer.has_value()) << answer.error().display();
      EXPECT_EQ(*answer, *step.answer);
    } else {
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error(), error::message(step.refusal));
    }
    EXPECT_EQ(roles(db.id), step.roles_after);
    EXPECT_EQ(keyring_value(url_item(db.id, CredentialRole::Write)).has_value(),
              step.roles_after.size() == 2);
    EXPECT_TRUE(roles(lite.id).empty());
  }
  EXPECT_EQ(keyring_value(url_item(db.id)), kReadUrl);

  // A read user lost by hand: the write user has nothing to be checked against.
  exec("DELETE FROM database_users");
  EXPECT_EQ(store->set_user(db.id, CredentialRole::Write, kWriteUrl).error(),
            error::message(kNoCredential));
  EXPECT_EQ(store->set_user("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b", CredentialRole::Read, kReadUrl)
                .error(),
            error::message("Saved database not found"));
  EXPECT_EQ(store->set_user(db.id, CredentialRole::Read, "postgres:///app").error().message(),
            "Expected a PostgreSQL URL with a host (postgres:// or postgresql://)");
}

TEST_F(Databases, ReplacingAUserResetsItsCheck) {
  const Database db = add_postgres();
  exec("UPDATE database_users SET privileges = '{\"read_only\":true}', checked_at = 'then'");
  ASSERT_TRUE(store->set_user(db.id, CredentialRole::Read, kReadUrl).has_value());
  EXPECT_EQ(number("SELECT count(*) FROM database_users WHERE privileges IS NULL AND "
                   "checked_at IS NULL"),
            1);
}

// A keyring that takes the value and then ends the process as kill -9
// would, before the catalogue hears of it.
class KilledAfterStoring final : public keychain::ForwardingBackend {
 public:
  using ForwardingBackend::ForwardingBackend;
  std::expected<void, keychain::Failure> store(const keychain::Item& item,
                                               std::string_view value) override {
    auto stored = ForwardingBackend::store(item, value);
    ::raise(SIGKILL);
    return stored;
  }
};

// The check stays in the row until the new user's row replaces it, but it
// is bound to the URL it was made for: beside another one it shows as not
// checked.
TEST_F(Databases, AUserSetKilledBetweenKeyringAndCatalogueLeavesNoCheckBesideTheNewUrl) {
  const Database db = add_postgres();
  const std::string key = keyring_items::fingerprint_key_value(store->keychain(), true)->value();
  exec(
      "UPDATE database_users SET privileges = '{\"read_only\":true}', checked_at = 'then', "
      "credential_fingerprint = '" +
      keyring_items::fingerprint(key, url_item(db.id), kReadUrl) + "'");
  ASSERT_EQ(store->list().value().front().users.front().read_only, std::optional<bool>(true));
  const std::filesystem::path data = temp.path() / "data";
  EXPECT_EXIT(
      {
        auto killed = std::make_shared<KilledAfterStoring>(keyring);
        auto other = DatabaseStore::open(data, Caller::Cli, killed);
        if (other) (void)other->set_user(db.id, CredentialRole::Read, "postgres://su@db/app");
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  // The child's keyring is its own copy: this one is given what it stored.
  ASSERT_TRUE(keyring->memory.store(url_item(db.id), "postgres://su@db/app").has_value());
  EXPECT_EQ(store->list().value().front().users.front().read_only, std::nullopt)
      << "the superuser's URL may be in the keyring: the reader's check must not show";
}

TEST_F(Databases, SetUserFailures) {
  const Database db = add_postgres();
  const keychain::Item read_item = url_item(db.id);
  const keychain::Item write_item = url_item(db.id, CredentialRole::Write);
  exec("UPDATE database_users SET privileges = '{\"read_only\":true}', checked_at = 'then'");

  {
    SCOPED_TRACE("the URL cannot be saved");
    keyring->memory.fail(Operation::Store, write_item);
    EXPECT_EQ(store->set_user(db.id, CredentialRole::Write, kWriteUrl).error(),
              error::message("Could not save to the keyring"));
    EXPECT_FALSE(keyring_value(write_item).has_value());
    EXPECT_EQ(roles(db.id), std::vector<std::string>{"read"});
    keyring->heal();
  }
  {
    SCOPED_TRACE("a new user's row cannot be saved: its item is removed again");
    fail_metadata("INSERT", "database_users");
    auto set = store->set_user(db.id, CredentialRole::Write, kWriteUrl);
    ASSERT_FALSE(set.has_value());
    EXPECT_EQ(set.error().message(), "Could not save the user");
    EXPECT_TRUE(set.error().detail().has_value());
    EXPECT_FALSE(keyring_value(write_item).has_value());
    EXPECT_EQ(roles(db.id), std::vector<std::string>{"read"});
    heal_metadata("INSERT", "database_users");
  }
  {
    SCOPED_TRACE("the removal fails too: the account is named");
    fail_metadata("INSERT", "database_users");
    keyring->memory.fail(Operation::Remove, write_item);
    EXPECT_EQ(store->set_user(db.id, CredentialRole::Write, kWriteUrl).error(),
              error::identifier(kUserOrphaned, db.id + ":write"));
    EXPECT_EQ(keyring_value(write_item), kWriteUrl);
    EXPECT_EQ(roles(db.id), std::vector<std::string>{"read"});
    heal_metadata("INSERT", "database_users");
    keyring->heal();
    keyring->memory.remove(write_item);
  }
  {
    SCOPED_TRACE("replacing a URL fails: the earlier URL is put back, the check kept");
    fail_metadata("INSERT", "database_users");
    auto set = store->set_user(db.id, CredentialRole::Read, "postgres://new@db.example.com/app");
    ASSERT_FALSE(set.has_value());
    EXPECT_EQ(set.error().message(), "Could not save the user");
    EXPECT_EQ(keyring_value(read_item), kReadUrl);
    EXPECT_EQ(text("SELECT checked_at FROM database_users WHERE role = 'read'"), "then");
    EXPECT_EQ(store->target(db.id).value(), Target{Target::Postgres{kReadUrl}});
    heal_metadata("INSERT", "database_users");
  }
  {
    SCOPED_TRACE("the write user's row goes but its item cannot be removed");
    ASSERT_TRUE(store->set_user(db.id, CredentialRole::Write, kWriteUrl).has_value());
    keyring->memory.fail(Operation::Remove, write_item);
    EXPECT_EQ(store->set_user(db.id, CredentialRole::Read, kReadUrl).error(),
              error::identifier("Replaced the read-only user but could not remove the write "
                                "user's keyring entry; orphaned credential account",
                                db.id + ":write"));
    EXPECT_EQ(roles(db.id), std::vector<std::string>{"read"});
    EXPECT_EQ(keyring_value(write_item), kWriteUrl);
    keyring->heal();
  }
  {
    SCOPED_TRACE("setting the read user fails while a write user exists: both stay");
    ASSERT_TRUE(store->set_user(db.id, CredentialRole::Write, kWriteUrl).has_value());
    fail_metadata("DELETE", "database_users");
    auto set = store->set_user(db.id, CredentialRole::Read, "postgres://new@db.example.com/app");
    ASSERT_FALSE(set.has_value());
    EXPECT_EQ(set.error().message(), "Could not save the user");
    EXPECT_EQ(roles(db.id), (std::vector<std::string>{"read", "write"}));
    EXPECT_EQ(keyring_value(read_item), kReadUrl);
    EXPECT_EQ(keyring_value(write_item), kWriteUrl);
    heal_metadata("DELETE", "database_users");
  }
}

TEST_F(Databases, RestoringAReplacedUrlThatFailsNamesTheAccount) {
  const Database db = add_postgres();
  const keychain::Item read_item = url_item(db.id);
  fail_metadata("INSERT", "database_users");
  // The first save (the new URL) is let through; the one putting the earlier
  // URL back is not.
  class FailSecondStore final : public keychain::ForwardingBackend {
   public:
    using ForwardingBackend::ForwardingBackend;
    std::expected<void, keychain::Failure> store(const keychain::Item& item,
                                                 std::string_view value) override {
      if (++stores_ == 2) return std::unexpected(keychain::Failure{});
      return ForwardingBackend::store(item, value);
    }

   private:
    int stores_ = 0;
  };
  auto reopened = DatabaseStore::open(temp.path() / "data", Caller::App,
                                      std::make_shared<FailSecondStore>(keyring));
  ASSERT_TRUE(reopened.has_value());
  ASSERT_EQ(sqlite3_exec(reopened->connection_for_testing(),
                         "CREATE TEMP TRIGGER f BEFORE INSERT ON main.database_users BEGIN "
                         "SELECT RAISE(ABORT, 'injected'); END",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(
      reopened->set_user(db.id, CredentialRole::Read, "postgres://new@db.example.com/app").error(),
      error::identifier(kUserOrphaned, db.id));
  EXPECT_EQ(keyring_value(read_item), "postgres://new@db.example.com/app");
}

TEST_F(Databases, RemoveWriteUserFailures) {
  const Database db = add_postgres();
  const keychain::Item write_item = url_item(db.id, CredentialRole::Write);
  ASSERT_TRUE(store->set_user(db.id, CredentialRole::Write, kWriteUrl).has_value());

  fail_metadata("DELETE", "database_users");
  auto removed = store->remove_write_user(db.id);
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error().message(), "Could not remove the user");
  EXPECT_EQ(roles(db.id), (std::vector<std::string>{"read", "write"}));
  EXPECT_EQ(keyring_value(write_item), kWriteUrl);
  heal_metadata("DELETE", "database_users");

  // No keyring to remove the URL from: the user stays, and the reason is said.
  keyring->memory.disconnect();
  EXPECT_EQ(store->remove_write_user(db.id).error(),
            error::detail("Could not remove from the keyring", "The keyring could not be reached"));
  keyring->heal();
  EXPECT_EQ(roles(db.id), (std::vector<std::string>{"read", "write"}));

  keyring->memory.fail(Operation::Remove, write_item);
  EXPECT_EQ(store->remove_write_user(db.id).error(),
            error::identifier(
                "Removed the user but could not remove its keyring entry; orphaned credential "
                "account",
                db.id + ":write"));
  EXPECT_EQ(roles(db.id), std::vector<std::string>{"read"});
  EXPECT_EQ(keyring_value(write_item), kWriteUrl);
}

TEST_F(Databases, SavedCredentialVerifiesTheRowBeforeUsingIt) {
  const Database db = add_postgres();
  EXPECT_EQ(store->saved_credential(db.id, CredentialRole::Read).value(), url_item(db.id));
  EXPECT_EQ(store->saved_credential(db.id, CredentialRole::Write).value(), std::nullopt);
  EXPECT_EQ(store->credential(db.id, CredentialRole::Write).error(), error::message(kNoCredential));

  const Database other = add_postgres("postgres://other@elsewhere/secret");
  exec("UPDATE database_users SET keychain_account = '" + other.id + "' WHERE database_id = '" +
       db.id + "'");
  EXPECT_EQ(store->saved_credential(db.id, CredentialRole::Read).error(),
            error::message("Invalid saved credential reference"));
  EXPECT_EQ(store->target(db.id).error(), error::message("Invalid saved credential reference"));
  exec("UPDATE database_users SET keychain_account = '" + db.id +
       "', keychain_service = 'other' WHERE database_id = '" + db.id + "'");
  EXPECT_EQ(store->credential(db.id, CredentialRole::Read).error(),
            error::message("Invalid saved credential reference"));
}

TEST_F(Databases, SetDatabaseGroupAndType) {
  const Database db = add_postgres();
  const Group group = store->add_group("G", std::nullopt).value();
  const std::string unknown = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

  EXPECT_EQ(store->set_database_group(unknown, group.id).error(),
            error::message("Saved database not found"));
  EXPECT_EQ(store->set_database_group(unknown, unknown).error(), error::message("Group not found"))
      << "the group is checked first";
  ASSERT_TRUE(store->set_database_group(db.id, group.id).has_value());
  ASSERT_TRUE(store->set_database_group(db.id, group.id).has_value()) << "already there";
  EXPECT_EQ(store->list().value()[0].group, group);
  ASSERT_TRUE(store->set_database_group(db.id, std::nullopt).has_value());
  EXPECT_EQ(store->list().value()[0].group, std::nullopt);

  EXPECT_EQ(store->database_type(db.id).value(), "postgres");
  EXPECT_EQ(store->database_type(unknown).error(), error::message("Saved database not found"));
}

}  // namespace
}  // namespace tarvex
