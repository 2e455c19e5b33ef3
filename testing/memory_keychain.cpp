/*
 * Keeps keyring items in an ordered map under one mutex and answers the Backend calls from it.
 * Each Backend call first checks two things in a fixed order: a disconnected backend gives an
 * Unreachable failure, and an operation marked as failing, for one item or for all, gives a
 * default Failure. fail, fail_all and disconnect add to that state, and heal clears all of it. put
 * and peek reach the map directly and skip both checks, so a test can plant or inspect bytes
 * whatever failures are set.
 */
#include "testing/memory_keychain.h"

namespace tarvex::test {

bool MemoryBackend::fails(Operation operation, const keychain::Item& item) const {
  // An operation fails when it is marked for every item or for this exact operation and item pair,
  // so marking Read on one item leaves Store on that item working.
  return failing_all_.contains(operation) || failing_.contains({operation, item});
}

namespace {
constexpr keychain::Failure kUnreachable{keychain::Failure::Kind::Unreachable};
}  // namespace

std::expected<void, keychain::Failure> MemoryBackend::store(const keychain::Item& item,
                                                            std::string_view value) {
  std::lock_guard lock(mutex_);
  // Disconnection is checked before marked failures, so a disconnected backend reports Unreachable
  // even where a failure is also marked.
  if (disconnected_) return std::unexpected(kUnreachable);
  if (fails(Operation::Store, item)) return std::unexpected(keychain::Failure{});
  items_[item] = std::string(value);
  return {};
}

std::expected<std::optional<std::string>, keychain::Failure> MemoryBackend::read(
    const keychain::Item& item) {
  std::lock_guard lock(mutex_);
  if (disconnected_) return std::unexpected(kUnreachable);
  if (fails(Operation::Read, item)) return std::unexpected(keychain::Failure{});
  auto found = items_.find(item);
  // A missing item is a success with no value, not a failure.
  if (found == items_.end()) return std::optional<std::string>();
  return std::optional<std::string>(found->second);
}

std::expected<bool, keychain::Failure> MemoryBackend::remove(const keychain::Item& item) {
  std::lock_guard lock(mutex_);
  if (disconnected_) return std::unexpected(kUnreachable);
  if (fails(Operation::Remove, item)) return std::unexpected(keychain::Failure{});
  // True only when the item was there; removing an absent item succeeds with false.
  return items_.erase(item) > 0;
}

std::expected<keychain::Values, keychain::Failure> MemoryBackend::read_all(
    std::string_view service) {
  std::lock_guard lock(mutex_);
  if (disconnected_) return std::unexpected(kUnreachable);
  // Only a Read marked for every item fails the whole call; Read failures marked for single items
  // are filtered out in the loop below instead.
  if (failing_all_.contains(Operation::Read)) return std::unexpected(keychain::Failure{});
  keychain::Values values;
  for (const auto& [item, value] : items_) {
    // items_ is keyed by the whole Item, so the service is compared on each entry. For example,
    // two accounts under the service with Read failing on one give a map holding only the other.
    if (item.service == service && !fails(Operation::Read, item))
      values.emplace(item.account, value);
  }
  return values;
}

void MemoryBackend::fail(Operation operation, const keychain::Item& item) {
  std::lock_guard lock(mutex_);
  failing_.insert({operation, item});
}

void MemoryBackend::fail_all(Operation operation) {
  std::lock_guard lock(mutex_);
  failing_all_.insert(operation);
}

void MemoryBackend::heal() {
  std::lock_guard lock(mutex_);
  failing_.clear();
  failing_all_.clear();
  // heal also reconnects, so one call restores every operation.
  disconnected_ = false;
}

void MemoryBackend::disconnect() {
  std::lock_guard lock(mutex_);
  disconnected_ = true;
}

void MemoryBackend::put(const keychain::Item& item, std::string bytes) {
  std::lock_guard lock(mutex_);
  items_[item] = std::move(bytes);
}

std::optional<std::string> MemoryBackend::peek(const keychain::Item& item) const {
  std::lock_guard lock(mutex_);
  auto found = items_.find(item);
  if (found == items_.end()) return std::nullopt;
  return found->second;
}

std::size_t MemoryBackend::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

}  // namespace tarvex::test
