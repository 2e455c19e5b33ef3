// Environment markers in the keyring: service "tarvex.environments", account
// the database id, value "local". Only local databases have one; a database
// without a readable marker is production.
// Stateless; as thread-safe as the Keychain given.
#pragma once

#include <expected>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "catalogue/access_rules.h"
#include "catalogue/keychain.h"
#include "engine/error.h"

namespace tarvex::permissions {

inline constexpr std::string_view service = "tarvex.environments";

keychain::Item item(std::string_view database_id);
// Local only when the marker reads exactly "local"; every failure is
// production, so an unreadable keyring never makes a database local.
Environment load(const Keychain& keychain, std::string_view database_id);
// The environments of many databases from one read of every marker.
class Environments {
 public:
  Environments() = default;  // every database production
  explicit Environments(std::set<std::string, std::less<>> local) : local_(std::move(local)) {}
  // By the same rule as `load`.
  Environment of(std::string_view database_id) const;

 private:
  std::set<std::string, std::less<>> local_;
};
// Every failure makes every database production, as `load` does for one.
Environments load_all(const Keychain& keychain);

// Local writes the marker; production removes it.
std::expected<void, Error> save(const Keychain& keychain, std::string_view database_id,
                                Environment environment);
// Removes the marker if there is one.
std::expected<void, Error> remove(const Keychain& keychain, std::string_view database_id);

}  // namespace tarvex::permissions
