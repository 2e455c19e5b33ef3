// The Secret Service backend. glib and libsecret stay inside this file: their
// headers define TRUE, FALSE and other macros that nothing else should see.
// The item-path calls (part of libsecret's API that it does not promise to
// keep) let one read fetch the values of many items without a proxy object
// per item.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>
#include <pthread.h>
#include <signal.h>

#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/keychain.h"

namespace tarvex::keychain {
namespace {

// Shown by keyring managers; never holds anything secret.
constexpr const char* kLabel = "Tarvex";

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
struct StrvFree {
  void operator()(gchar** strings) const noexcept { g_strfreev(strings); }
};
struct VariantUnref {
  void operator()(GVariant* variant) const noexcept { g_variant_unref(variant); }
};
struct ContextUnref {
  void operator()(GMainContext* context) const noexcept { g_main_context_unref(context); }
};
using Strings = std::unique_ptr<gchar*, StrvFree>;
using Variant = std::unique_ptr<GVariant, VariantUnref>;
using Context = std::unique_ptr<GMainContext, ContextUnref>;

// GLib's socket class ignores SIGPIPE for the whole process when it is first
// set up, which would let a command writing into a closed pipe go on and
// exit as if it had succeeded. The class is set up here once, and the
// disposition the program had is put back.
void keep_sigpipe_disposition() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction before {};
    ::sigaction(SIGPIPE, nullptr, &before);
    g_type_class_ref(G_TYPE_SOCKET);  // kept: a static type's class lives on
    ::sigaction(SIGPIPE, &before, nullptr);
  });
}

// Blocks SIGPIPE on this thread while it lives, so that the bus worker
// thread GLib starts while connecting inherits the block and a write to a
// keyring that went away is an error there, never the end of the program.
// A SIGPIPE raised on this thread meanwhile is taken back before unblocking.
class SigpipeBlocked {
 public:
  SigpipeBlocked() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
  }
  SigpipeBlocked(const SigpipeBlocked&) = delete;
  SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;
  ~SigpipeBlocked() {
    if (sigismember(&before_, SIGPIPE) == 1) return;
    sigset_t pending;
    sigemptyset(&pending);
    if (::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
      const timespec now{};
      ::sigtimedwait(&pipe_, nullptr, &now);
    }
    ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }

 private:
  sigset_t pipe_{};
  sigset_t before_{};
};

// How long a keyring on the bus has to answer one call before it is given up
// as not answering: a stopped or hung daemon would otherwise hold a command
// for GDBus's 25 s per call. Waiting for the user at an unlock prompt is not
// a call and is not bounded.
constexpr int kAnswerMs = 4000;

struct CancellableUnref {
  void operator()(GCancellable* cancellable) const noexcept { g_object_unref(cancellable); }
};
struct SourceDrop {
  void operator()(GSource* source) const noexcept {
    g_source_destroy(source);
    g_source_unref(source);
  }
};
using Cancellable = std::unique_ptr<GCancellable, CancellableUnref>;
using Source = std::unique_ptr<GSource, SourceDrop>;

// The shared connection to the Secret Service with an open session (needed
// to move secrets); on failure whether there is no keyring on the bus or one
// that did not answer in time. libsecret keeps the first one for the life of
// the process, so every operation after the first reuses its connection and
// session. Connecting is several calls (the service's properties, the
// session), so it gets one deadline as a whole.
std::expected<Service, Failure> connect() {
  keep_sigpipe_disposition();
  const SigpipeBlocked blocked;
  struct Connecting {
    Service service;
    ErrorOwner error;
    bool done = false;
    bool late = false;
    GCancellable* cancellable = nullptr;
  } connecting;
  Cancellable cancellable(g_cancellable_new());
  connecting.cancellable = cancellable.get();
  Context context(g_main_context_new());
  g_main_context_push_thread_default(context.get());
  secret_service_get(
      SECRET_SERVICE_OPEN_SESSION, cancellable.get(),
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* state = static_cast<Connecting*>(data);
        GError* raw = nullptr;
        state->service.reset(secret_service_get_finish(result, &raw));
        state->error.reset(raw);
        state->done = true;
      },
      &connecting);
  const Source deadline(g_timeout_source_new(kAnswerMs));
  g_source_set_callback(
      deadline.get(),
      [](gpointer data) -> gboolean {
        auto* state = static_cast<Connecting*>(data);
        state->late = true;
        g_cancellable_cancel(state->cancellable);
        return G_SOURCE_REMOVE;
      },
      &connecting, nullptr);
  g_source_attach(deadline.get(), context.get());
  while (!connecting.done) g_main_context_iteration(context.get(), TRUE);
  g_main_context_pop_thread_default(context.get());
  if (connecting.error != nullptr || connecting.service == nullptr) {
    return std::unexpected(
        Failure{connecting.late ? Failure::Kind::NoAnswer : Failure::Kind::Unreachable});
  }
  // Every later call through the service's proxy gets the same bound.
  g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(connecting.service.get()), kAnswerMs);
  return std::move(connecting.service);
}

constexpr Failure kUnreachable{Failure::Kind::Unreachable};

constexpr Failure kStaysLocked{Failure::Kind::Locked};

// What a call's error says about the keyring: gone from the bus, silent,
// locked, or there and unwilling.
Failure failure_of(const GError* error) {
  if (error == nullptr) return Failure{};
  if (error->domain == G_DBUS_ERROR &&
      (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN ||
       error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER || error->code == G_DBUS_ERROR_DISCONNECTED)) {
    return kUnreachable;
  }
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED)) return kUnreachable;
  if ((error->domain == G_DBUS_ERROR &&
       (error->code == G_DBUS_ERROR_NO_REPLY || error->code == G_DBUS_ERROR_TIMEOUT ||
        error->code == G_DBUS_ERROR_TIMED_OUT)) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
    return Failure{Failure::Kind::NoAnswer};
  }
  if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) return kStaysLocked;
  return Failure{};
}

// Whether a request to an item failed because the item is no more: another
// program removed it after the search found it.
bool gone(const GError* error) {
  return error->domain == G_DBUS_ERROR && (error->code == G_DBUS_ERROR_UNKNOWN_METHOD ||
                                           error->code == G_DBUS_ERROR_UNKNOWN_OBJECT ||
                                           error->code == G_DBUS_ERROR_UNKNOWN_INTERFACE);
}

// The attribute table points into the texts given, which must outlive it.
Attributes attributes(const std::string& service, const std::string* account) {
  Attributes table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("service"),
                      const_cast<char*>(service.c_str()));
  if (account != nullptr) {
    g_hash_table_insert(table.get(), const_cast<char*>("account"),
                        const_cast<char*>(account->c_str()));
  }
  return table;
}
Attributes attributes(const Item& item) { return attributes(item.service, &item.account); }

// Every item of the schema with these attributes. A search answers only
// what it was asked; items still locked after the unlock attempt are
// returned as they are, for the caller to refuse.
std::expected<ItemList, Failure> search(SecretService* service, GHashTable* table) {
  constexpr int kFlags = SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK;
  GError* raw = nullptr;
  ItemList found(secret_service_search_sync(service, schema(), table,
                                            static_cast<SecretSearchFlags>(kFlags), nullptr, &raw));
  ErrorOwner error(raw);
  if (error != nullptr) return std::unexpected(failure_of(error.get()));
  return found;
}

SecretItem* at(GList* node) { return static_cast<SecretItem*>(node->data); }

class SecretServiceBackend final : public Backend {
 public:
  std::expected<void, Failure> store(const Item& item, std::string_view value) override {
    auto connected = connect();
    if (!connected) return std::unexpected(connected.error());
    Service service = std::move(*connected);
    auto table = attributes(item);
    Value secret(secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
    GError* raw = nullptr;
    // The Secret Service replaces an item with the same attributes.
    const gboolean stored =
        secret_service_store_sync(service.get(), schema(), table.get(), SECRET_COLLECTION_DEFAULT,
                                  kLabel, secret.get(), nullptr, &raw);
    ErrorOwner error(raw);
    if (!stored || error != nullptr) return std::unexpected(failure_of(error.get()));
    return {};
  }

  // One search, an unlock only of what it found locked, and one request
  // for the value: no proxy object per item, which would cost its own
  // property and signal round trips on the bus.
  std::expected<std::optional<std::string>, Failure> read(const Item& item) override {
    auto connected = connect();
    if (!connected) return std::unexpected(connected.error());
    Service service = std::move(*connected);
    auto paths = unlocked_paths(service.get(), attributes(item).get());
    if (!paths) return std::unexpected(paths.error());
    if (paths->usable.empty()) {
      // Only locked items: the value is there but cannot be had.
      if (paths->still_locked) return std::unexpected(kStaysLocked);
      return std::optional<std::string>();
    }
    GError* raw = nullptr;
    Value secret(secret_service_get_secret_for_dbus_path_sync(
        service.get(), paths->usable.front().c_str(), nullptr, &raw));
    ErrorOwner error(raw);
    if (error != nullptr || secret == nullptr) return std::unexpected(failure_of(error.get()));
    gsize length = 0;
    const gchar* bytes = secret_value_get(secret.get(), &length);
    return std::optional<std::string>(std::string(bytes, length));
  }

  // Another program removing the same item meanwhile makes the search (an
  // item it found is gone before it is read) or the delete fail; what was
  // asked is then done, which a new search tells. A keyring in trouble of
  // another kind is not asked again.
  std::expected<bool, Failure> remove(const Item& item) override {
    auto connected = connect();
    if (!connected) return std::unexpected(connected.error());
    Service service = std::move(*connected);
    auto removed = remove_found(service.get(), item);
    for (int again = 0; again < 2 && !removed && removed.error().kind == Failure::Kind::Refused;
         ++again) {
      auto found = search(service.get(), attributes(item).get());
      if (found && *found == nullptr) return true;
      removed = remove_found(service.get(), item);
    }
    return removed;
  }

  // One search, one unlock of what it found locked, one request for all
  // the values, and the attributes of every item asked for at once.
  std::expected<Values, Failure> read_all(std::string_view service_name) override {
    auto connected = connect();
    if (!connected) return std::unexpected(connected.error());
    Service service = std::move(*connected);
    const std::string name(service_name);
    auto found = unlocked_paths(service.get(), attributes(name, nullptr).get());
    if (!found) return std::unexpected(found.error());
    const std::vector<std::string>* paths = &found->usable;
    // Markers that all stayed locked say nothing: that is the keyring's
    // failure, not an empty service.
    if (paths->empty() && found->still_locked) return std::unexpected(kStaysLocked);
    if (paths->empty()) return Values{};
    std::vector<const gchar*> list;
    for (const std::string& path : *paths) list.push_back(path.c_str());
    list.push_back(nullptr);

    GError* raw = nullptr;
    Attributes secrets(
        secret_service_get_secrets_for_dbus_paths_sync(service.get(), list.data(), nullptr, &raw));
    ErrorOwner error(raw);
    if (error != nullptr || secrets == nullptr) return std::unexpected(failure_of(error.get()));
    auto accounts = accounts_of(service.get(), *paths);
    if (!accounts) return std::unexpected(accounts.error());

    Values values;
    for (std::size_t i = 0; i < paths->size(); ++i) {
      const auto* secret =
          static_cast<SecretValue*>(g_hash_table_lookup(secrets.get(), (*paths)[i].c_str()));
      // As a single read does, the first item of an account is the one; one
      // locked again meanwhile brought no value.
      if (secret == nullptr || !(*accounts)[i] || values.contains(*(*accounts)[i])) continue;
      gsize length = 0;
      const gchar* bytes = secret_value_get(const_cast<SecretValue*>(secret), &length);
      values.emplace(std::move(*(*accounts)[i]), std::string(bytes, length));
    }
    return values;
  }

 private:
  // Removes every item the search finds; false when it finds none.
  static std::expected<bool, Failure> remove_found(SecretService* service, const Item& item) {
    auto found = search(service, attributes(item).get());
    if (!found) return std::unexpected(found.error());
    if (*found == nullptr) return false;
    for (GList* node = found->get(); node != nullptr; node = node->next) {
      if (secret_item_get_locked(at(node))) return std::unexpected(kStaysLocked);
      GError* raw = nullptr;
      const gboolean deleted = secret_item_delete_sync(at(node), nullptr, &raw);
      ErrorOwner error(raw);
      if (!deleted || error != nullptr) return std::unexpected(failure_of(error.get()));
    }
    return true;
  }

  struct Paths {
    std::vector<std::string> usable;
    bool still_locked = false;
  };

  // The object paths of the items with these attributes, unlocked ones
  // first, those found locked following once unlocking them worked; and
  // whether any stayed locked. The unlock is asked only when one was.
  static std::expected<Paths, Failure> unlocked_paths(SecretService* service, GHashTable* table) {
    gchar** unlocked_raw = nullptr;
    gchar** locked_raw = nullptr;
    GError* raw = nullptr;
    const gboolean searched = secret_service_search_for_dbus_paths_sync(
        service, schema(), table, nullptr, &unlocked_raw, &locked_raw, &raw);
    Strings unlocked(unlocked_raw);
    Strings locked(locked_raw);
    ErrorOwner error(raw);
    if (!searched || error != nullptr) return std::unexpected(failure_of(error.get()));
    Paths paths;
    for (gchar** path = unlocked.get(); path != nullptr && *path != nullptr; ++path) {
      paths.usable.emplace_back(*path);
    }
    if (locked != nullptr && *locked != nullptr) {
      gchar** opened_raw = nullptr;
      secret_service_unlock_dbus_paths_sync(service, const_cast<const gchar**>(locked.get()),
                                            nullptr, &opened_raw, &raw);
      Strings opened(opened_raw);
      error.reset(raw);
      if (error != nullptr) return std::unexpected(failure_of(error.get()));
      std::size_t locked_count = 0;
      for (gchar** path = locked.get(); *path != nullptr; ++path) ++locked_count;
      std::size_t opened_count = 0;
      for (gchar** path = opened.get(); path != nullptr && *path != nullptr; ++path) {
        paths.usable.emplace_back(*path);
        ++opened_count;
      }
      paths.still_locked = opened_count < locked_count;
    }
    return paths;
  }

  // The "account" attribute of each item, in the order of the paths; none
  // for an item without one or one removed since the search. The requests go out together, a
  // bounded number at a time (a bus limits the replies one connection may await), and their answers
  // are collected on a main context of this call's own.
  static std::expected<std::vector<std::optional<std::string>>, Failure> accounts_of(
      SecretService* service, const std::vector<std::string>& paths) {
    constexpr std::size_t kInFlight = 32;
    struct Pending {
      std::vector<std::optional<std::string>> accounts;
      std::size_t waiting = 0;
      std::optional<Failure> failure;
    };
    struct Call {
      Pending* pending;
      std::size_t index;
    };
    Pending pending{std::vector<std::optional<std::string>>(paths.size()), 0, {}};
    std::vector<Call> calls;
    calls.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) calls.push_back(Call{&pending, i});

    const auto answered = [](GObject* source, GAsyncResult* result, gpointer data) {
      auto* call = static_cast<Call*>(data);
      GError* raw = nullptr;
      Variant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
      ErrorOwner error(raw);
      --call->pending->waiting;
      if (error != nullptr && gone(error.get())) return;  // no account: left out
      if (error != nullptr || reply == nullptr) {
        if (!call->pending->failure) call->pending->failure = failure_of(error.get());
        return;
      }
      // GVariant's variadic accessors are avoided: GLib is reached through
      // forwarders, which cannot pass on a variable argument list.
      const Variant boxed(g_variant_get_child_value(reply.get(), 0));
      const Variant held(g_variant_get_variant(boxed.get()));
      if (!g_variant_is_of_type(held.get(), G_VARIANT_TYPE("a{ss}"))) return;
      const Variant account(g_variant_lookup_value(held.get(), "account", G_VARIANT_TYPE_STRING));
      if (account != nullptr) {
        call->pending->accounts[call->index] =
            std::string(g_variant_get_string(account.get(), nullptr));
      }
    };

    GDBusProxy* proxy = G_DBUS_PROXY(service);
    GDBusConnection* connection = g_dbus_proxy_get_connection(proxy);
    const gchar* bus_name = g_dbus_proxy_get_name(proxy);
    Context context(g_main_context_new());
    g_main_context_push_thread_default(context.get());
    std::size_t next = 0;
    while (next < paths.size() || pending.waiting > 0) {
      for (; next < paths.size() && pending.waiting < kInFlight && !pending.failure; ++next) {
        ++pending.waiting;
        GVariant* const names[] = {g_variant_new_string("org.freedesktop.Secret.Item"),
                                   g_variant_new_string("Attributes")};
        g_dbus_connection_call(
            connection, bus_name, paths[next].c_str(), "org.freedesktop.DBus.Properties", "Get",
            g_variant_new_tuple(names, 2), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
            kAnswerMs, nullptr, answered, &calls[next]);
      }
      if (pending.failure) next = paths.size();
      if (pending.waiting > 0) g_main_context_iteration(context.get(), TRUE);
    }
    g_main_context_pop_thread_default(context.get());
    if (pending.failure) return std::unexpected(*pending.failure);
    return std::move(pending.accounts);
  }
};

}  // namespace

std::shared_ptr<Backend> secret_service() { return std::make_shared<SecretServiceBackend>(); }

}  // namespace tarvex::keychain
