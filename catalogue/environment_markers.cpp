#include "catalogue/environment_markers.h"

#include <string>

namespace tarvex::permissions {

keychain::Item item(std::string_view database_id) {
  return keychain::Item{std::string(service), std::string(database_id)};
}

Environment load(const Keychain& keychain, std::string_view database_id) {
  auto value = keychain.load(item(database_id));
  if (!value) return Environment::Production;
  auto environment = Environment::parse(*value);
  if (!environment) return Environment::Production;
  return *environment;
}

std::expected<void, Error> save(const Keychain& keychain, std::string_view database_id,
                                Environment environment) {
  if (environment == Environment::Local) {
    return keychain.save(item(database_id), Environment(Environment::Local).as_str());
  }
  return keychain.remove_if_present(item(database_id));
}

std::expected<void, Error> remove(const Keychain& keychain, std::string_view database_id) {
  return keychain.remove_if_present(item(database_id));
}

}  // namespace tarvex::permissions
