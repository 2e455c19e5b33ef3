/*
 * Computes SHA-256 with a streaming class that buffers bytes into 64-byte blocks and compresses
 * each full one. HMAC is built on top: the key is padded to one block, or hashed first when
 * longer, then XORed into an inner and an outer pad. The inner pad is hashed with the message, and
 * that digest is hashed again under the outer pad. `hex` spells a digest in lower-case
 * hexadecimal.
 */
#include "util/hmac.h"

#include <cstring>

#include "util/ascii.h"

namespace tarvex::hmac {
namespace {

// One constant per compression round, added in round i of `compress`.
constexpr std::array<std::uint32_t, 64> kRounds = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// `n` must be 1 to 31, since n = 0 would shift by 32, which is undefined; the calls here use 2 to
// 25.
constexpr std::uint32_t rotate(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

class Sha256 {
 public:
  // An object hashes one message: `update` may be called any number of times, then `finish` once,
  // since `finish` changes the block and state.
  void update(std::string_view bytes) {
    for (const char c : bytes) {
      // `filled_` is below 64 here, because a full block is compressed and emptied at once.
      block_[filled_++] = static_cast<std::uint8_t>(c);
      if (filled_ == block_.size()) {
        compress();
        filled_ = 0;
      }
    }
    // `length_` counts bytes; `finish` turns it into the bit count that ends the padding.
    length_ += bytes.size();
  }

  Digest finish() {
    const std::uint64_t bits = length_ * 8;
    block_[filled_++] = 0x80;
    // The 8-byte length needs bytes 56 to 63 free. With 55 message bytes, the 0x80 makes 56 and
    // one block suffices. With 56 bytes it makes 57, so this block is zero-filled and compressed,
    // and a fresh block holds only the length.
    if (filled_ > 56) {
      std::fill(block_.begin() + static_cast<std::ptrdiff_t>(filled_), block_.end(), 0);
      compress();
      filled_ = 0;
    }
    std::fill(block_.begin() + static_cast<std::ptrdiff_t>(filled_), block_.begin() + 56, 0);
    // The bit count is stored big-endian in the last 8 bytes.
    for (int i = 0; i < 8; ++i) block_[56 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    compress();
    Digest out{};
    for (std::size_t i = 0; i < 8; ++i) {
      for (std::size_t j = 0; j < 4; ++j) {
        // Each state word is written big-endian, giving the 32-byte digest.
        out[i * 4 + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
      }
    }
    return out;
  }

 private:
  void compress() {
    std::array<std::uint32_t, 64> w{};
    for (std::size_t i = 0; i < 16; ++i) {
      // The block's 64 bytes are read as 16 big-endian words; the other 48 are expanded from them.
      w[i] = static_cast<std::uint32_t>(block_[i * 4]) << 24 |
             static_cast<std::uint32_t>(block_[i * 4 + 1]) << 16 |
             static_cast<std::uint32_t>(block_[i * 4 + 2]) << 8 |
             static_cast<std::uint32_t>(block_[i * 4 + 3]);
    }
    for (std::size_t i = 16; i < 64; ++i) {
      const std::uint32_t s0 = rotate(w[i - 15], 7) ^ rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = rotate(w[i - 2], 17) ^ rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::array<std::uint32_t, 8> v = state_;
    for (std::size_t i = 0; i < 64; ++i) {
      const std::uint32_t s1 = rotate(v[4], 6) ^ rotate(v[4], 11) ^ rotate(v[4], 25);
      const std::uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
      const std::uint32_t t1 = v[7] + s1 + choice + kRounds[i] + w[i];
      const std::uint32_t s0 = rotate(v[0], 2) ^ rotate(v[0], 13) ^ rotate(v[0], 22);
      const std::uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
      const std::uint32_t t2 = s0 + majority;
      // The working variables shift down one place, with new first and fifth values built from t1
      // and t2.
      v = {t1 + t2, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
    }
    // Adding into `state_` carries this block's result into the next block and into the digest.
    for (std::size_t i = 0; i < 8; ++i) state_[i] += v[i];
  }

  std::array<std::uint32_t, 8> state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<std::uint8_t, 64> block_{};
  std::size_t filled_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace

Digest sha256(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.finish();
}

Digest hmac_sha256(std::string_view key, std::string_view message) {
  std::array<char, 64> padded{};
  // Keys longer than 64 bytes are replaced by their 32-byte digest. Shorter keys, and the digest,
  // are zero-padded because `padded` starts value-initialized; a key of exactly 64 bytes is used
  // as it is.
  if (key.size() > padded.size()) {
    const Digest short_key = sha256(key);
    std::memcpy(padded.data(), short_key.data(), short_key.size());
  } else {
    std::memcpy(padded.data(), key.data(), key.size());
  }
  std::array<char, 64> inner_pad{};
  std::array<char, 64> outer_pad{};
  for (std::size_t i = 0; i < padded.size(); ++i) {
    inner_pad[i] = static_cast<char>(padded[i] ^ 0x36);
    outer_pad[i] = static_cast<char>(padded[i] ^ 0x5c);
  }
  Sha256 inner;
  inner.update({inner_pad.data(), inner_pad.size()});
  inner.update(message);
  const Digest inner_digest = inner.finish();
  Sha256 outer;
  outer.update({outer_pad.data(), outer_pad.size()});
  // The inner digest is fed as its raw 32 bytes, not as hex.
  outer.update({reinterpret_cast<const char*>(inner_digest.data()), inner_digest.size()});
  return outer.finish();
}

std::string hex(const Digest& digest) {
  std::string out;
  out.reserve(digest.size() * 2);
  for (const std::uint8_t byte : digest) {
    // High nibble first, so 0xa5 becomes "a5".
    out.push_back(ascii::kLowerHexDigits[byte >> 4]);
    out.push_back(ascii::kLowerHexDigits[byte & 0x0f]);
  }
  return out;
}

}  // namespace tarvex::hmac
