// The client behind `init`, with its endpoint given rather than built in, so
// that tests can start it against a server of their own. Programs call
// `init` (telemetry.h); nothing else reads an endpoint.
#pragma once

#include <string_view>

#include "telemetry/dsn.h"
#include "telemetry/telemetry.h"

namespace tarvex::telemetry::detail {

// What `init` does, with `dsn` in place of the built-in endpoint: empty
// gives a guard that holds nothing; an invalid one ends the process. A second
// start while a client is running gives a guard that holds nothing.
Telemetry start(std::string_view dsn, std::string_view component, std::string_view version,
                Schemes schemes);

// The message printed when the endpoint setting is not a valid DSN.
inline constexpr std::string_view kInvalidDsnMessage =
    "tarvex: the crash-reporting endpoint setting (TARVEX_TELEMETRY_DSN) must be a valid Sentry "
    "DSN\n";

}  // namespace tarvex::telemetry::detail
