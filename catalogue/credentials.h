// The roles of saved database users and the keyring items that hold their
// connection URLs (named in keyring_items.h).
// Stateless; safe from any thread (the keyring operations are as safe as the
// Keychain they are given).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "catalogue/keychain.h"
#include "catalogue/keyring_items.h"
#include "engine/error.h"

namespace tarvex {

class CredentialRole {
 public:
  enum Value : std::uint8_t { Read, Write };

  constexpr CredentialRole(Value value) : value_(value) {}  // NOLINT: a role is its value
  constexpr operator Value() const { return value_; }       // NOLINT

  // Exactly "read" or "write".
  static std::expected<CredentialRole, Error> parse(std::string_view text);
  // "read" or "write".
  std::string_view as_str() const;
  // The item holding this role's connection URL for a database.
  keychain::Item reference(std::string_view database_id) const;

 private:
  Value value_;
};

namespace credentials {

inline constexpr std::string_view kService = keyring_items::kUrlService;

// The saved URL. One the keyring does not hold is the saved connection
// details missing, not a keyring that failed.
std::expected<std::string, Error> load(const Keychain& keychain, const keychain::Item& item);
inline std::expected<void, Error> save(const Keychain& keychain, const keychain::Item& item,
                                       std::string_view url) {
  return keychain.save(item, url);
}
inline std::expected<void, Error> remove(const Keychain& keychain, const keychain::Item& item) {
  return keychain.remove(item);
}
inline std::expected<void, Error> remove_if_present(const Keychain& keychain,
                                                    const keychain::Item& item) {
  return keychain.remove_if_present(item);
}

// Refuses an item other than the role's reference for the database, so a
// metadata row naming any other item is never read.
std::expected<void, Error> verify(const keychain::Item& item, CredentialRole role,
                                  std::string_view database_id);

}  // namespace credentials
}  // namespace tarvex
