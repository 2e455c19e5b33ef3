#include "catalogue/credentials.h"

#include "catalogue/databases.h"

namespace tarvex {

std::expected<CredentialRole, Error> CredentialRole::parse(std::string_view text) {
  if (text == "read") return CredentialRole::Read;
  if (text == "write") return CredentialRole::Write;
  return std::unexpected(error::hide("Unsupported saved credential role"));
}

std::string_view CredentialRole::as_str() const { return value_ == Read ? "read" : "write"; }

keychain::Item CredentialRole::reference(std::string_view database_id) const {
  return value_ == Write ? keyring_items::write_url(database_id)
                         : keyring_items::read_url(database_id);
}

namespace credentials {

std::expected<std::string, Error> load(const Keychain& keychain, const keychain::Item& item) {
  auto url = keychain.find(item);
  if (!url) return std::unexpected(std::move(url.error()));
  if (!*url) return std::unexpected(error::hide(databases::kTargetNotFound));
  return std::move(**url);
}

std::expected<void, Error> verify(const keychain::Item& item, CredentialRole role,
                                  std::string_view database_id) {
  if (item != role.reference(database_id)) {
    return std::unexpected(error::hide("Invalid saved credential reference"));
  }
  return {};
}

}  // namespace credentials
}  // namespace tarvex
