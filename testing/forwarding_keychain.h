// A keyring that passes every call on to another one, for fakes that make
// one operation fail or misbehave: a fake derives from it and overrides only
// that operation. As thread-safe as the backend it forwards to.
#pragma once

#include <memory>
#include <utility>

#include "catalogue/keychain.h"

namespace tarvex::keychain {

class ForwardingBackend : public Backend {
 public:
  explicit ForwardingBackend(std::shared_ptr<Backend> inner) : inner_(std::move(inner)) {}

  std::expected<void, Failure> store(const Item& item, std::string_view value) override {
    return inner_->store(item, value);
  }
  std::expected<std::optional<std::string>, Failure> read(const Item& item) override {
    return inner_->read(item);
  }
  std::expected<bool, Failure> remove(const Item& item) override { return inner_->remove(item); }
  std::expected<Values, Failure> read_all(std::string_view service) override {
    return inner_->read_all(service);
  }

 private:
  std::shared_ptr<Backend> inner_;
};

}  // namespace tarvex::keychain
