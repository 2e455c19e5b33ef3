/*
 * Loads the optional updater plugin and drives its controller through the plugin's function table.
 * start() returns false without logging when there is no root, private folder or plugin file. It
 * logs one line when loading fails, or when the symbol, table or controller is missing. On success
 * it keeps the library loaded and stores the table and controller for good. check() and canCheck()
 * both go through that stored table.
 */
#include "shell/updater.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <syslog.h>

#include <memory>
#include <utility>

#include "shell/install_root.h"

namespace tarvex::shell {
namespace {

constexpr char kPrivateFolder[] = "/lib/private";
constexpr char kPluginFile[] = "/libtarvex-updater.so";

struct LibraryCloser {
  // This runs only on failure paths, when the Library is destroyed still holding the handle.
  void operator()(void* handle) const { ::dlclose(handle); }
};
using Library = std::unique_ptr<void, LibraryCloser>;

bool isFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// A table the shell can drive: every member present.
bool complete(const TarvexUpdaterPlugin* plugin) {
  // All five members are checked before any is called, so a partial table is reported as missing
  // instead of being called through a null pointer.
  return plugin != nullptr && plugin->create != nullptr && plugin->updater != nullptr &&
         plugin->can_check != nullptr && plugin->start_updater != nullptr &&
         plugin->check_for_updates != nullptr;
}

}  // namespace

Updater& Updater::shared() {
  // The function-local static is built once, on the first call.
  static Updater updater(
      installRoot(), [](const std::string& line) { ::syslog(LOG_WARNING, "%s", line.c_str()); });
  return updater;
}

Updater::Updater(std::optional<std::string> root, Logger logger)
    : root_(std::move(root)), logger_(std::move(logger)) {}

bool Updater::start() {
  // After one success, later calls load nothing and call nothing.
  if (controller_ != nullptr) {
    return true;
  }
  if (!root_) {
    return false;
  }
  const std::string folder = *root_ + kPrivateFolder;
  // A missing folder or file is the normal case for a build without the plugin, so nothing is
  // logged.
  if (!isFolder(folder)) {
    return false;
  }
  const std::string file = folder + kPluginFile;
  if (!exists(file)) {
    return false;
  }

  ::dlerror();
  Library library(::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!library) {
    const char* error = ::dlerror();
    logger_(std::string("Could not load the bundled updater: ") + (error ? error : ""));
    return false;
  }
  const auto factory =
      reinterpret_cast<TarvexUpdaterFactory>(::dlsym(library.get(), TARVEX_UPDATER_FACTORY));
  const TarvexUpdaterPlugin* plugin = factory ? factory() : nullptr;
  TarvexUpdaterController* controller =
      complete(plugin) ? plugin->create(false, nullptr, nullptr) : nullptr;
  // A missing symbol, a null or incomplete table, or a null controller all end here with the same
  // log line, and the Library closes the handle.
  if (controller == nullptr) {
    logger_("The bundled updater controller is missing");
    return false;
  }
  static_cast<void>(library.release());  // the controller's code stays loaded
  plugin_ = plugin;
  controller_ = controller;
  plugin_->start_updater(controller_);
  return true;
}

void Updater::check() {
  if (canCheck()) {
    plugin_->check_for_updates(controller_, nullptr);
  }
}

bool Updater::canCheck() const {
  // The && stops before plugin_ is used when there is no controller.
  return controller_ != nullptr && plugin_->can_check(plugin_->updater(controller_));
}

}  // namespace tarvex::shell
