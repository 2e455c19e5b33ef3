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

namespace tarvex::keychain {

class MemoryBackend final : public Backend {
 public:
  enum class Operation { Store, Read, Remove };

  std::expected<void, Failure> store(const Item& item, std::string_view value) override;
  std::expected<std::optional<std::string>, Failure> read(const Item& item) override;
  std::expected<bool, Failure> remove(const Item& item) override;
  // Fails as a whole only when reading fails on every item; an item whose
  // reads fail is left out, as a locked one is.
  std::expected<Values, Failure> read_all(std::string_view service) override;

  // From now on `operation` on `item` fails (until heal).
  void fail(Operation operation, const Item& item);
  // From now on `operation` fails on every item (until heal).
  void fail_all(Operation operation);
  // From now on every operation fails as a keyring that is not on the bus
  // does (until heal).
  void disconnect();
  // Every operation succeeds again.
  void heal();

  // Puts raw bytes in place (which may be invalid UTF-8), bypassing failures.
  void put(const Item& item, std::string bytes);
  // The raw bytes held for an item, bypassing failures.
  std::optional<std::string> peek(const Item& item) const;
  std::size_t size() const;

 private:
  bool fails(Operation operation, const Item& item) const;

  mutable std::mutex mutex_;
  std::map<Item, std::string> items_;
  std::set<std::pair<Operation, Item>> failing_;
  std::set<Operation> failing_all_;
  bool disconnected_ = false;
};

}  // namespace tarvex::keychain
