// A keyring that counts the calls made on it and passes each on to another
// one, for tests that bound how often an operation reaches the keyring.
// One thread at a time.
#pragma once

#include <memory>
#include <ostream>

#include "testing/forwarding_keychain.h"

namespace tarvex::test {

class CountingBackend final : public ForwardingBackend {
 public:
  struct Calls {
    int store = 0;
    int read = 0;
    int remove = 0;
    int read_all = 0;

    int total() const { return store + read + remove + read_all; }
    friend bool operator==(const Calls&, const Calls&) = default;
    friend void PrintTo(const Calls& c, std::ostream* out) {
      *out << "store " << c.store << ", read " << c.read << ", remove " << c.remove << ", read_all "
           << c.read_all;
    }
  };

  using ForwardingBackend::ForwardingBackend;

  std::expected<void, keychain::Failure> store(const keychain::Item& item,
                                               std::string_view value) override {
    ++calls.store;
    return ForwardingBackend::store(item, value);
  }
  std::expected<std::optional<std::string>, keychain::Failure> read(
      const keychain::Item& item) override {
    ++calls.read;
    return ForwardingBackend::read(item);
  }
  std::expected<bool, keychain::Failure> remove(const keychain::Item& item) override {
    ++calls.remove;
    return ForwardingBackend::remove(item);
  }
  std::expected<keychain::Values, keychain::Failure> read_all(std::string_view service) override {
    ++calls.read_all;
    return ForwardingBackend::read_all(service);
  }

  Calls calls;
};

}  // namespace tarvex::test
