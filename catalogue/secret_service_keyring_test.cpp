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

// How many of the four operations fail with no Secret Service on the bus.
int failures_without_a_bus() {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tarvex-test-bus", 1);
  auto backend = secret_service();
  const Item item{"tarvex.contract-test", "unreachable"};
  int failures = 0;
  failures += backend->read(item).has_value() ? 0 : 1;
  failures += backend->store(item, "v").has_value() ? 0 : 1;
  failures += backend->remove(item).has_value() ? 0 : 1;
  failures += Keychain(backend).remove_if_present(item).has_value() ? 0 : 1;
  return failures;
}

// In a fresh process, so that no connection made by another test is reused.
TEST(SecretServiceUnreachable, EveryOperationIsAFailureNeverMissing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(failures_without_a_bus()), ::testing::ExitedWithCode(4), "");
}

}  // namespace
}  // namespace tarvex::keychain
