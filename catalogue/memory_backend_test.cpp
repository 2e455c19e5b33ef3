// The in-memory keyring: the backend contract, failure injection through the
// Keychain and the environment markers, the credential items, and the
// environment and caller rules.
#include <gtest/gtest.h>

#include "catalogue/access_rules.h"
#include "catalogue/credentials.h"
#include "catalogue/permissions.h"
#include "catalogue/store.h"
#include "testing/keychain_contract.h"
#include "testing/memory_keychain.h"
#include "testing/temp_dir.h"

namespace tarvex {
namespace test {

// Runs the shared BackendContract suite against the in-memory backend; the lambda builds a fresh
// MemoryBackend for each test, so no stored item or injected failure reaches the next one, and
// backend_name turns the "Memory" label into the instance name.
INSTANTIATE_TEST_SUITE_P(Memory, BackendContract,
                         ::testing::Values(BackendFactory{
                             "Memory", [] { return std::make_shared<MemoryBackend>(); }}),
                         backend_name);

}  // namespace test
namespace {

using keychain::Item;
using test::MemoryBackend;
using Operation = MemoryBackend::Operation;

// ------------------------------------------------------- failure injection

class FailingKeyring : public ::testing::Test {
 protected:
  // The fixture holds the same backend the Keychain wraps, so a test can inject failures (fail,
  // fail_all, disconnect) and inspect values (peek, size) directly, past the Keychain and past any
  // failure it has injected.
  std::shared_ptr<MemoryBackend> backend_ = std::make_shared<MemoryBackend>();
  Keychain keychain_{backend_};
  // Two accounts in one service: a failure aimed at item_ must leave other_ readable, which shows
  // that failures are injected per item and not per service.
  const Item item_{"tarvex.database-urls", "db-1"};
  const Item other_{"tarvex.database-urls", "db-2"};
};

// Each case makes one operation fail on item_ and checks three things: the call returns that
// operation's sentence, the stored value is still "old", and other_ still loads.
TEST_F(FailingKeyring, EachFailingOperationGivesItsSentenceAndChangesNothing) {
  struct Case {
    Operation failing;
    const char* call;
    const char* message;
  };
  // Remove appears twice because remove_if_present must pass a keyring failure through and not
  // mistake it for an absent item.
  const Case cases[] = {
      {Operation::Read, "load", "Could not read from the keyring"},
      {Operation::Store, "save", "Could not save to the keyring"},
      {Operation::Remove, "remove", "Could not remove from the keyring"},
      // A keyring that cannot remove is a failure, never "was not there".
      {Operation::Remove, "remove_if_present", "Could not remove from the keyring"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    // The failure injected for item_ stays until heal, so without this call a Read failure from an
    // earlier case would also break the load of other_ or the store below.
    backend_->heal();
    backend_->put(item_, "old");
    backend_->put(other_, "other");
    backend_->fail(c.failing, item_);
    const std::string call = c.call;
    std::expected<void, Error> outcome;
    // The call is chosen by its name so the table stays plain data; load returns a value, so only
    // its error is carried into outcome.
    if (call == "load") {
      auto loaded = keychain_.load(item_);
      if (!loaded) outcome = std::unexpected(loaded.error());
    } else if (call == "save") {
      outcome = keychain_.save(item_, "new");
    } else if (call == "remove") {
      outcome = keychain_.remove(item_);
    } else {
      outcome = keychain_.remove_if_present(item_);
    }
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), error::hide(c.message));
    // peek reads the backend directly and ignores injected failures, so it sees the true value
    // even in the Read case.
    EXPECT_EQ(backend_->peek(item_), "old");
    // Another item is not affected.
    EXPECT_EQ(keychain_.load(other_).value_or("<error>"), "other");
  }
}

// A marker that cannot be read gives Production, not an error: the same "local" item is Local
// while reads work.
TEST_F(FailingKeyring, AnEnvironmentMarkerThatCannotBeReadIsProduction) {
  backend_->put(permissions::item("db-1"), "local");
  EXPECT_EQ(permissions::load(keychain_, "db-1"), Environment::Local);
  backend_->fail_all(Operation::Read);
  EXPECT_EQ(permissions::load(keychain_, "db-1"), Environment::Production);
}

// Saving Production fails with the removal sentence, so a production marker is set by removing the
// item; the item then stays "local", and the error reports that.
TEST_F(FailingKeyring, SavingOrRemovingAMarkerReportsTheKeyringsFailure) {
  backend_->put(permissions::item("db-1"), "local");
  backend_->fail_all(Operation::Remove);
  EXPECT_EQ(permissions::save(keychain_, "db-1", Environment::Production).error(),
            error::hide("Could not remove from the keyring"));
  EXPECT_EQ(permissions::remove(keychain_, "db-1").error(),
            error::hide("Could not remove from the keyring"));
  EXPECT_EQ(backend_->peek(permissions::item("db-1")), "local") << "still local, and said so";

  // heal clears the Remove failure first, so the save of db-2 below fails only because of the
  // Store failure.
  backend_->heal();
  backend_->fail_all(Operation::Store);
  EXPECT_EQ(permissions::save(keychain_, "db-2", Environment::Local).error(),
            error::hide("Could not save to the keyring"));
  EXPECT_EQ(backend_->peek(permissions::item("db-2")), std::nullopt);
}

// When one item fails, permissions::load_all leaves that item out (it reads as Production, like
// its own read would); when every read fails, keychain load_all fails as a whole, and the
// permissions layer falls back to Production for every database.
TEST_F(FailingKeyring, ReadingAllFailsAsAWholeOrLeavesOutWhatCannotBeRead) {
  backend_->put(permissions::item("db-1"), "local");
  backend_->put(permissions::item("db-2"), "local");
  backend_->fail(Operation::Read, permissions::item("db-1"));
  const permissions::Environments some = permissions::load_all(keychain_);
  EXPECT_EQ(some.of("db-1"), Environment::Production) << "as its own read would be";
  EXPECT_EQ(some.of("db-2"), Environment::Local);

  backend_->fail_all(Operation::Read);
  EXPECT_EQ(keychain_.load_all(permissions::kService).error(),
            error::hide("Could not read from the keyring"));
  EXPECT_EQ(permissions::load_all(keychain_).of("db-2"), Environment::Production);

  backend_->heal();
  // disconnect differs from fail_all: the error carries the detail "The keyring could not be
  // reached" on top of the operation's sentence.
  backend_->disconnect();
  EXPECT_EQ(keychain_.load_all(permissions::kService).error(),
            error::detail("Could not read from the keyring", "The keyring could not be reached"));
  EXPECT_EQ(permissions::load_all(keychain_).of("db-2"), Environment::Production);
}

// An unreachable keyring gives every operation its own sentence with the same detail, and the
// stored value is left as it was.
TEST_F(FailingKeyring, AKeyringThatCannotBeReachedIsSaidSoByEveryOperation) {
  backend_->put(item_, "old");
  backend_->disconnect();
  const auto unreachable = [](std::string_view message) {
    return error::detail(message, "The keyring could not be reached");
  };
  EXPECT_EQ(keychain_.load(item_).error(), unreachable("Could not read from the keyring"));
  EXPECT_EQ(keychain_.save(item_, "new").error(), unreachable("Could not save to the keyring"));
  EXPECT_EQ(keychain_.remove(item_).error(), unreachable("Could not remove from the keyring"));
  EXPECT_EQ(keychain_.remove_if_present(item_).error(),
            unreachable("Could not remove from the keyring"));
  EXPECT_EQ(backend_->peek(item_), "old");
}

// A value that is not text is told apart from a keyring in trouble by its
// kind: the marker is then production with nothing to explain.
TEST_F(FailingKeyring, AValueThatIsNotTextIsOfItsOwnKind) {
  // A trailing 0xff byte is not valid UTF-8, so load and find give the KeyringValueNotText kind,
  // while an injected read failure on the same item gives Kind::Other.
  backend_->put(item_, "local\xff");
  EXPECT_EQ(keychain_.load(item_).error().kind(), Error::Kind::KeyringValueNotText);
  EXPECT_EQ(keychain_.find(item_).error().kind(), Error::Kind::KeyringValueNotText);
  backend_->put(permissions::item("db"), "local\xff");
  const permissions::Marker marker = permissions::read(keychain_, "db");
  EXPECT_EQ(marker.environment, Environment::Production);
  // A marker that is not text is simply production: unreadable stays empty, so no keyring trouble
  // is reported for it.
  EXPECT_EQ(marker.unreadable, std::nullopt);
  backend_->fail(Operation::Read, item_);
  EXPECT_EQ(keychain_.load(item_).error().kind(), Error::Kind::Other);
}

TEST_F(FailingKeyring, RemovingIgnoresAnUnreadableValue) {
  // Reading would fail, removing does not need to read.
  backend_->put(item_, "\xff");
  // The value is not text and reads also fail, yet remove_if_present succeeds, and size 0 confirms
  // the item is gone.
  backend_->fail(Operation::Read, item_);
  EXPECT_TRUE(keychain_.remove_if_present(item_).has_value());
  EXPECT_EQ(backend_->size(), 0u);
}

// ------------------------------------------------------------ credentials

TEST(Credentials, RolesNameTheirItems) {
  // Both roles use the URL service, and Write adds ":write" to the account; environment markers
  // use a service of their own with the bare id.
  EXPECT_EQ(CredentialRole(CredentialRole::Read).reference("id-1"),
            (Item{"tarvex.database-urls", "id-1"}));
  EXPECT_EQ(CredentialRole(CredentialRole::Write).reference("id-1"),
            (Item{"tarvex.database-urls", "id-1:write"}));
  EXPECT_EQ(CredentialRole(CredentialRole::Read).as_str(), "read");
  EXPECT_EQ(CredentialRole(CredentialRole::Write).as_str(), "write");
  EXPECT_EQ(permissions::item("id-1"), (Item{"tarvex.environments", "id-1"}));
}

TEST(Credentials, ParsingIsExact) {
  struct Case {
    const char* text;
    std::optional<CredentialRole::Value> role;
  };
  // Parsing is case-sensitive and trims nothing, so "Read", "write " and the empty text all fail
  // with the same sentence.
  const Case cases[] = {{"read", CredentialRole::Read},
                        {"write", CredentialRole::Write},
                        {"Read", std::nullopt},
                        {"write ", std::nullopt},
                        {"", std::nullopt},
                        {"admin", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto role = CredentialRole::parse(c.text);
    if (c.role) {
      ASSERT_TRUE(role.has_value());
      EXPECT_EQ(*role, *c.role);
    } else {
      EXPECT_EQ(role.error(), error::hide("Unsupported saved credential role"));
    }
  }
}

// verify accepts only the exact item that the role and id produce; the other role's suffix,
// another id, another service and an account in other case are all refused with one sentence.
TEST(Credentials, VerifyRefusesEveryItemButTheRolesReference) {
  const CredentialRole read = CredentialRole::Read;
  const CredentialRole write = CredentialRole::Write;
  EXPECT_TRUE(credentials::verify(read.reference("id"), read, "id").has_value());
  EXPECT_TRUE(credentials::verify(write.reference("id"), write, "id").has_value());
  const Item wrong[] = {write.reference("id"),
                        read.reference("other"),
                        {"tarvex.environments", "id"},
                        {"tarvex.database-urls", "ID"}};
  for (const auto& item : wrong) {
    SCOPED_TRACE(item.service + " " + item.account);
    EXPECT_EQ(credentials::verify(item, read, "id").error(),
              error::hide("Invalid saved credential reference"));
  }
}

// ------------------------------------------------- environments and callers

TEST(Environments, ParseAndTextAreExact) {
  EXPECT_EQ(Environment::parse("local").value(), Environment::Local);
  EXPECT_EQ(Environment::parse("production").value(), Environment::Production);
  // The same exactness applies to environments: wrong case, trailing space, an abbreviation and
  // the empty text are all refused.
  for (const char* text : {"Local", "local ", "prod", ""}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Environment::parse(text).error(),
              error::hide("Environment must be local or production"));
  }
  EXPECT_EQ(Environment(Environment::Local).as_str(), "local");
  EXPECT_EQ(Environment(Environment::Production).as_str(), "production");
}

// One table: what the marker in the keyring holds, who asks, and what they
// may then do. The rules are read from the keyring through the caller's own
// Keychain, as the store does.
TEST(Environments, MarkersAndCallersDecideWhatMayBeDone) {
  constexpr const char* kRows = "This database's environment does not allow reading its rows";
  constexpr const char* kWrites =
      "This database's environment does not allow writing pending changes";
  struct Case {
    const char* marker;  // "<none>": no item; "<unreadable>": "local" behind a read failure
    Caller::Value caller;
    Environment::Value environment;
    Allowed statements;
    const char* read_rows;      // refusal of ReadRows, "" when allowed
    const char* write_changes;  // refusal of WriteChanges, "" when allowed
  };
  // App callers may run every statement in every case; Cli callers may do so only when the marker
  // is exactly "local". An absent, miscased, padded, non-text or unreadable marker gives
  // Production and counts only.
  const Case cases[] = {
      {"local", Caller::Cli, Environment::Local, Allowed::All, "", ""},
      {"local", Caller::App, Environment::Local, Allowed::All, "", ""},
      {"<none>", Caller::Cli, Environment::Production, Allowed::CountsOnly, kRows, kWrites},
      {"<none>", Caller::App, Environment::Production, Allowed::All, "", ""},
      {"production", Caller::Cli, Environment::Production, Allowed::CountsOnly, kRows, kWrites},
      {"production", Caller::App, Environment::Production, Allowed::All, "", ""},
      {"Local", Caller::Cli, Environment::Production, Allowed::CountsOnly, kRows, kWrites},
      {"local ", Caller::Cli, Environment::Production, Allowed::CountsOnly, kRows, kWrites},
      {"local\xff", Caller::Cli, Environment::Production, Allowed::CountsOnly, kRows, kWrites},
      {"<unreadable>", Caller::Cli, Environment::Production, Allowed::CountsOnly, kRows, kWrites},
      {"<unreadable>", Caller::App, Environment::Production, Allowed::All, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.marker) + (c.caller == Caller::Cli ? " cli" : " app"));
    // Each case builds its own backend, so a fail_all set for one case cannot change the next.
    auto backend = std::make_shared<MemoryBackend>();
    const Keychain keychain(backend);
    const std::string marker = c.marker;
    // A real "local" value is stored behind the read failure, so the Production result can only
    // come from the failure itself.
    if (marker == "<unreadable>") {
      backend->put(permissions::item("db"), "local");
      backend->fail_all(Operation::Read);
    } else if (marker != "<none>") {
      backend->put(permissions::item("db"), marker);
    }
    const Environment environment = permissions::load(keychain, "db");
    EXPECT_EQ(environment, c.environment);
    const Caller caller = c.caller;
    EXPECT_EQ(caller.statements(environment).value(), c.statements);
    // Reading the schema and counting rows are allowed in every row of the table.
    EXPECT_TRUE(caller.require(environment, Access::ReadSchema).has_value());
    EXPECT_TRUE(caller.require(environment, Access::CountRows).has_value());
    auto read_rows = caller.require(environment, Access::ReadRows);
    auto write_changes = caller.require(environment, Access::WriteChanges);
    // The empty text stands for allowed, and allows() must agree with require() on ReadRows.
    EXPECT_EQ(read_rows ? "" : read_rows.error().message(), c.read_rows);
    EXPECT_EQ(write_changes ? "" : write_changes.error().message(), c.write_changes);
    EXPECT_EQ(caller.allows(environment, Access::ReadRows), *c.read_rows == '\0');
    if (!read_rows) {
      // A caller's refusal carries no detail of its own; a detail is added only by
      // explain_refusal.
      EXPECT_FALSE(read_rows.error().detail().has_value());
    }
  }
}

// A refusal is explained by its kind, whatever its sentence says: one of
// another kind is left as it is even when it reads like an environment's.
TEST(Environments, ARefusalIsExplainedByItsKindNotItsWording) {
  // The lock's detail becomes the cause in the explanation, which is the why sentence below.
  const std::optional<Error> locked = error::detail("Could not read", "The keyring is locked");
  const std::string why =
      "The keyring is locked, so the database's environment could not be read and it is "
      "treated as production";
  struct Case {
    const char* name;
    Error refusal;
    std::optional<std::string> detail;
  };
  const Case cases[] = {
      {"the caller's refusal",
       Caller(Caller::Cli).require(Environment::Production, Access::ReadRows).error(), why},
      {"the counting rule's, in other words", error::environment_refusal("Only counts here"), why},
      {"another kind in the same words",
       error::message("This database's environment does not allow reading its rows"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The explained error keeps the refusal's message and kind and adds the detail only for
    // environment refusals; when no read error is given, the refusal comes back unchanged.
    const Error explained = permissions::explain_refusal(c.refusal, locked);
    EXPECT_EQ(explained.message(), c.refusal.message());
    EXPECT_EQ(explained.detail() ? std::optional(std::string(explained.detail()->as_str()))
                                 : std::nullopt,
              c.detail);
    EXPECT_EQ(explained.kind(), c.refusal.kind());
    EXPECT_EQ(permissions::explain_refusal(c.refusal, std::nullopt), c.refusal);
  }
}

TEST(Environments, NothingIsRememberedBetweenCalls) {
  test::TempDir temp;
  auto backend = std::make_shared<MemoryBackend>();
  // A store opened on a temporary directory with the same backend, so the test can change markers
  // behind its back.
  auto store = DatabaseStore::open(temp.path(), Caller::Cli, backend);
  ASSERT_TRUE(store.has_value()) << store.error().display();
  EXPECT_EQ(permissions::load(store->keychain(), "db"), Environment::Production);
  // The other program marks it local: the next call sees it.
  backend->put(permissions::item("db"), "local");
  // Each load reads the keyring again, so a marker written from outside the store takes effect on
  // the next call.
  EXPECT_EQ(permissions::load(store->keychain(), "db"), Environment::Local);
  // The Cli caller's allowance follows the marker as it is now: All while it is local, CountsOnly
  // once it says production.
  EXPECT_EQ(store->caller().statements(permissions::load(store->keychain(), "db")).value(),
            Allowed::All);
  backend->put(permissions::item("db"), "production");
  EXPECT_EQ(store->caller().statements(permissions::load(store->keychain(), "db")).value(),
            Allowed::CountsOnly);
}

}  // namespace
}  // namespace tarvex
