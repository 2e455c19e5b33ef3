/*
 * Opens a DatabaseStore: the two-argument open picks the Secret Service keyring and defers to the
 * three-argument one, which opens the metadata database and hands the connection, keyring and
 * caller to the private constructor.
 */
#include "catalogue/store.h"

#include <sqlite3.h>

#include "catalogue/storage.h"

namespace tarvex {

std::expected<DatabaseStore, Error> DatabaseStore::open(const std::filesystem::path& data_dir,
                                                        Caller caller) {
  return open(data_dir, caller, keychain::secret_service());
}

std::expected<DatabaseStore, Error> DatabaseStore::open(
    const std::filesystem::path& data_dir, Caller caller,
    std::shared_ptr<keychain::Backend> keyring) {
  auto connection = storage::open(data_dir);
  // A failed open passes its error on unchanged, and no store is built.
  if (!connection) return std::unexpected(connection.error());
  return DatabaseStore(connection->release(), Keychain(std::move(keyring)), caller);
}

void DatabaseStore::Close::operator()(sqlite3* db) const noexcept { sqlite::CloseConnection{}(db); }

}  // namespace tarvex
