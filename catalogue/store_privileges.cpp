// DatabaseStore's privilege check: run as the read user, recorded in the
// read user's row while that user is still the one checked. Any caller may
// run it, whatever the environment.
#include "catalogue/keyring_items.h"
#include "catalogue/metadata_statements.h"
#include "catalogue/store.h"

namespace tarvex {

std::expected<UserPrivileges, Error> DatabaseStore::privileges(std::string_view id,
                                                               QueryTimeout timeout) {
  constexpr std::string_view kRecordFailed = privileges::kRecordFailed;
  auto type = database_type(id);
  if (!type) return std::unexpected(type.error());
  if (*type != "postgres") {
    return std::unexpected(
        error::hide("Privilege checks currently support PostgreSQL databases only"));
  }
  auto item = credential(id, CredentialRole::Read);
  if (!item) return std::unexpected(item.error());
  auto url = credentials::load(keychain(), *item);
  if (!url) return std::unexpected(url.error());
  auto found = privileges::postgres(databases::connection_text(*url), timeout, trust_);
  if (!found) return std::unexpected(found.error());

  auto json = privileges::to_json(*found);
  if (!json) return std::unexpected(json.error());

  // The verdict belongs to the URL just checked. Another command may have
  // saved a new read user meanwhile; saving one writes the keyring first and
  // then clears the mark in the metadata. Holding the write lock while the
  // keyring is read again orders the two: either the new URL is seen here and
  // nothing is recorded, or this write commits first and that clearing
  // follows it.
  auto transaction = metadata::Transaction::write(db());
  if (!transaction) return std::unexpected(error::sqlite(kRecordFailed, transaction.error()));
  auto saved = saved_credential(id, CredentialRole::Read);
  if (!saved) return std::unexpected(saved.error());
  if (!saved->has_value()) return std::move(*found);
  auto current = credentials::load(keychain(), **saved);
  if (!current) return std::unexpected(current.error());
  if (**saved != *item || *current != *url) return std::move(*found);

  // Bound to the URL it was made for: a copy or a restored backup whose URL
  // is another shows the user as not checked.
  auto key = keyring_items::fingerprint_key_value(keychain(), true);
  if (!key) return std::unexpected(error::detail(kRecordFailed, key.error().display()));
  if (!*key) return std::unexpected(error::hide(kRecordFailed));
  const std::string fingerprint = keyring_items::fingerprint(**key, **saved, *url);
  auto recorded = metadata::change(db(),
                                   "UPDATE database_users SET privileges = ?1, "
                                   "checked_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), "
                                   "credential_fingerprint = ?3 "
                                   "WHERE database_id = ?2 AND role = 'read'",
                                   {*json, id, fingerprint}, kRecordFailed);
  if (!recorded) return std::unexpected(recorded.error());
  if (auto committed = transaction->commit(); !committed) {
    return std::unexpected(error::sqlite(kRecordFailed, committed.error()));
  }
  return std::move(*found);
}

}  // namespace tarvex
