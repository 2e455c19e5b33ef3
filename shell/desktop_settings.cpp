#include "shell/desktop_settings.h"

#include <gio/gio.h>

#include <memory>
#include <string>

namespace tarvex::shell {
namespace {

struct SchemaUnref {
  void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
struct SchemaKeyUnref {
  void operator()(GSettingsSchemaKey* key) const { g_settings_schema_key_unref(key); }
};
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};

}  // namespace

std::optional<std::string> readDesktopString(const char* schema, const char* key) {
  // Not owned: the default source lives as long as the process. It is absent
  // when no schema at all is installed.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) {
    return std::nullopt;
  }
  const std::unique_ptr<GSettingsSchema, SchemaUnref> found(
      g_settings_schema_source_lookup(source, schema, TRUE));
  if (!found || !g_settings_schema_has_key(found.get(), key)) {
    return std::nullopt;
  }
  const std::unique_ptr<GSettingsSchemaKey, SchemaKeyUnref> schemaKey(
      g_settings_schema_get_key(found.get(), key));
  if (!g_variant_type_equal(g_settings_schema_key_get_value_type(schemaKey.get()),
                            G_VARIANT_TYPE_STRING)) {
    return std::nullopt;
  }
  const std::unique_ptr<GSettings, ObjectUnref> settings(
      g_settings_new_full(found.get(), nullptr, nullptr));
  const std::unique_ptr<GVariant, VariantUnref> value(g_settings_get_value(settings.get(), key));
  gsize length = 0;
  const gchar* text = g_variant_get_string(value.get(), &length);
  return std::string(text, length);
}

DoubleClickAction doubleClickActionFor(std::optional<std::string_view> gnomeValue) {
  if (!gnomeValue) {
    return DoubleClickAction::maximise;
  }
  const std::string_view value = *gnomeValue;
  if (value == "minimize") {
    return DoubleClickAction::minimise;
  }
  // Shading, lowering and the window manager's menu are the window manager's
  // own; a frameless window cannot ask for them, and doing something else
  // instead would surprise whoever chose them.
  if (value == "none" || value == "toggle-shade" || value == "shade" || value == "lower" ||
      value == "menu") {
    return DoubleClickAction::none;
  }
  // "toggle-maximize" and its one-direction forms (a window cannot maximise in
  // one direction only here), and values of later desktops.
  return DoubleClickAction::maximise;
}

DoubleClickAction desktopDoubleClickAction() {
  const std::optional<std::string> value =
      readDesktopString("org.gnome.desktop.wm.preferences", "action-double-click-titlebar");
  if (!value) {
    return doubleClickActionFor(std::nullopt);
  }
  return doubleClickActionFor(std::string_view(*value));
}

}  // namespace tarvex::shell
