// The building blocks of the diagnoses: for the diagnosis code itself and for
// tests that build a diagnosis by hand. Not part of the engine's public face.
// Offsets are 0-based counts of Unicode scalar values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/diagnosis.h"

namespace tarvex::diagnosis {

// A Syntax diagnosis near `near` (flagged when it is a keyword).
Diagnosis syntax(std::string_view sql, std::optional<std::string_view> near,
                 std::optional<std::uint64_t> offset, std::string_view message,
                 std::optional<std::string_view> hint);
// Assembles a diagnosis; without an offset, the first use of `word` places it.
Diagnosis located(Problem problem, std::string_view sql, std::optional<std::uint64_t> offset,
                  std::optional<std::string_view> word, std::string_view message,
                  std::optional<std::string_view> hint);
// The position of the character at `offset`, highlighting `word` when the
// text there starts with it; nothing past the end or beyond 32 bits.
std::optional<SqlPosition> position(std::string_view sql, std::uint64_t offset,
                                    std::optional<std::string_view> word);
// The offset of a 1-based line and column (not checked against the text).
std::optional<std::uint64_t> character_at(std::string_view sql, std::uint64_t line,
                                          std::uint64_t column);
// The offset of the first word token (generic dialect) equal to `name`
// ignoring ASCII case; nothing when there is none or tokenizing fails.
std::optional<std::uint64_t> first_use(std::string_view sql, std::string_view name);
// Each character of `prefix` matches the next of `text` by full lower case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix);
// The fully upper-cased word is in the shared keyword table.
bool is_keyword(std::string_view word);
// Trimmed, without one pair of surrounding ", ' or ` quotes.
std::string unquoted(std::string_view text);
// The text between the first two double quotes.
std::optional<std::string> between_quotes(std::string_view text);

}  // namespace tarvex::diagnosis
