/*
 * Parses environment names and decides whether a caller may take an access on a database.
 * Caller::allows lets the app through always and the command-line tool only where
 * Environment::allows does; require and statements build their answers and refusal errors on it.
 */
#include "catalogue/access_rules.h"

#include <cstddef>
#include <iterator>

namespace tarvex {

std::expected<Environment, Error> Environment::parse(std::string_view text) {
  if (text == "local") return Environment::Local;
  if (text == "production") return Environment::Production;
  return std::unexpected(error::hide("Environment must be local or production"));
}

std::string_view Environment::as_str() const { return value_ == Local ? "local" : "production"; }

bool Environment::allows(Access access) const {
  // Relies on Access's declared order: production allows ReadSchema and CountRows and refuses
  // ReadRows and WriteChanges.
  return value_ == Local || access <= Access::CountRows;
}

bool Caller::allows(Environment environment, Access access) const {
  return value_ == App || environment.allows(access);
}

std::expected<void, Error> Caller::require(Environment environment, Access access) const {
  if (allows(environment, access)) return {};
  // By the access's value.
  constexpr std::string_view kRefusals[] = {
      "This database's environment does not allow reading its schema",
      "This database's environment does not allow counting its rows",
      "This database's environment does not allow reading its rows",
      "This database's environment does not allow writing pending changes",
  };
  // Keeps one refusal text per Access value, so an Access added after WriteChanges without a text
  // fails to compile.
  static_assert(std::size(kRefusals) == static_cast<std::size_t>(Access::WriteChanges) + 1);
  // E.g. the command-line tool asking ReadRows on production picks entry 2, the refusal about
  // reading rows.
  return std::unexpected(error::environment_refusal(kRefusals[static_cast<std::size_t>(access)]));
}

std::expected<Allowed, Error> Caller::statements(Environment environment) const {
  constexpr std::string_view kRefusal = "This database's environment does not allow querying it";
  // Reading rows is checked before counting, so local gives All while production for the
  // command-line tool gives CountsOnly.
  if (allows(environment, Access::ReadRows)) return Allowed::All;
  if (allows(environment, Access::CountRows)) return Allowed::CountsOnly;
  return std::unexpected(error::environment_refusal(kRefusal));
}

}  // namespace tarvex
