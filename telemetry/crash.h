// Capture of fatal errors: the signals SIGSEGV, SIGBUS, SIGILL, SIGFPE and
// SIGABRT, std::terminate and uncaught exceptions. The handlers use only
// async-signal-safe calls: they finish the prebuilt crash envelope with the
// time, the kind of error and the return addresses of the stack, write it
// into the outbox, and then let the default action end the process. They
// never read memory beyond the stack's addresses, the program's arguments,
// its environment or an exception's text.
//
// One capture per process; install and uninstall on one thread.
#pragma once

#include "telemetry/report.h"

namespace tarvex::telemetry {

// Installs the handlers, which write into the outbox folder `outbox` using
// `crash` (both must stay valid until `uninstall_crash_capture`). Returns
// false, installing nothing, when a capture is already installed.
bool install_crash_capture(int outbox, const CrashTemplate& crash);

// Makes the handlers use `next` (valid until uninstalled or replaced in turn)
// where they use `current`. Does nothing and returns false once `current` is
// no longer in use. Safe from any thread; the template left behind must stay
// valid until the capture is uninstalled, since a handler may be reading it.
bool replace_crash_template(const CrashTemplate& current, const CrashTemplate& next);

// Puts back the handlers that were there before, where ours are still the
// current ones.
void uninstall_crash_capture();

}  // namespace tarvex::telemetry
