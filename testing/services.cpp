#include "testing/services.h"

#include <fmt/core.h>

#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace tarvex::test {
namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    return std::nullopt;
  }
  return std::string(value);
}

std::optional<PostgresServer> read_postgres() {
  auto url = variable("TARVEX_TEST_PG_URL");
  auto ca_file = variable("TARVEX_TEST_PG_CA");
  auto host = variable("TARVEX_TEST_PG_HOST");
  auto port_text = variable("TARVEX_TEST_PG_PORT");
  auto user = variable("TARVEX_TEST_PG_USER");
  auto password = variable("TARVEX_TEST_PG_PASSWORD");
  auto database = variable("TARVEX_TEST_PG_DATABASE");
  if (!url || !ca_file || !host || !port_text || !user || !password || !database) {
    return std::nullopt;
  }
  int port = 0;
  const std::string_view digits = *port_text;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (ec != std::errc{} || end != digits.data() + digits.size() || port < 1 || port > 65535) {
    return std::nullopt;
  }
  return PostgresServer{*std::move(url),  *std::move(ca_file),  *std::move(host),    port,
                        *std::move(user), *std::move(password), *std::move(database)};
}

std::optional<std::string> read_keyring_bus() {
  auto marked = variable("TARVEX_TEST_KEYRING_BUS");
  if (!marked || variable("DBUS_SESSION_BUS_ADDRESS") != marked) {
    return std::nullopt;
  }
  return marked;
}

}  // namespace

const PostgresServer* postgres_server() {
  static const std::optional<PostgresServer> server = read_postgres();
  return server ? &*server : nullptr;
}

const std::string* keyring_bus() {
  static const std::optional<std::string> bus = read_keyring_bus();
  return bus ? &*bus : nullptr;
}

bool under_ci() { return variable("CI") == "true"; }

std::string missing_service_message(const char* service) {
  return fmt::format(
      "the {} test service is not running: run the tests under scripts/with-services.sh{}", service,
      under_ci() ? " (CI=true: a missing service fails the run)" : "");
}

}  // namespace tarvex::test
