#include "catalogue/credentials.h"

namespace tarvex {

std::expected<CredentialRole, Error> CredentialRole::parse(std::string_view text) {
  if (text == "read") return CredentialRole::Read;
  if (text == "write") return CredentialRole::Write;
  return std::unexpected(error::hide("Unsupported saved credential role"));
}

std::string_view CredentialRole::as_str() const { return value_ == Read ? "read" : "write"; }

keychain::Item CredentialRole::reference(std::string_view database_id) const {
  std::string account(database_id);
  if (value_ == Write) account += ":write";
  return keychain::Item{std::string(credentials::service), std::move(account)};
}

namespace credentials {

std::expected<void, Error> verify(const keychain::Item& item, CredentialRole role,
                                  std::string_view database_id) {
  if (item != role.reference(database_id)) {
    return std::unexpected(error::hide("Invalid saved credential reference"));
  }
  return {};
}

}  // namespace credentials
}  // namespace tarvex
