// Environments (local or production), what a caller asks to do with a saved
// database (Access), and who opened the catalogue (Caller) with the rule
// that binds the command-line tool to each database's environment.
// Plain values and stateless functions; safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "engine/dialect.h"
#include "engine/error.h"

namespace tarvex {

// In this order: each value asks for more than the one before.
enum class Access : std::uint8_t { ReadSchema, CountRows, ReadRows, WriteChanges };

class Environment {
 public:
  enum Value : std::uint8_t { Local, Production };

  constexpr Environment(Value value) : value_(value) {}  // NOLINT: an environment is its value
  constexpr operator Value() const { return value_; }    // NOLINT

  // Exactly "local" or "production".
  static std::expected<Environment, Error> parse(std::string_view text);
  // "local" or "production".
  std::string_view as_str() const;
  // Local allows everything; production only reading the schema and
  // counting rows.
  bool allows(Access access) const;

 private:
  Value value_;
};

class Caller {
 public:
  // App: the application, not bound by environments. Cli: the command-line
  // tool, bound by each database's environment.
  enum Value : std::uint8_t { App, Cli };

  constexpr Caller(Value value) : value_(value) {}     // NOLINT: a caller is its value
  constexpr operator Value() const { return value_; }  // NOLINT

  bool allows(Environment environment, Access access) const;
  // Allowed whatever the database's environment (production allows the
  // least), so that the environment need not be read to decide.
  bool allows_anywhere(Access access) const { return allows(Environment::Production, access); }
  // Nothing when allowed, else the access's refusal.
  std::expected<void, Error> require(Environment environment, Access access) const;
  // All statements when reading rows is allowed, else only row counts when
  // counting is, else a refusal.
  std::expected<Allowed, Error> statements(Environment environment) const;

 private:
  Value value_;
};

}  // namespace tarvex
