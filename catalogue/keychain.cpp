#include "catalogue/keychain.h"

#include "util/utf8.h"

namespace tarvex {
namespace {

constexpr std::string_view read_failed = "Could not read from the keyring";
constexpr std::string_view save_failed = "Could not save to the keyring";
constexpr std::string_view remove_failed = "Could not remove from the keyring";

}  // namespace

std::expected<std::string, Error> Keychain::load(const keychain::Item& item) const {
  auto value = backend_->read(item);
  if (!value || !*value) return std::unexpected(error::hide(read_failed));
  if (!utf8::valid(**value)) {
    return std::unexpected(error::hide("Stored keyring value is not valid UTF-8"));
  }
  return std::move(**value);
}

std::expected<void, Error> Keychain::save(const keychain::Item& item,
                                          std::string_view value) const {
  if (!backend_->store(item, value)) return std::unexpected(error::hide(save_failed));
  return {};
}

std::expected<void, Error> Keychain::remove(const keychain::Item& item) const {
  auto removed = backend_->remove(item);
  if (!removed || !*removed) return std::unexpected(error::hide(remove_failed));
  return {};
}

std::expected<void, Error> Keychain::remove_if_present(const keychain::Item& item) const {
  if (!backend_->remove(item)) return std::unexpected(error::hide(remove_failed));
  return {};
}

}  // namespace tarvex
