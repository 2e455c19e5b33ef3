/* The C interface of the optional software-updater plugin,
 * <root>/lib/private/libtarvex-updater.so. The shell loads it at run time
 * (never links it) and looks up one symbol, TARVEX_UPDATER_FACTORY: a function
 * that gives the plugin's function table. A plugin that drives another
 * update framework adapts it to these members.
 *
 * Every member is called on the application's main thread. The controller and
 * the updater handle belong to the plugin and live for the rest of the
 * process; the shell never frees them and never unloads the plugin once a
 * controller exists. */
#ifndef TARVEX_SHELL_UPDATER_PLUGIN_H
#define TARVEX_SHELL_UPDATER_PLUGIN_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The factory's symbol name. A table with other members gets another name. */
#define TARVEX_UPDATER_FACTORY "tarvex_updater_plugin_v1"

/* A C header: its typedefs and (void) stay as C needs them. */
/* NOLINTBEGIN(modernize-use-using, modernize-redundant-void-arg) */
typedef struct TarvexUpdaterController TarvexUpdaterController;
typedef struct TarvexUpdaterHandle TarvexUpdaterHandle;

typedef struct TarvexUpdaterPlugin {
  /* Creates the framework's standard controller. `start_updater` says whether
   * to start it at once; the two delegates (an updater delegate and a
   * user-driver delegate) may be null. Null when no controller can be made. */
  TarvexUpdaterController* (*create)(bool start_updater, void* updater_delegate,
                                     void* user_driver_delegate);
  /* The controller's updater. */
  TarvexUpdaterHandle* (*updater)(TarvexUpdaterController* controller);
  /* Whether a check may begin now. */
  bool (*can_check)(TarvexUpdaterHandle* updater);
  /* Starts a controller created with `start_updater` false. */
  void (*start_updater)(TarvexUpdaterController* controller);
  /* Begins a user-initiated check; `sender` may be null. */
  void (*check_for_updates)(TarvexUpdaterController* controller, void* sender);
} TarvexUpdaterPlugin;

/* The type of the TARVEX_UPDATER_FACTORY symbol: the plugin's table, which
 * lives as long as the plugin is loaded. */
typedef const TarvexUpdaterPlugin* (*TarvexUpdaterFactory)(void);
/* NOLINTEND(modernize-use-using, modernize-redundant-void-arg) */

#ifdef __cplusplus
}
#endif

#endif /* TARVEX_SHELL_UPDATER_PLUGIN_H */
