#include "catalogue/access_rules.h"

namespace tarvex {

std::expected<Environment, Error> Environment::parse(std::string_view text) {
  if (text == "local") return Environment::Local;
  if (text == "production") return Environment::Production;
  return std::unexpected(error::hide("Environment must be local or production"));
}

std::string_view Environment::as_str() const { return value_ == Local ? "local" : "production"; }

bool Environment::allows(Access access) const {
  return value_ == Local || access <= Access::CountRows;
}

bool Caller::allows(Environment environment, Access access) const {
  return value_ == App || environment.allows(access);
}

std::expected<void, Error> Caller::require(Environment environment, Access access) const {
  if (allows(environment, access)) return {};
  switch (access) {
    case Access::ReadSchema:
      return std::unexpected(
          error::hide("This database's environment does not allow reading its schema"));
    case Access::CountRows:
      return std::unexpected(
          error::hide("This database's environment does not allow counting its rows"));
    case Access::ReadRows:
      return std::unexpected(
          error::hide("This database's environment does not allow reading its rows"));
    case Access::WriteChanges:
      break;
  }
  return std::unexpected(
      error::hide("This database's environment does not allow writing pending changes"));
}

std::expected<Allowed, Error> Caller::statements(Environment environment) const {
  if (allows(environment, Access::ReadRows)) return Allowed::All;
  if (allows(environment, Access::CountRows)) return Allowed::CountsOnly;
  return std::unexpected(error::hide("This database's environment does not allow querying it"));
}

}  // namespace tarvex
