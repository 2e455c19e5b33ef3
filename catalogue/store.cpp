#include "catalogue/store.h"

#include <sqlite3.h>

#include <string>
#include <system_error>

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
  if (!connection) return std::unexpected(connection.error());
  // FNV-1a of the folder's absolute path: stable across builds and runs.
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(data_dir, ec);
  if (ec) folder = data_dir;
  const std::string text = folder.lexically_normal().native();
  std::uint32_t hash = 2166136261U;
  for (const char c : text) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
  }
  const IdMark mark = {static_cast<std::uint8_t>(hash >> 24), static_cast<std::uint8_t>(hash >> 16),
                       static_cast<std::uint8_t>(hash >> 8), static_cast<std::uint8_t>(hash)};
  return DatabaseStore(connection->release(), Keychain(std::move(keyring)), caller, mark);
}

void DatabaseStore::Close::operator()(sqlite3* db) const noexcept { sqlite::CloseConnection{}(db); }

}  // namespace tarvex
