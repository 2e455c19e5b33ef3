// Runs the built `tarvex` against the test server with a keyring of the
// test's own, whose fingerprint key the tests damage, remove or lock behind
// the program's back: a privilege check still shows and records what it
// found, and a check that found writes keeps its warning when it can no
// longer be told to be the saved URL's.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "catalogue/keyring_items.h"
#include "testing/program.h"
#include "testing/services.h"
#include "testing/spawn_args.h"
#include "testing/tarvex_program.h"
#include "testing/temp_dir.h"

namespace tarvex::cli {
namespace {

using test::Outcome;

class PrivilegeMarks : public ::testing::Test {
 protected:
  // One keyring for every test: this process's own connection to it, made
  // on its first use, lasts as long as the process.
  static void SetUpTestSuite() {
    if (test::keyring_bus() == nullptr) return;
    std::string why;
    keyring = test::PrivateKeyring::start(why).release();
    if (keyring == nullptr) std::cerr << why << "\n";
    if (keyring != nullptr) ::setenv("DBUS_SESSION_BUS_ADDRESS", keyring->bus().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete keyring;
    keyring = nullptr;
  }
  void SetUp() override {
    TARVEX_REQUIRE_KEYRING();
    TARVEX_REQUIRE_POSTGRES(server);
    server_ = &server;
    ASSERT_NE(keyring, nullptr);
  }

  Outcome tarvex(const std::vector<std::string>& words, const std::string& input = "") {
    return test::run(test::Launch(test::program_arguments(TARVEX_PROGRAM, words))
                         .environment(test::program_environment(temp.path(), keyring->bus()))
                         .text(input));
  }

  // A database whose read user is the server's superuser, checked: its id.
  std::string checked_superuser() {
    const Outcome added = tarvex({"database", "add", "Db", "--url", "-"}, server_->url);
    EXPECT_EQ(added.status, 0) << added.err;
    const std::string id = test::added_id(added);
    const Outcome checked = tarvex({"user", "privileges", id});
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_NE(checked.out.find("superuser"), std::string::npos) << checked.out;
    return id;
  }

  std::string users_shown() {
    const Outcome list = tarvex({"database", "list"});
    EXPECT_EQ(list.status, 0) << list.err;
    return list.out;
  }

  const test::PostgresServer* server_ = nullptr;
  test::TempDir temp;
  static test::PrivateKeyring* keyring;
};

test::PrivateKeyring* PrivilegeMarks::keyring = nullptr;

// A key item holding bytes that are not text is no key: it is made anew,
// and the check shows and records what it found.
TEST_F(PrivilegeMarks, AKeyThatIsNotTextIsReplaced) {
  const auto backend = keychain::secret_service();
  ASSERT_TRUE(backend->store(keyring_items::fingerprint_key(), "\xff\xfe not text").has_value());
  (void)checked_superuser();
  EXPECT_NE(users_shown().find("read-only (CAN WRITE)"), std::string::npos) << users_shown();
  auto key = Keychain(backend).load(keyring_items::fingerprint_key());
  ASSERT_TRUE(key.has_value()) << key.error().display();
  EXPECT_EQ(key->size(), 64u) << *key;
}

// A check that found writes, whose fingerprint can no longer be told: the
// key removed, then the keyring locked. The warning stays.
TEST_F(PrivilegeMarks, AFoundWriteStaysWhenItCannotBeConfirmed) {
  (void)checked_superuser();
  ASSERT_NE(users_shown().find("read-only (CAN WRITE)"), std::string::npos);
  const auto backend = keychain::secret_service();
  ASSERT_TRUE(backend->remove(keyring_items::fingerprint_key()).has_value());
  EXPECT_NE(users_shown().find("read-only (CAN WRITE)"), std::string::npos)
      << "the key removed: " << users_shown();
  ASSERT_TRUE(keyring->lock());
  EXPECT_NE(users_shown().find("read-only (CAN WRITE)"), std::string::npos)
      << "the keyring locked: " << users_shown();
}

}  // namespace
}  // namespace tarvex::cli
