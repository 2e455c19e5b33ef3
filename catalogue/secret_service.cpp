// The Secret Service backend. glib and libsecret stay inside this file: their
// headers define TRUE, FALSE and other macros that nothing else should see.
// The item-path calls (part of libsecret's API that it does not promise to
// keep) let one read fetch the values of many items without a proxy object
// per item.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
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

using Service = std::unique_ptr<SecretService, ObjectUnref>;
using Attributes = std::unique_ptr<GHashTable, TableUnref>;
using Value = std::unique_ptr<SecretValue, ValueUnref>;
using ErrorOwner = std::unique_ptr<GError, ErrorFree>;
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
// for GDBus's 25 s per call. Every call is bounded so, the service's and the
// items' alike. Waiting for the user at an unlock prompt is not a call and is
// not bounded.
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
using Result = std::unique_ptr<GAsyncResult, ObjectUnref>;

// A main context of one call's own, the thread's default while it lives, so
// that the call's answer is dispatched here and nowhere else.
class OwnContext {
 public:
  OwnContext() : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_.get());
  }
  OwnContext(const OwnContext&) = delete;
  OwnContext& operator=(const OwnContext&) = delete;
  ~OwnContext() { g_main_context_pop_thread_default(context_.get()); }
  GMainContext* get() const { return context_.get(); }

 private:
  Context context_;
};

// The answer to one asynchronous call, to be finished by the call's own
// finish function; `late` when it had not answered within kAnswerMs and was
// cancelled (GIO then completes it as cancelled).
struct Answer {
  Result result;
  bool late = false;
};

// Starts a call with `start` (cancellable, callback, data) and waits for its
// answer on a context of its own, up to kAnswerMs.
template <class Start>
Answer answer_of(Start&& start) {
  struct Waiting {
    Answer answer;
    bool done = false;
    GCancellable* cancellable = nullptr;
  } waiting;
  const OwnContext context;
  Cancellable cancellable(g_cancellable_new());
  waiting.cancellable = cancellable.get();
  start(
      cancellable.get(),
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* state = static_cast<Waiting*>(data);
        state->answer.result.reset(static_cast<GAsyncResult*>(g_object_ref(result)));
        state->done = true;
      },
      static_cast<gpointer>(&waiting));
  const Source deadline(g_timeout_source_new(kAnswerMs));
  g_source_set_callback(
      deadline.get(),
      [](gpointer data) -> gboolean {
        auto* state = static_cast<Waiting*>(data);
        state->answer.late = true;
        g_cancellable_cancel(state->cancellable);
        return G_SOURCE_REMOVE;
      },
      &waiting, nullptr);
  g_source_attach(deadline.get(), context.get());
  while (!waiting.done) g_main_context_iteration(context.get(), TRUE);
  return std::move(waiting.answer);
}

// The shared connection to the Secret Service with an open session (needed
// to move secrets); on failure whether there is no keyring on the bus or one
// that did not answer in time. libsecret keeps the first one for the life of
// the process, so every operation after the first reuses its connection and
// session. Connecting is several calls (the service's properties, the
// session), so it gets one deadline as a whole.
std::expected<Service, Failure> connect() {
  keep_sigpipe_disposition();
  const SigpipeBlocked blocked;
  Answer answer = answer_of([](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
    secret_service_get(SECRET_SERVICE_OPEN_SESSION, cancellable, done, data);
  });
  GError* raw = nullptr;
  Service service(secret_service_get_finish(answer.result.get(), &raw));
  const ErrorOwner error(raw);
  if (error != nullptr || service == nullptr) {
    return std::unexpected(
        Failure{answer.late ? Failure::Kind::NoAnswer : Failure::Kind::Unreachable});
  }
  // Calls libsecret makes through the service's proxy on its own.
  g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(service.get()), kAnswerMs);
  return service;
}

constexpr Failure kUnreachable{Failure::Kind::Unreachable};
constexpr Failure kStaysLocked{Failure::Kind::Locked};
constexpr Failure kNoAnswer{Failure::Kind::NoAnswer};

// What a call's error says about the keyring: gone from the bus, silent,
// locked, or there and unwilling. A call given up as late did not answer,
// whatever error its cancellation left.
Failure failure_of(const GError* error, bool late = false) {
  if (late) return kNoAnswer;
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
    return kNoAnswer;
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

std::vector<std::string> strings_of(gchar** strings) {
  std::vector<std::string> out;
  for (gchar** at = strings; at != nullptr && *at != nullptr; ++at) out.emplace_back(*at);
  return out;
}

// A null-terminated array of the texts, pointing into them.
std::vector<const gchar*> array_of(const std::vector<std::string>& texts) {
  std::vector<const gchar*> out;
  out.reserve(texts.size() + 1);
  for (const std::string& text : texts) out.push_back(text.c_str());
  out.push_back(nullptr);
  return out;
}

// One method call on the service's connection, bounded; its reply.
std::expected<Variant, Failure> call(SecretService* service, const char* path,
                                     const char* interface, const char* method,
                                     GVariant* parameters, const GVariantType* reply) {
  GDBusProxy* proxy = G_DBUS_PROXY(service);
  GDBusConnection* connection = g_dbus_proxy_get_connection(proxy);
  const gchar* bus_name = g_dbus_proxy_get_name(proxy);
  GError* raw = nullptr;
  Variant answer;
  {
    const OwnContext context;
    struct Waiting {
      GDBusConnection* connection;
      Variant* answer;
      GError** error;
      bool done = false;
    } waiting{connection, &answer, &raw};
    g_dbus_connection_call(
        connection, bus_name, path, interface, method, parameters, reply,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kAnswerMs, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
          auto* state = static_cast<Waiting*>(data);
          state->answer->reset(
              g_dbus_connection_call_finish(state->connection, result, state->error));
          state->done = true;
        },
        &waiting);
    while (!waiting.done) g_main_context_iteration(context.get(), TRUE);
  }
  const ErrorOwner error(raw);
  if (error != nullptr || answer == nullptr) return std::unexpected(failure_of(error.get()));
  return answer;
}

// The object paths of an "ao" value.
std::vector<std::string> objects(GVariant* array) {
  gsize length = 0;
  const gchar** objv = g_variant_get_objv(array, &length);
  std::vector<std::string> out(objv, objv + length);
  g_free(static_cast<gpointer>(objv));
  return out;
}

// Runs the prompt at the path and waits for its completion; the result it
// completed with, none when the user dismissed it. The Prompt call is bounded
// like any other; the wait for the user's answer is not.
std::expected<std::optional<Variant>, Failure> run_prompt(SecretService* service,
                                                          const std::string& path) {
  struct Completion {
    bool done = false;
    std::optional<Variant> result;
  } completion;
  const OwnContext context;
  GDBusConnection* connection = g_dbus_proxy_get_connection(G_DBUS_PROXY(service));
  const guint subscription = g_dbus_connection_signal_subscribe(
      connection, g_dbus_proxy_get_name(G_DBUS_PROXY(service)), "org.freedesktop.Secret.Prompt",
      "Completed", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
         GVariant* parameters, gpointer data) {
        auto* state = static_cast<Completion*>(data);
        state->done = true;
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)"))) return;
        const Variant dismissed(g_variant_get_child_value(parameters, 0));
        if (g_variant_get_boolean(dismissed.get()) != FALSE) return;
        const Variant boxed(g_variant_get_child_value(parameters, 1));
        state->result.emplace(g_variant_get_variant(boxed.get()));
      },
      &completion, nullptr);
  GVariant* const window[] = {g_variant_new_string("")};
  auto prompted = call(service, path.c_str(), "org.freedesktop.Secret.Prompt", "Prompt",
                       g_variant_new_tuple(window, 1), nullptr);
  if (prompted) {
    while (!completion.done) g_main_context_iteration(context.get(), TRUE);
  }
  g_dbus_connection_signal_unsubscribe(connection, subscription);
  if (!prompted) return std::unexpected(prompted.error());
  return std::move(completion.result);
}

// Unlocks the items or collections at the paths; the paths it unlocked.
std::expected<std::vector<std::string>, Failure> unlock(SecretService* service,
                                                        const std::vector<std::string>& paths) {
  const std::vector<const gchar*> list = array_of(paths);
  GVariant* const arguments[] = {g_variant_new_objv(list.data(), -1)};
  auto asked = call(service, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Unlock",
                    g_variant_new_tuple(arguments, 1), G_VARIANT_TYPE("(aoo)"));
  if (!asked) return std::unexpected(asked.error());
  const Variant unlocked(g_variant_get_child_value(asked->get(), 0));
  const Variant prompt(g_variant_get_child_value(asked->get(), 1));
  std::vector<std::string> opened = objects(unlocked.get());
  const std::string prompt_path = g_variant_get_string(prompt.get(), nullptr);
  if (prompt_path == "/") return opened;
  auto completed = run_prompt(service, prompt_path);
  if (!completed) return std::unexpected(completed.error());
  if (*completed && g_variant_is_of_type((*completed)->get(), G_VARIANT_TYPE("ao"))) {
    std::vector<std::string> more = objects((*completed)->get());
    opened.insert(opened.end(), more.begin(), more.end());
  }
  return opened;
}

struct Paths {
  std::vector<std::string> usable;
  bool still_locked = false;
};

// The object paths of the items with these attributes, unlocked ones first,
// those found locked following once unlocking them worked; and whether any
// stayed locked. The unlock is asked only when one was.
std::expected<Paths, Failure> unlocked_paths(SecretService* service, GHashTable* table) {
  Answer answer =
      answer_of([&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_service_search_for_dbus_paths(service, schema(), table, cancellable, done, data);
      });
  gchar** unlocked_raw = nullptr;
  gchar** locked_raw = nullptr;
  GError* raw = nullptr;
  const gboolean searched = secret_service_search_for_dbus_paths_finish(
      service, answer.result.get(), &unlocked_raw, &locked_raw, &raw);
  const Strings unlocked(unlocked_raw);
  const Strings locked(locked_raw);
  const ErrorOwner error(raw);
  if (!searched || error != nullptr) {
    return std::unexpected(failure_of(error.get(), answer.late));
  }
  Paths paths{strings_of(unlocked.get()), false};
  const std::vector<std::string> found_locked = strings_of(locked.get());
  if (!found_locked.empty()) {
    auto opened = unlock(service, found_locked);
    if (!opened) return std::unexpected(opened.error());
    for (const std::string& path : *opened) {
      if (std::find(found_locked.begin(), found_locked.end(), path) != found_locked.end()) {
        paths.usable.push_back(path);
      }
    }
    std::size_t opened_count = 0;
    for (const std::string& path : paths.usable) {
      if (std::find(found_locked.begin(), found_locked.end(), path) != found_locked.end()) {
        ++opened_count;
      }
    }
    paths.still_locked = opened_count < found_locked.size();
  }
  return paths;
}

// The values of the items at the paths, by path.
std::expected<Attributes, Failure> secrets_of(SecretService* service,
                                              const std::vector<std::string>& paths) {
  std::vector<const gchar*> list = array_of(paths);
  Answer answer =
      answer_of([&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_service_get_secrets_for_dbus_paths(service, list.data(), cancellable, done, data);
      });
  GError* raw = nullptr;
  Attributes secrets(
      secret_service_get_secrets_for_dbus_paths_finish(service, answer.result.get(), &raw));
  const ErrorOwner error(raw);
  if (error != nullptr || secrets == nullptr) {
    return std::unexpected(failure_of(error.get(), answer.late));
  }
  return secrets;
}

// The default collection, as every Secret Service names it.
constexpr const char* kDefaultCollection = "/org/freedesktop/secrets/aliases/default";

// A CreateItem call's arguments: the item's label and attributes (with the
// schema's name, as libsecret writes and searches them), its value in the
// session, and replacing an item with the same attributes.
GVariant* create_arguments(SecretService* service, const Item& item, SecretValue* secret) {
  const auto entry = [](const char* key, GVariant* value) {
    return g_variant_new_dict_entry(g_variant_new_string(key), value);
  };
  GVariant* const pairs[] = {
      entry("account", g_variant_new_string(item.account.c_str())),
      entry("service", g_variant_new_string(item.service.c_str())),
      entry("xdg:schema", g_variant_new_string(schema()->name)),
  };
  GVariant* const properties[] = {
      entry("org.freedesktop.Secret.Item.Label",
            g_variant_new_variant(g_variant_new_string(kLabel))),
      entry("org.freedesktop.Secret.Item.Attributes",
            g_variant_new_variant(g_variant_new_array(G_VARIANT_TYPE("{ss}"), pairs, 3))),
  };
  GVariant* const arguments[] = {
      g_variant_new_array(G_VARIANT_TYPE("{sv}"), properties, 2),
      secret_service_encode_dbus_secret(service, secret),
      g_variant_new_boolean(TRUE),
  };
  return g_variant_new_tuple(arguments, 3);
}

// Creates the item or replaces its value: one CreateItem call, so that a
// call sent after it is carried out after it. One that went out but was not
// answered in time may still be carried out when the keyring answers late:
// it is unconfirmed. A locked collection is unlocked (the user may be asked)
// and the call made again.
std::expected<void, Failure> create(SecretService* service, const Item& item,
                                    std::string_view value) {
  const Value secret(
      secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
  for (int attempt = 0;; ++attempt) {
    auto created =
        call(service, kDefaultCollection, "org.freedesktop.Secret.Collection", "CreateItem",
             create_arguments(service, item, secret.get()), G_VARIANT_TYPE("(oo)"));
    if (!created) {
      if (created.error().kind == Failure::Kind::NoAnswer) {
        return std::unexpected(Failure{Failure::Kind::Unconfirmed});
      }
      if (created.error().kind != Failure::Kind::Locked || attempt > 0) {
        return std::unexpected(created.error());
      }
      auto opened = unlock(service, {kDefaultCollection});
      if (!opened) return std::unexpected(opened.error());
      if (opened->empty()) return std::unexpected(kStaysLocked);
      continue;
    }
    const Variant prompt(g_variant_get_child_value(created->get(), 1));
    const std::string prompt_path = g_variant_get_string(prompt.get(), nullptr);
    if (prompt_path == "/") return {};
    auto completed = run_prompt(service, prompt_path);
    if (!completed) return std::unexpected(completed.error());
    if (!*completed) return std::unexpected(kStaysLocked);
    return {};
  }
}

// Deletes the item at the path; true when it was there. Unconfirmed when
// the call went out but was not answered in time.
std::expected<bool, Failure> delete_at(SecretService* service, const std::string& path) {
  Answer answer =
      answer_of([&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_service_delete_item_dbus_path(service, path.c_str(), cancellable, done, data);
      });
  GError* raw = nullptr;
  const gboolean deleted =
      secret_service_delete_item_dbus_path_finish(service, answer.result.get(), &raw);
  const ErrorOwner error(raw);
  if (answer.late) return std::unexpected(Failure{Failure::Kind::Unconfirmed});
  if (error != nullptr && gone(error.get())) return false;
  if (!deleted || error != nullptr) return std::unexpected(failure_of(error.get()));
  return true;
}

class SecretServiceBackend final : public Backend {
 public:
  std::expected<void, Failure> store(const Item& item, std::string_view value) override {
    auto connected = connect();
    if (!connected) return std::unexpected(connected.error());
    return create(connected->get(), item, value);
  }

  // One search, an unlock only of what it found locked, and one request
  // for the value: no proxy object per item, which would cost its own
  // property and signal round trips on the bus.
  std::expected<std::optional<std::string>, Failure> read(const Item& item) override {
    auto connected = connect();
    if (!connected) return std::unexpected(connected.error());
    SecretService* service = connected->get();
    auto paths = unlocked_paths(service, attributes(item).get());
    if (!paths) return std::unexpected(paths.error());
    if (paths->usable.empty()) {
      // Only locked items: the value is there but cannot be had.
      if (paths->still_locked) return std::unexpected(kStaysLocked);
      return std::optional<std::string>();
    }
    auto secrets = secrets_of(service, {paths->usable.front()});
    if (!secrets) return std::unexpected(secrets.error());
    auto* secret = static_cast<SecretValue*>(
        g_hash_table_lookup(secrets->get(), paths->usable.front().c_str()));
    // Removed since the search.
    if (secret == nullptr) return std::optional<std::string>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(secret, &length);
    return std::optional<std::string>(std::string(bytes, length));
  }

  // Another program removing the same item meanwhile makes a delete find it
  // gone; what was asked is then done, which a new search tells. A keyring
  // in trouble of another kind is not asked again.
  std::expected<bool, Failure> remove(const Item& item) override {
    auto connected = connect();
    if (!connected) return std::unexpected(connected.error());
    SecretService* service = connected->get();
    auto removed = remove_found(service, item);
    for (int again = 0; again < 2 && !removed && removed.error().kind == Failure::Kind::Refused;
         ++again) {
      auto found = unlocked_paths(service, attributes(item).get());
      if (found && found->usable.empty() && !found->still_locked) return true;
      removed = remove_found(service, item);
    }
    return removed;
  }

  // One search, one unlock of what it found locked, one request for all
  // the values, and the attributes of every item asked for at once.
  std::expected<Values, Failure> read_all(std::string_view service_name) override {
    auto connected = connect();
    if (!connected) return std::unexpected(connected.error());
    SecretService* service = connected->get();
    const std::string name(service_name);
    auto found = unlocked_paths(service, attributes(name, nullptr).get());
    if (!found) return std::unexpected(found.error());
    const std::vector<std::string>& paths = found->usable;
    // Markers that all stayed locked say nothing: that is the keyring's
    // failure, not an empty service.
    if (paths.empty() && found->still_locked) return std::unexpected(kStaysLocked);
    if (paths.empty()) return Values{};
    auto secrets = secrets_of(service, paths);
    if (!secrets) return std::unexpected(secrets.error());
    auto accounts = accounts_of(service, paths);
    if (!accounts) return std::unexpected(accounts.error());

    Values values;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const auto* secret =
          static_cast<SecretValue*>(g_hash_table_lookup(secrets->get(), paths[i].c_str()));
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
  // Removes every item the search finds; false when it finds none. A delete
  // that went out but was not answered in time is unconfirmed: the keyring
  // carries it out when it answers.
  static std::expected<bool, Failure> remove_found(SecretService* service, const Item& item) {
    auto found = unlocked_paths(service, attributes(item).get());
    if (!found) return std::unexpected(found.error());
    if (found->still_locked) return std::unexpected(kStaysLocked);
    if (found->usable.empty()) return false;
    for (const std::string& path : found->usable) {
      if (auto deleted = delete_at(service, path); !deleted) {
        return std::unexpected(deleted.error());
      }
    }
    return true;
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
