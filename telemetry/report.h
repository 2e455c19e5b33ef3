// The envelopes the client sends: release-health session updates, and the
// crash report that the fatal-error handlers finish and write. Everything but
// the moment of the crash, its kind and its stack is built here beforehand,
// so that the handlers only copy bytes. Stateless; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tarvex::telemetry {

// What every report says about the program.
struct Identity {
  std::string release;      // "tarvex@0.1.0"
  std::string environment;  // "production"
  std::string component;    // "app" or "cli"
};

// One release-health session: the life of one client.
struct Session {
  std::string sid;           // canonical UUID text
  std::int64_t started = 0;  // Unix seconds
};

// "YYYY-MM-DDTHH:MM:SSZ" of Unix seconds (UTC). Async-signal-safe: arithmetic
// only, into a buffer of the caller's.
using UtcText = std::array<char, 20>;
void format_utc(std::int64_t unix_seconds, UtcText& out) noexcept;

// An envelope holding one session update: `status` "ok" on the first (with
// `init`), "exited" when the client closes.
std::string session_envelope(const Identity& identity, const Session& session, bool init,
                             std::string_view status, std::int64_t now);

// The fixed parts of the crash envelope, in the order they are written:
//   head  <timestamp>  middle  <type, value, mechanism, frames>  session_head
//   <timestamp>  session_middle  <duration in seconds>  session_tail
struct CrashTemplate {
  std::string event_id;        // 32 hex digits
  std::string head;            // envelope and item headers, `{"event_id":..,"timestamp":"`
  std::string middle;          // `",` release, environment, tags, contexts, images, `"exception":`
  std::string session_head;    // the session item up to its `"timestamp":"`
  std::string session_middle;  // `","status":"crashed","errors":1,"duration":`
  std::string session_tail;    // the attributes and the closing brace
  std::int64_t session_started = 0;
};

// The crash template of a client; `contexts` and `debug_meta` are objects.
CrashTemplate crash_template(const Identity& identity, const Session& session,
                             std::string_view event_id, const nlohmann::ordered_json& contexts,
                             const nlohmann::ordered_json& debug_meta);

// Compact JSON text that never throws: invalid UTF-8 (a file name, say) is
// replaced rather than refused.
std::string dump(const nlohmann::ordered_json& value);

// The client's name in the authentication header and its SDK record.
inline constexpr std::string_view kClientName = "tarvex-telemetry";
inline constexpr std::string_view kClientVersion = "0.1.0";

}  // namespace tarvex::telemetry
