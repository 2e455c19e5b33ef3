// An in-memory keyring for tests: items live in this object only, and any
// operation on any item can be told to fail, as a locked or unreachable
// keyring would. Nothing in a shipped program selects it.
// Thread-safe: every member takes the object's lock.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "catalogue/keychain.h"

namespace tarvex::test {

class MemoryBackend final : public keychain::Backend {
 public:
  enum class Operation { Store, Read, Remove };

  std::expected<void, keychain::Failure> store(const keychain::Item& item,
                                               std::string_view value) override;
  std::expected<std::optional<std::string>, keychain::Failure> read(
      const keychain::Item& item) override;
  std::expected<bool, keychain::Failure> remove(const keychain::Item& item) override;
  // Fails as a whole only when reading fails on every item; an item whose
  // reads fail is left out, as a locked one is.
  std::expected<keychain::Values, keychain::Failure> read_all(std::string_view service) override;

  // From now on `operation` on `item` fails (until heal).
  void fail(Operation operation, const keychain::Item& item);
  // From now on `operation` fails on every item (until heal).
  void fail_all(Operation operation);
  // From now on every operation fails as a keyring that is not on the bus
  // does (until heal).
  void disconnect();
  // Every operation succeeds again.
  void heal();

  // Puts raw bytes in place (which may be invalid UTF-8), bypassing failures.
  void put(const keychain::Item& item, std::string bytes);
  // The raw bytes held for an item, bypassing failures.
  std::optional<std::string> peek(const keychain::Item& item) const;
  std::size_t size() const;

 private:
  bool fails(Operation operation, const keychain::Item& item) const;

  mutable std::mutex mutex_;
  std::map<keychain::Item, std::string> items_;
  std::set<std::pair<Operation, keychain::Item>> failing_;
  std::set<Operation> failing_all_;
  bool disconnected_ = false;
};

}  // namespace tarvex::test
