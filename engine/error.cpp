/*
 * Builds Error values from a message and an optional escaped detail. display joins them as
 * "message: detail". The helpers in the error namespace turn raw detail text, statement causes,
 * SQLite result codes and PostgreSQL SQLSTATEs into that detail, and fall back to the bare message
 * when there is nothing to add.
 */
#include "engine/error.h"

namespace tarvex {

Error error_with_detail(std::string_view message, EscapedText detail) {
  Error e{std::string(message)};
  e.detail_ = std::move(detail);
  return e;
}

std::string Error::display() const {
  if (!detail_) return message_;
  std::string out;
  // The 2 is the length of the ": " separator added between the message and the detail.
  out.reserve(message_.size() + 2 + detail_->as_str().size());
  out += message_;
  out += ": ";
  out += detail_->as_str();
  return out;
}

namespace error {

Error message(std::string_view message) { return Error{std::string(message)}; }

Error detail(std::string_view message, std::string_view detail) {
  return error_with_detail(message, escape::text(detail));
}

Error identifier(std::string_view message, std::string_view identifier) {
  return error::detail(message, identifier);
}

// Each further cause is appended after ": ", so text "a" with causes {"b", "c"} becomes the detail
// "a: b: c", escaped like any other detail.
Error statement(std::string_view message, const StatementCause& cause) {
  std::string joined = cause.text;
  for (const auto& further : cause.causes) {
    joined += ": ";
    joined += further;
  }
  return error::detail(message, joined);
}

std::string_view sqlite_code_name(int extended_code) {
  // An extended SQLite result code keeps its primary code in the low eight bits, so masking maps
  // every extended variant onto the name of its primary code. Codes not listed come back as
  // "Unknown".
  switch (extended_code & 0xFF) {
    case 2:
      return "InternalMalfunction";
    case 3:
      return "PermissionDenied";
    case 4:
      return "OperationAborted";
    case 5:
      return "DatabaseBusy";
    case 6:
      return "DatabaseLocked";
    case 7:
      return "OutOfMemory";
    case 8:
      return "ReadOnly";
    case 9:
      return "OperationInterrupted";
    case 10:
      return "SystemIoFailure";
    case 11:
      return "DatabaseCorrupt";
    case 12:
      return "NotFound";
    case 13:
      return "DiskFull";
    case 14:
      return "CannotOpen";
    case 15:
      return "FileLockingProtocolFailed";
    case 17:
      return "SchemaChanged";
    case 18:
      return "TooBig";
    case 19:
      return "ConstraintViolation";
    case 20:
      return "TypeMismatch";
    case 21:
      return "ApiMisuse";
    case 22:
      return "NoLargeFileSupport";
    case 23:
      return "AuthorizationForStatementDenied";
    case 25:
      return "ParameterOutOfRange";
    case 26:
      return "NotADatabase";
    default:
      return "Unknown";
  }
}

Error sqlite(std::string_view message, const SqliteFailure& failure) {
  // With no extended code there is nothing to name, so the error is the message alone.
  if (!failure.extended_code) return error::message(message);
  std::string detail = "SQLite code ";
  detail += sqlite_code_name(*failure.extended_code);
  return error::detail(message, detail);
}

Error postgres(std::string_view message, const PostgresFailure& failure) {
  // A missing or empty SQLSTATE gives the bare message instead of a dangling "SQLSTATE " detail.
  if (!failure.sqlstate || failure.sqlstate->empty()) return error::message(message);
  std::string detail = "SQLSTATE ";
  detail += *failure.sqlstate;
  return error::detail(message, detail);
}

}  // namespace error
}  // namespace tarvex
