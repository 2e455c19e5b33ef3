// Access to the services that scripts/with-services.sh starts for a test run:
// a PostgreSQL server of the release TARVEX_TEST_PG_VERSION names (TLS
// verified against a test CA, SCRAM) and a private D-Bus session with an
// unlocked gnome-keyring. Every test run shares them, and ctest runs tests in
// parallel: give each item, table or role a name of its own. Thread-safe: the
// variables are read once.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tarvex::test {

// The PostgreSQL test server, as the TARVEX_TEST_PG_* variables describe it.
struct PostgresServer {
  std::string url;      // superuser URL with sslmode=verify-full and the CA
  std::string ca_file;  // the test CA's certificate (PEM)
  std::string host;     // 127.0.0.1
  int port = 0;
  std::string user;  // a superuser
  std::string password;
  std::string database;  // a database the tests may fill
};

// The server; null when any variable is missing or malformed.
const PostgresServer* postgres_server();

// The private bus with the test keyring; null unless with-services.sh
// started it. A desktop session's own bus never counts, so tests cannot
// touch a real user's keyring.
const std::string* keyring_bus();

// True when running under CI (CI=true), where a missing service is a failure.
bool under_ci();

// Why a test cannot run without the named service, and how to start it.
std::string missing_service_message(const char* service);

}  // namespace tarvex::test

// Skips the current test (or fails it under CI=true) unless the service is
// there. Use at the top of a TEST body or a fixture's SetUp.
#define TARVEX_MISSING_SERVICE_(service)                                \
  do {                                                                  \
    if (::tarvex::test::under_ci()) {                                   \
      GTEST_FAIL() << ::tarvex::test::missing_service_message(service); \
    }                                                                   \
    GTEST_SKIP() << ::tarvex::test::missing_service_message(service);   \
  } while (false)

// Declares `const PostgresServer& name`, or skips/fails when there is none.
#define TARVEX_REQUIRE_POSTGRES(name)                                           \
  if (::tarvex::test::postgres_server() == nullptr) {                           \
    TARVEX_MISSING_SERVICE_("PostgreSQL");                                      \
  }                                                                             \
  /* NOLINTNEXTLINE(bugprone-macro-parentheses): `name` is the name declared */ \
  const ::tarvex::test::PostgresServer& name = *::tarvex::test::postgres_server()

// Skips/fails unless the test keyring's session bus is there.
#define TARVEX_REQUIRE_KEYRING()                  \
  if (::tarvex::test::keyring_bus() == nullptr) { \
    TARVEX_MISSING_SERVICE_("keyring");           \
  }                                               \
  static_assert(true)

namespace tarvex::test {

// A D-Bus session and a gnome-keyring of their own (the default collection
// unlocked), for tests that lock or stop the keyring: the shared one must
// stay usable by every other test running at the same time. Lives in a
// folder of its own; both processes are stopped when the object goes.
// One thread at a time.
class PrivateKeyring {
 public:
  // Null when dbus-daemon or gnome-keyring-daemon is missing or did not
  // come up in time; `why` then says what happened.
  static std::unique_ptr<PrivateKeyring> start(std::string& why);
  ~PrivateKeyring();
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

  // The session bus address, for DBUS_SESSION_BUS_ADDRESS.
  const std::string& bus() const { return bus_; }
  // The keyring daemon's process, for SIGSTOP and SIGCONT.
  int daemon() const { return owner_pid_; }
  // Locks the default collection, as the desktop's "lock keyring" does.
  bool lock();

 private:
  PrivateKeyring() = default;
  std::string folder_;
  std::string bus_;
  std::string collection_;
  int bus_pid_ = -1;
  int keyring_pid_ = -1;  // as started
  int owner_pid_ = -1;    // as the bus names it
};

}  // namespace tarvex::test
