// Test-only: what every keychain::Backend must do, as a value-parameterised
// GoogleTest suite. A test binary instantiates BackendContract (named
// without its namespace, which the macro pastes into identifiers; each
// instance named with backend_name) with a factory for its backend; a
// factory that answers null skips the suite's tests (the factory decides
// whether that is allowed).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/credentials.h"
#include "catalogue/keychain.h"
#include "catalogue/permissions.h"
#include "util/uuid.h"

namespace tarvex::test {

struct BackendFactory {
  std::string name;
  // Null when the backend cannot run here (after skipping or failing).
  std::function<std::shared_ptr<keychain::Backend>()> make;
};

// Names each instantiation after its backend.
inline std::string backend_name(const ::testing::TestParamInfo<BackendFactory>& param) {
  return param.param.name;
}

class BackendContract : public ::testing::TestWithParam<BackendFactory> {
 protected:
  void SetUp() override {
    backend_ = GetParam().make();
    if (backend_ == nullptr) GTEST_SKIP() << GetParam().name << " is not available here";
  }
  void TearDown() override {
    if (backend_ == nullptr) return;
    for (const keychain::Item& item : used_) backend_->remove(item);
  }
  // An item no other test or test run uses (runs share the real keyring).
  keychain::Item item(const std::string& service = "tarvex.contract-test") {
    keychain::Item made{service, uuid::generate().value()};
    used_.push_back(made);
    return made;
  }
  std::shared_ptr<keychain::Backend> backend_;
  std::vector<keychain::Item> used_;
};

using ReadOutcome = std::expected<std::optional<std::string>, keychain::Failure>;

inline std::string describe(const ReadOutcome& read) {
  if (!read) return "failure";
  if (!*read) return "missing";
  return "found \"" + **read + "\"";
}

TEST_P(BackendContract, AMissingItemIsMissingNotAFailure) {
  const keychain::Item missing = item();
  EXPECT_EQ(describe(backend_->read(missing)), "missing");
  auto removed = backend_->remove(missing);
  ASSERT_TRUE(removed.has_value());
  EXPECT_FALSE(*removed);
}

TEST_P(BackendContract, StoresReplacesReadsAndRemoves) {
  const keychain::Item one = item();
  const std::string url = "postgres://reader:p%40ss@db.example:5432/app?sslmode=require&x=\xc3\xa9";
  ASSERT_TRUE(backend_->store(one, url).has_value());
  EXPECT_EQ(describe(backend_->read(one)), describe(std::optional<std::string>(url)));
  ASSERT_TRUE(backend_->store(one, "second").has_value());
  EXPECT_EQ(describe(backend_->read(one)), "found \"second\"");

  auto removed = backend_->remove(one);
  ASSERT_TRUE(removed.has_value());
  EXPECT_TRUE(*removed);
  EXPECT_EQ(describe(backend_->read(one)), "missing") << "a replaced value leaves no copy";
  removed = backend_->remove(one);
  ASSERT_TRUE(removed.has_value());
  EXPECT_FALSE(*removed);
}

TEST_P(BackendContract, AnEmptyValueIsFound) {
  const keychain::Item empty = item();
  ASSERT_TRUE(backend_->store(empty, "").has_value());
  EXPECT_EQ(describe(backend_->read(empty)), "found \"\"");
}

TEST_P(BackendContract, ItemsDifferingInServiceOrAccountAreApart) {
  const keychain::Item a = item("tarvex.contract-test");
  const keychain::Item b{"tarvex.contract-other", a.account};
  used_.push_back(b);
  const keychain::Item c{a.service, a.account + ":write"};
  used_.push_back(c);
  ASSERT_TRUE(backend_->store(a, "a").has_value());
  ASSERT_TRUE(backend_->store(b, "b").has_value());
  EXPECT_EQ(describe(backend_->read(c)), "missing");
  ASSERT_TRUE(backend_->store(c, "c").has_value());
  ASSERT_TRUE(backend_->remove(b).has_value());
  EXPECT_EQ(describe(backend_->read(a)), "found \"a\"");
  EXPECT_EQ(describe(backend_->read(b)), "missing");
  EXPECT_EQ(describe(backend_->read(c)), "found \"c\"");
}

TEST_P(BackendContract, KeychainTurnsOutcomesIntoItsSentences) {
  const Keychain keychain(backend_);
  const keychain::Item one = item();
  EXPECT_EQ(keychain.load(one).error(), error::hide("Could not read from the keyring"));
  EXPECT_EQ(keychain.remove(one).error(), error::hide("Could not remove from the keyring"));
  EXPECT_TRUE(keychain.remove_if_present(one).has_value());

  ASSERT_TRUE(keychain.save(one, "value").has_value());
  EXPECT_EQ(keychain.load(one).value_or("<error>"), "value");
  EXPECT_TRUE(keychain.remove(one).has_value());
  EXPECT_EQ(describe(backend_->read(one)), "missing");

  ASSERT_TRUE(keychain.save(one, "value").has_value());
  EXPECT_TRUE(keychain.remove_if_present(one).has_value());
  EXPECT_EQ(describe(backend_->read(one)), "missing");
}

TEST_P(BackendContract, AValueThatIsNotUtf8IsRefusedOnReadButCanBeRemoved) {
  const Keychain keychain(backend_);
  const keychain::Item bad = item();
  const std::string bytes = "local\xff\xfe\x80";
  ASSERT_TRUE(backend_->store(bad, bytes).has_value());
  EXPECT_EQ(describe(backend_->read(bad)), describe(std::optional<std::string>(bytes)))
      << "the backend hands back the raw bytes";
  EXPECT_EQ(keychain.load(bad).error(), error::hide("Stored keyring value is not valid UTF-8"));
  EXPECT_TRUE(keychain.remove_if_present(bad).has_value());
  EXPECT_EQ(describe(backend_->read(bad)), "missing");
}

TEST_P(BackendContract, CredentialAndEnvironmentItemsLiveUnderTheirServices) {
  const Keychain keychain(backend_);
  const std::string id = uuid::generate().value();
  const keychain::Item read = CredentialRole(CredentialRole::Read).reference(id);
  const keychain::Item write = CredentialRole(CredentialRole::Write).reference(id);
  const keychain::Item marker = permissions::item(id);
  used_.insert(used_.end(), {read, write, marker});

  ASSERT_TRUE(credentials::save(keychain, read, "postgres://r@h/d").has_value());
  ASSERT_TRUE(credentials::save(keychain, write, "postgres://w@h/d").has_value());
  ASSERT_TRUE(permissions::save(keychain, id, Environment::Local).has_value());
  EXPECT_EQ(describe(backend_->read({"tarvex.database-urls", id})), "found \"postgres://r@h/d\"");
  EXPECT_EQ(describe(backend_->read({"tarvex.database-urls", id + ":write"})),
            "found \"postgres://w@h/d\"");
  EXPECT_EQ(describe(backend_->read({"tarvex.environments", id})), "found \"local\"");
  EXPECT_EQ(permissions::load(keychain, id), Environment::Local);

  ASSERT_TRUE(permissions::save(keychain, id, Environment::Production).has_value());
  EXPECT_EQ(describe(backend_->read(marker)), "missing");
  EXPECT_EQ(permissions::load(keychain, id), Environment::Production);
  EXPECT_TRUE(permissions::save(keychain, id, Environment::Production).has_value())
      << "production without a marker stays as it is";
}

TEST_P(BackendContract, ReadAllGivesEveryItemOfItsServiceAndNothingElse) {
  // A service of this test's own: runs share the real keyring.
  const std::string service = "tarvex.contract-test." + uuid::generate().value();
  EXPECT_EQ(backend_->read_all(service), keychain::Values{})
      << "no items is an answer, not a failure";

  const keychain::Item a = item(service);
  const keychain::Item b = item(service);
  const keychain::Item empty = item(service);
  const keychain::Item bad = item(service);
  const keychain::Item elsewhere{"tarvex.contract-other", a.account};
  const keychain::Item longer{service + "x", uuid::generate().value()};
  used_.insert(used_.end(), {elsewhere, longer});
  ASSERT_TRUE(backend_->store(a, "first").has_value());
  ASSERT_TRUE(backend_->store(a, "local").has_value());
  ASSERT_TRUE(backend_->store(b, "postgres://r@h/d").has_value());
  ASSERT_TRUE(backend_->store(empty, "").has_value());
  ASSERT_TRUE(backend_->store(bad, "local\xff").has_value());
  ASSERT_TRUE(backend_->store(elsewhere, "other").has_value());
  ASSERT_TRUE(backend_->store(longer, "longer").has_value());

  const keychain::Values all = {{a.account, "local"},
                                {b.account, "postgres://r@h/d"},
                                {empty.account, ""},
                                {bad.account, "local\xff"}};
  EXPECT_EQ(backend_->read_all(service), all) << "raw bytes, the replaced value gone";

  const Keychain keychain(backend_);
  keychain::Values texts = all;
  texts.erase(bad.account);
  EXPECT_EQ(keychain.load_all(service).value_or(keychain::Values{{"<error>", ""}}), texts)
      << "a value that is not UTF-8 is no text";

  ASSERT_TRUE(backend_->remove(b).has_value());
  texts.erase(b.account);
  EXPECT_EQ(keychain.load_all(service).value_or(keychain::Values{{"<error>", ""}}), texts);
}

// More items than a session bus lets one connection await answers for.
TEST_P(BackendContract, ReadAllReadsHundredsOfItems) {
  const std::string service = "tarvex.contract-test." + uuid::generate().value();
  keychain::Values stored;
  for (int i = 0; i < 200; ++i) {
    const keychain::Item one = item(service);
    ASSERT_TRUE(backend_->store(one, "value " + std::to_string(i)).has_value());
    stored.emplace(one.account, "value " + std::to_string(i));
  }
  EXPECT_EQ(backend_->read_all(service), stored);
}

TEST_P(BackendContract, EnvironmentsOfManyDatabasesComeFromOneReadOfTheMarkers) {
  const Keychain keychain(backend_);
  const std::string local = uuid::generate().value();
  const std::string capital = uuid::generate().value();
  const std::string production = uuid::generate().value();
  const std::string none = uuid::generate().value();
  for (const std::string& id : {local, capital, production}) used_.push_back(permissions::item(id));
  ASSERT_TRUE(permissions::save(keychain, local, Environment::Local).has_value());
  ASSERT_TRUE(backend_->store(permissions::item(capital), "Local").has_value());
  ASSERT_TRUE(backend_->store(permissions::item(production), "production").has_value());

  const permissions::Environments all = permissions::load_all(keychain);
  for (const std::string& id : {local, capital, production, none}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(all.of(id), permissions::load(keychain, id)) << "the same rule as one read";
  }
  EXPECT_EQ(all.of(local), Environment::Local);
}

}  // namespace tarvex::test
