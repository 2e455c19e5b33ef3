// The Secret Service backend against the test keyring (gnome-keyring in the
// test services' private D-Bus session), while another connection removes
// items, and without any Secret Service.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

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

using test::BackendContract;
INSTANTIATE_TEST_SUITE_P(SecretService, BackendContract,
                         ::testing::Values(test::BackendFactory{"SecretService", real_keyring}),
                         test::backend_name);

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

// Another command removing and adding items of the service between a read's
// search and its requests for values and attributes: what is there is read,
// what went is left out, and the read never fails for it.
TEST(SecretServiceRaces, ReadingEveryItemWhileOthersComeAndGo) {
  auto reader = real_keyring();
  if (reader == nullptr) GTEST_SKIP() << "no keyring";
  const std::string service = "tarvex.race-test." + std::to_string(::getpid());
  constexpr int kSteady = 20;
  for (int i = 0; i < kSteady; ++i) {
    ASSERT_TRUE(reader->store(Item{service, "steady-" + std::to_string(i)}, "local").has_value());
  }
  std::atomic<bool> done{false};
  std::thread churn([&] {
    auto writer = secret_service();
    for (int round = 0; !done.load(); ++round) {
      const Item item{service, "churn-" + std::to_string(round % 8)};
      (void)writer->store(item, "local");
      (void)writer->remove(item);
    }
  });
  int failed = 0;
  for (int read = 0; read < 40; ++read) {
    auto all = reader->read_all(service);
    if (!all) {
      ++failed;
      continue;
    }
    int seen = 0;
    for (const auto& [account, value] : *all) {
      if (account.starts_with("steady-")) {
        ++seen;
        EXPECT_EQ(value, "local");
      }
    }
    EXPECT_EQ(seen, kSteady);
  }
  done = true;
  churn.join();
  EXPECT_EQ(failed, 0) << "reads that failed because an item went meanwhile";
  for (int i = 0; i < 8; ++i) (void)reader->remove(Item{service, "churn-" + std::to_string(i)});
  for (int i = 0; i < kSteady; ++i) {
    (void)reader->remove(Item{service, "steady-" + std::to_string(i)});
  }
}

// In a fresh process, so that no connection made by another test is reused.
TEST(SecretServiceUnreachable, EveryOperationIsAFailureNeverMissing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(failures_without_a_bus()), ::testing::ExitedWithCode(5), "");
}

}  // namespace
}  // namespace tarvex::keychain
