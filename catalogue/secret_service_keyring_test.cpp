// The Secret Service backend against the test keyring (gnome-keyring in the
// test services' private D-Bus session), and without any Secret Service.
#include <gtest/gtest.h>

#include <cstdlib>

#include "catalogue/keychain.h"
#include "testing/keychain_contract.h"
#include "testing/services.h"

namespace tarvex::keychain {
namespace {

std::shared_ptr<Backend> real_keyring() {
  if (test::keyring_bus() == nullptr) {
    if (test::under_ci()) ADD_FAILURE() << test::missing_service_message("keyring");
    return nullptr;
  }
  return secret_service();
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(SecretService, BackendContract,
                         ::testing::Values(BackendFactory{"SecretService", real_keyring}),
                         backend_name);

namespace {

template <typename T>
int unreachable(const std::expected<T, Failure>& outcome) {
  return !outcome && outcome.error().kind == Failure::Kind::Unreachable ? 1 : 0;
}

// How many of the operations fail as unreachable with no Secret Service on
// the bus, the Keychain saying so too.
int failures_without_a_bus() {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tarvex-test-bus", 1);
  auto backend = secret_service();
  const Item item{"tarvex.contract-test", "unreachable"};
  int failures = 0;
  failures += unreachable(backend->read(item));
  failures += unreachable(backend->store(item, "v"));
  failures += unreachable(backend->remove(item));
  failures += unreachable(backend->read_all(item.service));
  const auto removed = Keychain(backend).remove_if_present(item);
  if (!removed && removed.error() == error::detail("Could not remove from the keyring",
                                                   "The keyring could not be reached")) {
    ++failures;
  }
  return failures;
}

// In a fresh process, so that no connection made by another test is reused.
TEST(SecretServiceUnreachable, EveryOperationIsAFailureNeverMissing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(failures_without_a_bus()), ::testing::ExitedWithCode(5), "");
}

}  // namespace
}  // namespace tarvex::keychain
