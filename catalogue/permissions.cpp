/*
 * Reads, writes and removes the keyring marker that makes a database local; there is one per
 * database id, kept under the marker service. Reading folds a missing, unrecognised or non-text
 * marker into production, and keeps a keyring failure only as the reason for that result. load_all
 * reads every marker once for many databases. explain_refusal adds that reason to an environment
 * refusal's detail. save stores local as a marker and production as no marker.
 */
#include "catalogue/permissions.h"

#include <string>

namespace tarvex::permissions {

keychain::Item item(std::string_view database_id) { return keyring_items::marker(database_id); }

Marker read(const Keychain& keychain, std::string_view database_id) {
  // find gives an error, no value (no marker), or the marker's text.
  auto value = keychain.find(item(database_id));
  if (!value) {
    // A value that is not text is a marker holding something else, not a
    // keyring in trouble.
    if (value.error().kind() == Error::Kind::KeyringValueNotText) {
      return Marker{Environment::Production, std::nullopt};
    }
    // Any other failure means the keyring could not say, so the result is production with the
    // failure kept as the reason.
    return Marker{Environment::Production, std::move(value.error())};
  }
  if (!*value) return Marker{Environment::Production, std::nullopt};
  auto environment = Environment::parse(**value);
  // Text that does not parse is production with no reason, the same as a marker holding something
  // else.
  if (!environment) return Marker{Environment::Production, std::nullopt};
  return Marker{*environment, std::nullopt};
}

Environment Environments::of(std::string_view database_id) const {
  // Ids missing from the set are production, including every id when the markers could not be
  // loaded.
  return local_.contains(database_id) ? Environment::Local : Environment::Production;
}

Environments load_all(const Keychain& keychain) {
  auto values = keychain.load_all(kService);
  // The error is kept so callers can explain why every database reads as production.
  if (!values) return Environments(std::move(values.error()));
  std::set<std::string, std::less<>> local;
  for (auto& [account, value] : *values) {
    auto environment = Environment::parse(value);
    // Only accounts whose value parses as local are kept; all others are production by their
    // absence.
    if (environment && *environment == Environment::Local) local.insert(account);
  }
  return Environments(std::move(local));
}

std::string unreadable_reason(const Error& unreadable) {
  // The keyring's own detail says what is wrong with it; a failure without
  // one is still the keyring's.
  return unreadable.detail() ? std::string(unreadable.detail()->as_str()) : "The keyring refused";
}

Error explain_refusal(Error refusal, const std::optional<Error>& unreadable) {
  // Left unchanged when there was no keyring failure, when a detail is already set (so it is never
  // overwritten), or when the error is another kind.
  if (!unreadable || refusal.detail() || refusal.kind() != Error::Kind::EnvironmentRefusal) {
    return refusal;
  }
  // error::detail builds a fresh Error, so the diagnosis and kind are carried over by hand. The
  // detail reads, for example, "The keyring is locked, so the database's environment could not be
  // read and it is treated as production".
  auto diagnosis = refusal.diagnosis();
  return error::detail(refusal.message(),
                       unreadable_reason(*unreadable) +
                           ", so the database's environment could not be read and it is "
                           "treated as production")
      .with_diagnosis(std::move(diagnosis))
      .with_kind(Error::Kind::EnvironmentRefusal);
}

std::expected<void, Error> save(const Keychain& keychain, std::string_view database_id,
                                Environment environment) {
  if (environment == Environment::Local) {
    return keychain.save(item(database_id), Environment(Environment::Local).as_str());
  }
  // Production is stored as the absence of a marker, which read also treats as production.
  return keychain.remove_if_present(item(database_id));
}

std::expected<void, Error> remove(const Keychain& keychain, std::string_view database_id) {
  return keychain.remove_if_present(item(database_id));
}

}  // namespace tarvex::permissions
