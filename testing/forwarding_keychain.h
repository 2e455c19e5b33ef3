// A keyring that passes every call on to another one, for fakes that make
// one operation fail or misbehave: a fake derives from it and overrides only
// that operation. As thread-safe as the backend it forwards to.
#pragma once

#include <memory>
#include <utility>

#include "catalogue/keychain.h"

namespace tarvex::test {

class ForwardingBackend : public keychain::Backend {
 public:
  explicit ForwardingBackend(std::shared_ptr<keychain::Backend> inner) : inner_(std::move(inner)) {}

  std::expected<void, keychain::Failure> store(const keychain::Item& item,
                                               std::string_view value) override {
    return inner_->store(item, value);
  }
  std::expected<std::optional<std::string>, keychain::Failure> read(
      const keychain::Item& item) override {
    return inner_->read(item);
  }
  std::expected<bool, keychain::Failure> remove(const keychain::Item& item) override {
    return inner_->remove(item);
  }
  std::expected<keychain::Values, keychain::Failure> read_all(std::string_view service) override {
    return inner_->read_all(service);
  }

 private:
  std::shared_ptr<keychain::Backend> inner_;
};

}  // namespace tarvex::test
