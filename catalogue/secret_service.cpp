// The Secret Service backend. glib and libsecret stay inside this file: their
// headers define TRUE, FALSE and other macros that nothing else should see.
#include <libsecret/secret.h>

#include <memory>

#include "catalogue/keychain.h"

namespace tarvex::keychain {
namespace {

// Shown by keyring managers; never holds anything secret.
constexpr const char* label = "Tarvex";

const SecretSchema* schema() {
  static const SecretSchema instance = [] {
    SecretSchema s{};
    s.name = "org.tarvex.Item";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &instance;
}

struct ObjectUnref {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
struct TableUnref {
  void operator()(GHashTable* table) const noexcept { g_hash_table_unref(table); }
};
struct ValueUnref {
  void operator()(SecretValue* value) const noexcept { secret_value_unref(value); }
};
struct ErrorFree {
  void operator()(GError* error) const noexcept { g_error_free(error); }
};
struct ItemListFree {
  void operator()(GList* list) const noexcept { g_list_free_full(list, g_object_unref); }
};

using Service = std::unique_ptr<SecretService, ObjectUnref>;
using Attributes = std::unique_ptr<GHashTable, TableUnref>;
using Value = std::unique_ptr<SecretValue, ValueUnref>;
using ErrorOwner = std::unique_ptr<GError, ErrorFree>;
using ItemList = std::unique_ptr<GList, ItemListFree>;

// The shared connection to the Secret Service with an open session (needed
// to move secrets), or nothing when there is none on the session bus.
Service connect() {
  GError* raw = nullptr;
  Service service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
  ErrorOwner error(raw);
  if (error != nullptr) return nullptr;
  return service;
}

// The attribute table points into `item`, which must outlive it.
Attributes attributes(const Item& item) {
  Attributes table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("service"),
                      const_cast<char*>(item.service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("account"),
                      const_cast<char*>(item.account.c_str()));
  return table;
}

// Every item of the schema with these attributes. A search answers only
// what it was asked; items still locked after the unlock attempt are
// returned as they are, for the caller to refuse.
std::expected<ItemList, Failure> search(SecretService* service, const Item& item,
                                        bool load_secrets) {
  auto table = attributes(item);
  int flags = SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK;
  if (load_secrets) flags |= SECRET_SEARCH_LOAD_SECRETS;
  GError* raw = nullptr;
  ItemList found(secret_service_search_sync(service, schema(), table.get(),
                                            static_cast<SecretSearchFlags>(flags), nullptr, &raw));
  ErrorOwner error(raw);
  if (error != nullptr) return std::unexpected(Failure{});
  return found;
}

SecretItem* at(GList* node) { return static_cast<SecretItem*>(node->data); }

class SecretServiceBackend final : public Backend {
 public:
  std::expected<void, Failure> store(const Item& item, std::string_view value) override {
    Service service = connect();
    if (service == nullptr) return std::unexpected(Failure{});
    auto table = attributes(item);
    Value secret(secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
    GError* raw = nullptr;
    // The Secret Service replaces an item with the same attributes.
    const gboolean stored =
        secret_service_store_sync(service.get(), schema(), table.get(), SECRET_COLLECTION_DEFAULT,
                                  label, secret.get(), nullptr, &raw);
    ErrorOwner error(raw);
    if (!stored || error != nullptr) return std::unexpected(Failure{});
    return {};
  }

  std::expected<std::optional<std::string>, Failure> read(const Item& item) override {
    Service service = connect();
    if (service == nullptr) return std::unexpected(Failure{});
    auto found = search(service.get(), item, true);
    if (!found) return std::unexpected(found.error());
    if (*found == nullptr) return std::optional<std::string>();
    for (GList* node = found->get(); node != nullptr; node = node->next) {
      if (secret_item_get_locked(at(node))) continue;
      Value secret(secret_item_get_secret(at(node)));
      if (secret == nullptr) {
        GError* raw = nullptr;
        const gboolean loaded = secret_item_load_secret_sync(at(node), nullptr, &raw);
        ErrorOwner error(raw);
        if (!loaded || error != nullptr) return std::unexpected(Failure{});
        secret.reset(secret_item_get_secret(at(node)));
        if (secret == nullptr) return std::unexpected(Failure{});
      }
      gsize length = 0;
      const gchar* bytes = secret_value_get(secret.get(), &length);
      return std::optional<std::string>(std::string(bytes, length));
    }
    // Only locked items: the value is there but cannot be had.
    return std::unexpected(Failure{});
  }

  std::expected<bool, Failure> remove(const Item& item) override {
    Service service = connect();
    if (service == nullptr) return std::unexpected(Failure{});
    auto found = search(service.get(), item, false);
    if (!found) return std::unexpected(found.error());
    if (*found == nullptr) return false;
    for (GList* node = found->get(); node != nullptr; node = node->next) {
      if (secret_item_get_locked(at(node))) return std::unexpected(Failure{});
      GError* raw = nullptr;
      const gboolean deleted = secret_item_delete_sync(at(node), nullptr, &raw);
      ErrorOwner error(raw);
      if (!deleted || error != nullptr) return std::unexpected(Failure{});
    }
    return true;
  }
};

}  // namespace

std::shared_ptr<Backend> secret_service() { return std::make_shared<SecretServiceBackend>(); }

}  // namespace tarvex::keychain
