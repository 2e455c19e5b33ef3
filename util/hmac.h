// HMAC-SHA-256 (RFC 2104 over FIPS 180-4), for fingerprints that must tell
// whether a secret is still the one seen before without revealing it.
// Stateless; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvex::hmac {

using Digest = std::array<std::uint8_t, 32>;

// SHA-256 of the bytes.
Digest sha256(std::string_view bytes);

// HMAC-SHA-256 of the message under the key (any length).
Digest hmac_sha256(std::string_view key, std::string_view message);

// Lower-case hex of a digest (64 characters).
std::string hex(const Digest& digest);

}  // namespace tarvex::hmac
