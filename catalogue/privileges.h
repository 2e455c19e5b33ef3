// The privilege check of a PostgreSQL user: one read-only query that asks the
// server for everything that would let the user write, read into
// UserPrivileges, and the JSON form recorded in the metadata database.
// Stateless; privileges::postgres blocks on its caller's thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cancel.h"
#include "engine/error.h"
#include "engine/escape.h"
#include "engine/postgres_tls.h"
#include "engine/query.h"

namespace tarvex {

// What a check found.
struct UserPrivileges {
  EscapedText user;                           // as the server names the connected user
  std::vector<EscapedText> write_privileges;  // one fragment per privilege found

  // Nothing found that would let the user write.
  bool read_only() const { return write_privileges.empty(); }

  // Each privilege text escaped.
  static UserPrivileges make(EscapedText user, const std::vector<std::string>& write_privileges);
  friend bool operator==(const UserPrivileges&, const UserPrivileges&) = default;
};

namespace privileges {

// Runs the check as the user the connection text names: one SELECT whose
// columns are user_name and one per kind of privilege, each looked for in
// the user and in every role it can become.
std::expected<UserPrivileges, Error> postgres(std::string_view connection_text,
                                              QueryTimeout timeout,
                                              const postgres::TlsSettings& trust = {});

// Reads the check's first row, each cell found by its column's name, into
// one fragment per privilege found, in the order of the check's columns.
std::expected<UserPrivileges, Error> inspect(const QueryResult& result);

// A Boolean cell; an Integer cell; a Text cell. Anything else is
// unexpected_value().
std::expected<bool, Error> flag(const QueryCell& cell);
std::expected<std::int64_t, Error> count(const QueryCell& cell);
std::expected<EscapedText, Error> user(const QueryCell& cell);

// A cell of another kind than its column's: "The privilege check returned
// an unexpected value".
Error unexpected_value();

// Writing the outcome down failed: its JSON, or the metadata that records it.
inline constexpr std::string_view kRecordFailed = "Could not record the privilege check";

// {"user":...,"read_only":...,"write_privileges":[...]}, compact, members in
// that order; else kRecordFailed.
std::expected<std::string, Error> to_json(const UserPrivileges& privileges);

}  // namespace privileges
}  // namespace tarvex
