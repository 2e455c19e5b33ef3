// The functions of libsecret and GLib that the keyring backend calls, each
// forwarding to libsecret loaded on first use, so that a command that never
// reads the keyring does not load libsecret, GLib and the ten or so libraries
// they need at start, nor run their initialisers. Thread-safe: the library
// and each function are looked up once. Hidden, so that they never stand in
// for GLib's own functions in a program that also links GLib. A function the
// backend starts to use must be added here (the link fails until it is);
// variadic ones cannot be forwarded and are not used.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include "util/lazy_library.h"

// A macro when called in place; the backend takes its address.
#undef g_str_equal
#undef g_object_ref

namespace {

// Only libsecret is named here, yet the GLib, GObject and GIO functions below are found through
// its handle too. So the first call of any wrapper in this file, even g_free or g_str_hash, loads
// libsecret together with all of those libraries. The versioned name is passed both to the open
// and to every lookup, so a libsecret of another major version, under another file name, is not
// opened.
constexpr const char* kLibrary = "libsecret-1.so.0";

// Never closed: GLib cannot be unloaded once its types are registered.
void* library() {
  // As a function-local static, the open runs once, on the first call of whichever wrapper comes
  // first, and a thread that arrives while another is still opening waits for it. Every wrapper,
  // GLib ones included, goes through this one handle.
  static void* const handle = tarvex::lazy_library::open(kLibrary);
  // Each wrapper reaches this only during its own first call. Once all the functions in use have
  // been resolved, the handle is no longer read.
  return handle;
}

// Looked up in libsecret and the libraries it needs (GIO, GObject, GLib).
template <class Function>
Function resolve(const char* name) {
  // Function is the pointer type that the header's declaration gives the forwarded name. Calling
  // library() first means that no lookup can run before the open, whatever order the wrappers are
  // first called in. Each name reaches this once, from the static pointer in its own wrapper. So a
  // path through the backend that touches twenty functions pays twenty lookups on its first run
  // and none after.
  return tarvex::lazy_library::resolve<Function>(library(), kLibrary, name);
}

}  // namespace

// The macro is the same as libpq's but hidden. A hidden symbol stays out of the dynamic symbol
// table, so no library loaded at run time binds its own g_* or secret_* calls to it. Nor can a
// lookup by name at run time find the wrapper in place of the function it forwards to. In the
// expansion, name is followed by its parameter list, so a function-like macro of that name would
// be expanded there; that is why g_str_equal and g_object_ref are undefined above. decltype(&name)
// needs each name declared, and the define at the top makes libsecret's header declare its API
// marked unstable.
#define TARVEX_LIBSECRET(result, name, parameters, arguments)               \
  extern "C" __attribute__((visibility("hidden"))) result name parameters { \
    static const auto forward = resolve<decltype(&name)>(#name);            \
    return forward arguments;                                               \
  }

// GLib, GObject and GIO.
TARVEX_LIBSECRET(void, g_cancellable_cancel, (GCancellable * cancellable), (cancellable))
TARVEX_LIBSECRET(GCancellable*, g_cancellable_new, (void), ())
TARVEX_LIBSECRET(void, g_dbus_connection_call,
                 (GDBusConnection * connection, const gchar* bus_name, const gchar* object_path,
                  const gchar* interface_name, const gchar* method_name, GVariant* parameters,
                  const GVariantType* reply_type, GDBusCallFlags flags, gint timeout_msec,
                  GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data),
                 (connection, bus_name, object_path, interface_name, method_name, parameters,
                  reply_type, flags, timeout_msec, cancellable, callback, user_data))
TARVEX_LIBSECRET(GVariant*, g_dbus_connection_call_finish,
                 (GDBusConnection * connection, GAsyncResult* res, GError** error),
                 (connection, res, error))
TARVEX_LIBSECRET(GType, g_dbus_connection_get_type, (void), ())
TARVEX_LIBSECRET(GQuark, g_dbus_error_quark, (void), ())
TARVEX_LIBSECRET(GDBusConnection*, g_dbus_proxy_get_connection, (GDBusProxy * proxy), (proxy))
TARVEX_LIBSECRET(const gchar*, g_dbus_proxy_get_name, (GDBusProxy * proxy), (proxy))
TARVEX_LIBSECRET(void, g_dbus_proxy_set_default_timeout, (GDBusProxy * proxy, gint timeout_msec),
                 (proxy, timeout_msec))
TARVEX_LIBSECRET(GType, g_dbus_proxy_get_type, (void), ())
TARVEX_LIBSECRET(void, g_error_free, (GError * error), (error))
TARVEX_LIBSECRET(gboolean, g_error_matches, (const GError* error, GQuark domain, gint code),
                 (error, domain, code))
TARVEX_LIBSECRET(gboolean, g_hash_table_insert, (GHashTable * table, gpointer key, gpointer value),
                 (table, key, value))
TARVEX_LIBSECRET(gpointer, g_hash_table_lookup, (GHashTable * table, gconstpointer key),
                 (table, key))
TARVEX_LIBSECRET(GHashTable*, g_hash_table_new, (GHashFunc hash, GEqualFunc equal), (hash, equal))
TARVEX_LIBSECRET(void, g_hash_table_unref, (GHashTable * table), (table))
TARVEX_LIBSECRET(guint, g_dbus_connection_signal_subscribe,
                 (GDBusConnection * connection, const gchar* sender, const gchar* interface_name,
                  const gchar* member, const gchar* object_path, const gchar* arg0,
                  GDBusSignalFlags flags, GDBusSignalCallback callback, gpointer user_data,
                  GDestroyNotify user_data_free_func),
                 (connection, sender, interface_name, member, object_path, arg0, flags, callback,
                  user_data, user_data_free_func))
TARVEX_LIBSECRET(void, g_dbus_connection_signal_unsubscribe,
                 (GDBusConnection * connection, guint subscription_id),
                 (connection, subscription_id))
TARVEX_LIBSECRET(void, g_free, (gpointer memory), (memory))
TARVEX_LIBSECRET(GQuark, g_io_error_quark, (void), ())
TARVEX_LIBSECRET(gboolean, g_main_context_iteration, (GMainContext * context, gboolean may_block),
                 (context, may_block))
TARVEX_LIBSECRET(GMainContext*, g_main_context_new, (void), ())
TARVEX_LIBSECRET(void, g_main_context_pop_thread_default, (GMainContext * context), (context))
TARVEX_LIBSECRET(void, g_main_context_push_thread_default, (GMainContext * context), (context))
TARVEX_LIBSECRET(void, g_main_context_unref, (GMainContext * context), (context))
TARVEX_LIBSECRET(gpointer, g_object_ref, (gpointer object), (object))
TARVEX_LIBSECRET(void, g_object_unref, (gpointer object), (object))
TARVEX_LIBSECRET(GType, g_socket_get_type, (void), ())
TARVEX_LIBSECRET(guint, g_source_attach, (GSource * source, GMainContext* context),
                 (source, context))
TARVEX_LIBSECRET(void, g_source_destroy, (GSource * source), (source))
TARVEX_LIBSECRET(void, g_source_set_callback,
                 (GSource * source, GSourceFunc func, gpointer data, GDestroyNotify notify),
                 (source, func, data, notify))
TARVEX_LIBSECRET(void, g_source_unref, (GSource * source), (source))
TARVEX_LIBSECRET(gboolean, g_str_equal, (gconstpointer a, gconstpointer b), (a, b))
TARVEX_LIBSECRET(guint, g_str_hash, (gconstpointer key), (key))
TARVEX_LIBSECRET(void, g_strfreev, (gchar * *strings), (strings))
TARVEX_LIBSECRET(GSource*, g_timeout_source_new, (guint interval), (interval))
TARVEX_LIBSECRET(GTypeInstance*, g_type_check_instance_cast,
                 (GTypeInstance * instance, GType iface_type), (instance, iface_type))
TARVEX_LIBSECRET(gpointer, g_type_class_ref, (GType type), (type))
TARVEX_LIBSECRET(gboolean, g_variant_get_boolean, (GVariant * value), (value))
TARVEX_LIBSECRET(GVariant*, g_variant_get_child_value, (GVariant * value, gsize index),
                 (value, index))
TARVEX_LIBSECRET(const gchar*, g_variant_get_string, (GVariant * value, gsize* length),
                 (value, length))
TARVEX_LIBSECRET(const gchar**, g_variant_get_objv, (GVariant * value, gsize* length),
                 (value, length))
TARVEX_LIBSECRET(GVariant*, g_variant_get_variant, (GVariant * value), (value))
TARVEX_LIBSECRET(gboolean, g_variant_is_of_type, (GVariant * value, const GVariantType* type),
                 (value, type))
TARVEX_LIBSECRET(GVariant*, g_variant_lookup_value,
                 (GVariant * dictionary, const gchar* key, const GVariantType* expected_type),
                 (dictionary, key, expected_type))
TARVEX_LIBSECRET(GVariant*, g_variant_new_array,
                 (const GVariantType* child_type, GVariant* const* children, gsize n_children),
                 (child_type, children, n_children))
TARVEX_LIBSECRET(GVariant*, g_variant_new_boolean, (gboolean value), (value))
TARVEX_LIBSECRET(GVariant*, g_variant_new_dict_entry, (GVariant * key, GVariant* value),
                 (key, value))
TARVEX_LIBSECRET(GVariant*, g_variant_new_objv, (const gchar* const* strv, gssize length),
                 (strv, length))
TARVEX_LIBSECRET(GVariant*, g_variant_new_string, (const gchar* string), (string))
TARVEX_LIBSECRET(GVariant*, g_variant_new_variant, (GVariant * value), (value))
TARVEX_LIBSECRET(GVariant*, g_variant_new_tuple, (GVariant* const* children, gsize n_children),
                 (children, n_children))
TARVEX_LIBSECRET(const GVariantType*, g_variant_type_checked_, (const gchar* type), (type))
TARVEX_LIBSECRET(void, g_variant_unref, (GVariant * value), (value))

// libsecret.
TARVEX_LIBSECRET(GQuark, secret_error_get_quark, (void), ())
TARVEX_LIBSECRET(void, secret_service_delete_item_dbus_path,
                 (SecretService * self, const gchar* item_path, GCancellable* cancellable,
                  GAsyncReadyCallback callback, gpointer user_data),
                 (self, item_path, cancellable, callback, user_data))
TARVEX_LIBSECRET(gboolean, secret_service_delete_item_dbus_path_finish,
                 (SecretService * self, GAsyncResult* result, GError** error),
                 (self, result, error))
TARVEX_LIBSECRET(GVariant*, secret_service_encode_dbus_secret,
                 (SecretService * service, SecretValue* value), (service, value))
TARVEX_LIBSECRET(void, secret_service_get,
                 (SecretServiceFlags flags, GCancellable* cancellable, GAsyncReadyCallback callback,
                  gpointer user_data),
                 (flags, cancellable, callback, user_data))
TARVEX_LIBSECRET(SecretService*, secret_service_get_finish, (GAsyncResult * result, GError** error),
                 (result, error))
TARVEX_LIBSECRET(void, secret_service_get_secrets_for_dbus_paths,
                 (SecretService * self, const gchar** item_paths, GCancellable* cancellable,
                  GAsyncReadyCallback callback, gpointer user_data),
                 (self, item_paths, cancellable, callback, user_data))
TARVEX_LIBSECRET(GHashTable*, secret_service_get_secrets_for_dbus_paths_finish,
                 (SecretService * self, GAsyncResult* result, GError** error),
                 (self, result, error))
TARVEX_LIBSECRET(void, secret_service_search_for_dbus_paths,
                 (SecretService * self, const SecretSchema* schema, GHashTable* attributes,
                  GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data),
                 (self, schema, attributes, cancellable, callback, user_data))
TARVEX_LIBSECRET(gboolean, secret_service_search_for_dbus_paths_finish,
                 (SecretService * self, GAsyncResult* result, gchar*** unlocked, gchar*** locked,
                  GError** error),
                 (self, result, unlocked, locked, error))
TARVEX_LIBSECRET(const gchar*, secret_value_get, (SecretValue * value, gsize* length),
                 (value, length))
TARVEX_LIBSECRET(SecretValue*, secret_value_new,
                 (const gchar* secret, gssize length, const gchar* content_type),
                 (secret, length, content_type))
TARVEX_LIBSECRET(void, secret_value_unref, (gpointer value), (value))
