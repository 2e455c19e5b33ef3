/*
 * Wraps a keychain::Backend and turns each outcome of a single backend call into an Error with one
 * fixed sentence for reading, saving or removing. Backend failures go through failed: an
 * unreachable, locked or unanswered keyring adds a detail, unanswered and unconfirmed changes also
 * get their own kinds so callers can tell them apart, and a refusal gives the plain sentence.
 * Values read back must be UTF-8: load and find fail with the KeyringValueNotText kind, and
 * load_all drops such entries. A missing item is a failure for load and remove, none for find, and
 * success for remove_if_present.
 */
#include "catalogue/keychain.h"

#include "util/utf8.h"

namespace tarvex {
namespace {

constexpr std::string_view kReadFailed = "Could not read from the keyring";
constexpr std::string_view kSaveFailed = "Could not save to the keyring";
constexpr std::string_view kRemoveFailed = "Could not remove from the keyring";
constexpr std::string_view kValueNotText = "Stored keyring value is not valid UTF-8";

// An answer about the item, not a failure of the keyring: its kind says so.
Error value_not_text() {
  return error::hide(kValueNotText).with_kind(Error::Kind::KeyringValueNotText);
}

// The operation's sentence; a keyring that is not there, is locked or does
// not answer is said too, as that is what the user has to mend.
Error failed(std::string_view message, keychain::Failure failure) {
  constexpr std::string_view kNoAnswer = "The keyring did not answer";
  switch (failure.kind) {
    case keychain::Failure::Kind::Unreachable:
      return error::detail(message, "The keyring could not be reached");
    case keychain::Failure::Kind::Locked:
      return error::detail(message, "The keyring is locked");
    case keychain::Failure::Kind::NoAnswer:
      return error::detail(message, kNoAnswer).with_kind(Error::Kind::KeyringUnanswered);
    case keychain::Failure::Kind::Unconfirmed:
      // Unconfirmed shares NoAnswer's detail but has its own kind, because a change that was sent
      // may still be made.
      return error::detail(message, kNoAnswer).with_kind(Error::Kind::KeyringUnconfirmed);
    case keychain::Failure::Kind::Refused:
      break;
  }
  return error::hide(message);
}

}  // namespace

std::expected<std::string, Error> Keychain::load(const keychain::Item& item) const {
  auto value = backend_->read(item);
  if (!value) return std::unexpected(failed(kReadFailed, value.error()));
  // The backend answered that there is no such item, so the error carries the read sentence and no
  // detail.
  if (!*value) return std::unexpected(error::hide(kReadFailed));
  if (!utf8::valid(**value)) {
    return std::unexpected(value_not_text());
  }
  return std::move(**value);
}

std::expected<std::optional<std::string>, Error> Keychain::find(const keychain::Item& item) const {
  auto value = backend_->read(item);
  if (!value) return std::unexpected(failed(kReadFailed, value.error()));
  // Only a value that is present is checked; a missing item stays none.
  if (*value && !utf8::valid(**value)) {
    return std::unexpected(value_not_text());
  }
  return std::move(*value);
}

std::expected<keychain::Values, Error> Keychain::load_all(std::string_view service) const {
  auto values = backend_->read_all(service);
  if (!values) return std::unexpected(failed(kReadFailed, values.error()));
  // Accounts whose values are not UTF-8 are dropped without an error.
  std::erase_if(*values, [](const auto& entry) { return !utf8::valid(entry.second); });
  return std::move(*values);
}

std::expected<void, Error> Keychain::save(const keychain::Item& item,
                                          std::string_view value) const {
  if (auto stored = backend_->store(item, value); !stored) {
    return std::unexpected(failed(kSaveFailed, stored.error()));
  }
  return {};
}

std::expected<void, Error> Keychain::remove(const keychain::Item& item) const {
  auto removed = backend_->remove(item);
  if (!removed) return std::unexpected(failed(kRemoveFailed, removed.error()));
  // False from the backend means there was no item to remove.
  if (!*removed) return std::unexpected(error::hide(kRemoveFailed));
  return {};
}

std::expected<void, Error> Keychain::can_remove(const keychain::Item& item) const {
  // Whether the item can be removed is judged by reading it, which does not change the item; the
  // value itself is ignored.
  if (auto read = backend_->read(item); !read) {
    return std::unexpected(failed(kRemoveFailed, read.error()));
  }
  return {};
}

std::expected<void, Error> Keychain::remove_if_present(const keychain::Item& item) const {
  // The backend's true or false is ignored, so a missing item also counts as success.
  if (auto removed = backend_->remove(item); !removed) {
    return std::unexpected(failed(kRemoveFailed, removed.error()));
  }
  return {};
}

}  // namespace tarvex
