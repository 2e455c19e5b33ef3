// The software updater: an optional plugin, <root>/lib/private/
// libtarvex-updater.so (see shell/updater_plugin.h), loaded at run time and
// never linked. A build without it has no updater and says nothing about it.
// GUI thread only: loading the plugin blocks the caller.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "shell/updater_plugin.h"

namespace tarvex::shell {

class Updater {
 public:
  // Takes one line for the system log.
  using Logger = std::function<void(const std::string& line)>;

  // The process's one updater: the running program's install root, log lines
  // to syslog. Made with no controller on first use; lives for the process.
  static Updater& shared();

  // An updater that looks for the plugin under `root` (nothing: there is no
  // install root) and writes its log lines to `logger`.
  Updater(std::optional<std::string> root, Logger logger);
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;
  ~Updater() = default;

  // Loads the plugin and starts its controller, once: true when a controller
  // exists after the call. A failed start changes nothing and may be tried
  // again.
  bool start();
  // Begins a user-initiated check when a controller exists and its updater
  // can check now; else does nothing.
  void check();
  // False without a controller, else whether its updater can check now.
  bool canCheck() const;

 private:
  std::optional<std::string> root_;
  Logger logger_;
  // Both set by the first successful start, then kept (the plugin stays
  // loaded for the rest of the process).
  const TarvexUpdaterPlugin* plugin_ = nullptr;
  TarvexUpdaterController* controller_ = nullptr;
};

}  // namespace tarvex::shell
