// Environment markers in the keyring (named in keyring_items.h), holding
// "local". Only local databases have one; a database without a readable
// marker is production.
// Stateless; as thread-safe as the Keychain given.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "catalogue/access_rules.h"
#include "catalogue/keychain.h"
#include "catalogue/keyring_items.h"
#include "engine/error.h"

namespace tarvex::permissions {

inline constexpr std::string_view kService = keyring_items::kMarkerService;

keychain::Item item(std::string_view database_id);

// A database's environment as its marker gave it, and, when the keyring could
// not say whether there is one, the keyring's failure: the environment is
// then production by the rule, and the failure is why.
struct Marker {
  Environment environment;
  std::optional<Error> unreadable;
};

// Local only when the marker reads exactly "local"; every failure is
// production, so an unreadable keyring never makes a database local.
Marker read(const Keychain& keychain, std::string_view database_id);
inline Environment load(const Keychain& keychain, std::string_view database_id) {
  return read(keychain, database_id).environment;
}
// The environments of many databases from one read of every marker.
class Environments {
 public:
  Environments() = default;  // every database production
  explicit Environments(std::set<std::string, std::less<>> local) : local_(std::move(local)) {}
  // Every database production, because the markers could not be read.
  explicit Environments(Error unreadable) : unreadable_(std::move(unreadable)) {}
  // By the same rule as `load`.
  Environment of(std::string_view database_id) const;
  // The keyring's failure when the markers could not be read.
  const std::optional<Error>& unreadable() const { return unreadable_; }

 private:
  std::set<std::string, std::less<>> local_;
  std::optional<Error> unreadable_;
};
// Every failure makes every database production, as `read` does for one.
Environments load_all(const Keychain& keychain);

// What was wrong with the keyring when markers could not be read, as a
// sentence's start ("The keyring is locked", ...).
std::string unreadable_reason(const Error& unreadable);

// An environment refusal (Error::Kind::EnvironmentRefusal) without a detail,
// made because the marker could not be read, says so in its detail, naming
// the keyring's trouble; any other error is returned as it is.
Error explain_refusal(Error refusal, const std::optional<Error>& unreadable);

// Local writes the marker; production removes it.
std::expected<void, Error> save(const Keychain& keychain, std::string_view database_id,
                                Environment environment);
// Removes the marker if there is one.
std::expected<void, Error> remove(const Keychain& keychain, std::string_view database_id);

}  // namespace tarvex::permissions
