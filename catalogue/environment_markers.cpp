/*
 * Keeps a keyring marker per database under one fixed service, holding a value only for local
 * databases. load reads one marker; load_all reads all markers once and keeps the ids marked Local
 * for Environments::of; save writes or removes a marker. Any read failure or unparsed value yields
 * Production.
 */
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

Environment Environments::of(std::string_view database_id) const {
  return local_.contains(database_id) ? Environment::Local : Environment::Production;
}

Environments load_all(const Keychain& keychain) {
  auto values = keychain.load_all(service);
  if (!values) return Environments();
  std::set<std::string, std::less<>> local;
  for (auto& [account, value] : *values) {
    auto environment = Environment::parse(value);
    // A value that parses to anything but Local counts as no marker.
    if (environment && *environment == Environment::Local) local.insert(account);
  }
  return Environments(std::move(local));
}

std::expected<void, Error> save(const Keychain& keychain, std::string_view database_id,
                                Environment environment) {
  if (environment == Environment::Local) {
    return keychain.save(item(database_id), Environment(Environment::Local).as_str());
  }
  // Production is the absence of a marker, so saving it removes the item.
  return keychain.remove_if_present(item(database_id));
}

std::expected<void, Error> remove(const Keychain& keychain, std::string_view database_id) {
  return keychain.remove_if_present(item(database_id));
}

}  // namespace tarvex::permissions
