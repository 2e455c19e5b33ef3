// Keyring access: the items that hold connection URLs and environment
// markers (keychain::Item), the interface a keyring implements
// (keychain::Backend) and the handle the catalogue reads and writes items
// through (Keychain), which turns backend outcomes into the fixed messages.
// A Keychain holds no state of its own; it is as thread-safe as its backend.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/error.h"

namespace tarvex {
namespace keychain {

// One item, named by its service and account.
struct Item {
  std::string service;
  std::string account;

  friend auto operator<=>(const Item&, const Item&) = default;
};

// The keyring could not do what was asked (locked, unreachable, refused).
// Kept apart from "no such item", which is an answer, not a failure.
struct Failure {
  enum class Kind : std::uint8_t {
    Refused,      // reached, but it would not (denied, an error of its own)
    Unreachable,  // no keyring on the session bus
    Locked,       // the items are there but locked, and unlocking them did not work
    NoAnswer,     // a keyring is on the bus but did not answer in time
    // A change went out but was not answered in time: a keyring that answers
    // late may still make it.
    Unconfirmed,
  };
  Kind kind = Kind::Refused;
};

// Raw values by account.
using Values = std::map<std::string, std::string, std::less<>>;

// A keyring. Implementations block on the caller's thread.
class Backend {
 public:
  virtual ~Backend() = default;

  // Creates the item or replaces the value of an existing one.
  virtual std::expected<void, Failure> store(const Item& item, std::string_view value) = 0;
  // The value's bytes as stored (unchecked), or nothing when there is no such
  // item.
  virtual std::expected<std::optional<std::string>, Failure> read(const Item& item) = 0;
  // True when the item was removed, false when there was none.
  virtual std::expected<bool, Failure> remove(const Item& item) = 0;
  // Every item of the service at once, its account mapped to its value's
  // bytes as stored: one search however many there are. An item that stays
  // locked is left out, as it could not be read on its own either, unless
  // every item found stayed locked: that is a failure (Locked), as is a
  // keyring that cannot be searched; never "none".
  virtual std::expected<Values, Failure> read_all(std::string_view service) = 0;
};

// The freedesktop Secret Service (through libsecret): the default
// collection, one fixed schema with the attributes "service" and "account".
std::shared_ptr<Backend> secret_service();

}  // namespace keychain

// The catalogue's handle on the keyring. Values are texts: what is read back
// is checked to be UTF-8.
class Keychain {
 public:
  explicit Keychain(std::shared_ptr<keychain::Backend> backend) : backend_(std::move(backend)) {}

  // The stored text; a missing item is a failure too.
  std::expected<std::string, Error> load(const keychain::Item& item) const;
  // The stored text, or none when there is no such item; only a keyring that
  // could not say is a failure.
  std::expected<std::optional<std::string>, Error> find(const keychain::Item& item) const;
  // The texts of every item of the service by account, read in one go; a
  // value that is not UTF-8 is left out.
  std::expected<keychain::Values, Error> load_all(std::string_view service) const;
  // Creates the item or replaces its value.
  std::expected<void, Error> save(const keychain::Item& item, std::string_view value) const;
  // Fails when the item does not exist.
  std::expected<void, Error> remove(const keychain::Item& item) const;
  // Nothing when the keyring can say whether the item is there, as removing
  // it needs; else the failure removing it would give. Reads the item's
  // value but does not check it.
  std::expected<void, Error> can_remove(const keychain::Item& item) const;
  // Succeeds when the item was removed or was not there; a keyring that
  // cannot be reached or is locked is a failure, so success always means the
  // item is gone. The value is never read, so one that is not UTF-8 goes too.
  std::expected<void, Error> remove_if_present(const keychain::Item& item) const;

 private:
  std::shared_ptr<keychain::Backend> backend_;
};

}  // namespace tarvex
