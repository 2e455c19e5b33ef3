/*
 * Turns identity and session data into envelope text: newline-separated JSON, an envelope header,
 * then an item header and payload per item. session_envelope builds a whole session update at
 * once, while crash_template precomputes every fixed piece of a crash envelope, so a fatal-error
 * handler only writes those pieces around the timestamps, exception and duration it gets with
 * format_utc, which does arithmetic only.
 */
#include "telemetry/report.h"

#include <fmt/format.h>

namespace tarvex::telemetry {
namespace {

void put_digits(char* out, int count, std::int64_t value) {
  // Fills exactly `count` characters from the right with leading zeros, so (4, 7) writes "0007";
  // higher digits are dropped and `value` must not be negative.
  for (int i = count - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

nlohmann::ordered_json attributes(const Identity& identity) {
  return {{"release", identity.release}, {"environment", identity.environment}};
}

std::string utc(std::int64_t unix_seconds) {
  UtcText text;
  format_utc(unix_seconds, text);
  return std::string(text.data(), text.size());
}

}  // namespace

void format_utc(std::int64_t unix_seconds, UtcText& out) noexcept {
  // Times before 1970 are written as the epoch itself.
  if (unix_seconds < 0) unix_seconds = 0;
  const std::int64_t days = unix_seconds / 86400;
  const std::int64_t seconds = unix_seconds % 86400;
  // Days since 1970-01-01 to a civil date (proleptic Gregorian), in eras of
  // 400 years counted from 0000-03-01.
  const std::int64_t z = days + 719468;
  const std::int64_t era = z / 146097;
  const std::int64_t day_of_era = z - era * 146097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // For 0 seconds: days 0, z 719468, era 4, day_of_era 135080, year_of_era 369, day_of_year 306,
  // mp 10, giving day 1, month 1 and year 369 + 1600 + 1 = 1970.
  const std::int64_t mp = (5 * day_of_year + 2) / 153;
  const std::int64_t day = day_of_year - (153 * mp + 2) / 5 + 1;
  // mp counts months from March, so 10 and 11 are January and February of the following year,
  // hence the +1 to the year.
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  char* p = out.data();
  // Only the last four digits of the year fit the text.
  put_digits(p, 4, year % 10000);
  p[4] = '-';
  put_digits(p + 5, 2, month);
  p[7] = '-';
  put_digits(p + 8, 2, day);
  p[10] = 'T';
  put_digits(p + 11, 2, seconds / 3600);
  p[13] = ':';
  put_digits(p + 14, 2, seconds / 60 % 60);
  p[16] = ':';
  put_digits(p + 17, 2, seconds % 60);
  p[19] = 'Z';
}

std::string dump(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string session_envelope(const Identity& identity, const Session& session, bool init,
                             std::string_view status, std::int64_t now) {
  // duration is zero rather than negative when now is earlier than the session start.
  const nlohmann::ordered_json update = {
      {"sid", session.sid},
      {"init", init},
      {"started", utc(session.started)},
      {"timestamp", utc(now)},
      {"status", status},
      {"errors", 0},
      {"duration", now > session.started ? now - session.started : 0},
      {"attrs", attributes(identity)},
  };
  // fmt's {{}} writes "{}": an empty envelope header, the session item header, then the update,
  // each on its own line.
  return fmt::format("{{}}\n{{\"type\":\"session\"}}\n{}\n", dump(update));
}

CrashTemplate crash_template(const Identity& identity, const Session& session,
                             std::string_view event_id, const nlohmann::ordered_json& contexts,
                             const nlohmann::ordered_json& debug_meta) {
  const nlohmann::ordered_json common = {
      {"platform", "native"},
      {"level", "fatal"},
      {"release", identity.release},
      {"environment", identity.environment},
      {"tags", {{"component", identity.component}}},
      {"sdk", {{"name", kClientName}, {"version", kClientVersion}}},
      {"contexts", contexts},
      {"debug_meta", debug_meta},
  };
  std::string inner = dump(common);
  // Removing the outer braces lets the members sit between the timestamp written before them and
  // "exception" written after.
  inner = inner.substr(1, inner.size() - 2);  // the members, without the braces

  const nlohmann::ordered_json session_start = {
      {"sid", session.sid},
      {"init", false},
      {"started", utc(session.started)},
  };
  std::string session_members = dump(session_start);
  // Drops the closing brace so session_head can continue the object with the timestamp.
  session_members.pop_back();

  CrashTemplate crash;
  crash.event_id = std::string(event_id);
  // {0} puts the event id in both the envelope header and the event; the text ends inside the open
  // timestamp string.
  crash.head = fmt::format(
      "{{\"event_id\":\"{0}\"}}\n{{\"type\":\"event\"}}\n{{\"event_id\":\"{0}\",\"timestamp\":\"",
      event_id);
  // The leading quote closes the timestamp the handler wrote.
  crash.middle = fmt::format("\",{},\"exception\":", inner);
  crash.session_head =
      fmt::format("\n{{\"type\":\"session\"}}\n{},\"timestamp\":\"", session_members);
  crash.session_middle = "\",\"status\":\"crashed\",\"errors\":1,\"duration\":";
  // {}}} is the attributes object, then the session object's closing brace written as }}, then the
  // final newline.
  crash.session_tail = fmt::format(",\"attrs\":{}}}\n", dump(attributes(identity)));
  crash.session_started = session.started;
  return crash;
}

}  // namespace tarvex::telemetry
