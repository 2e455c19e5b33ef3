// Version-7 UUIDs (RFC 9562): 48 bits of Unix time in milliseconds, then
// random bits from the kernel, written as lower-case canonical text.
// Stateless; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tarvex::uuid {

using Bytes = std::array<std::uint8_t, 16>;

enum class Failure : std::uint8_t { NoRandomness };

// A new version-7 UUID for the current time, as its 16 bytes. Fails only when
// the kernel gives no random bytes.
std::expected<Bytes, Failure> generate_bytes();
// The same, as canonical text (36 characters, 8-4-4-4-12, lower-case hex).
std::expected<std::string, Failure> generate();

// The version-7 UUID of a given millisecond time and 10 random bytes (74 of
// whose bits are used); exposed so tests can fix both.
Bytes make_v7(std::uint64_t unix_ms, const std::array<std::uint8_t, 10>& random);

// Canonical lower-case text of any 16 bytes.
std::string format(const Bytes& bytes);

// The bytes of canonical text: exactly 36 characters, hyphens at 8, 13, 18
// and 23, hex digits elsewhere (either case). Nothing for any other text.
std::optional<Bytes> parse(std::string_view text);

// Like parse, and also the simple form: 32 hex digits without hyphens.
std::optional<Bytes> parse_lenient(std::string_view text);

// True when the text is canonical lower-case text of a version-7 UUID with
// the RFC variant (binary 10).
bool is_v7(std::string_view text);

// The millisecond time stored in a version-7 UUID's first 48 bits.
std::uint64_t unix_ms(const Bytes& bytes);

}  // namespace tarvex::uuid
