// Hashing of wire values, consistent with their equality: a record feeds its
// fields in order, an enumeration its case index and then its payload, an
// optional 0 when absent or 1 and then its value, a list its length and then
// its elements. Seeded once per process; hash values are never stored or
// sent. Safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "wire/schema.h"

namespace tarvex::wire {

namespace detail {

// The per-process seed, drawn on first use.
std::uint64_t hash_seed();

class Hasher {
 public:
  Hasher() : state_(hash_seed()) {}
  void feed(std::uint64_t word) {
    // One round of a 64-bit multiply-xorshift mix per word.
    state_ = (state_ ^ word) * 0x9E3779B97F4A7C15ull;
    state_ ^= state_ >> 29;
  }
  void feed_text(std::string_view text) {
    feed(text.size());
    feed(std::hash<std::string_view>{}(text));
  }
  std::size_t result() const {
    std::uint64_t h = state_;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return static_cast<std::size_t>(h);
  }

 private:
  std::uint64_t state_;
};

template <class T>
void hash_into(Hasher& h, const T& v) {
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::uint32_t> ||
                std::is_same_v<T, std::uint64_t>) {
    h.feed(static_cast<std::uint64_t>(v));
  } else if constexpr (std::is_same_v<T, std::string>) {
    h.feed_text(v);
  } else if constexpr (std::is_same_v<T, SharedTable>) {
    hash_into(h, *v);
  } else if constexpr (std::is_same_v<T, SharedResult>) {
    hash_into(h, v.held());
  } else if constexpr (IsOptional<T>::value) {
    h.feed(v ? 1 : 0);
    if (v) hash_into(h, *v);
  } else if constexpr (IsVector<T>::value) {
    h.feed(v.size());
    for (const auto& element : v) hash_into(h, element);
  } else if constexpr (PlainEnum<T>) {
    h.feed(static_cast<std::uint64_t>(v));
  } else if constexpr (PayloadEnum<T>) {
    h.feed(v.index());
    std::visit([&](const auto& c) { hash_into(h, c); }, v.value);
  } else {
    static_assert(WithFields<T>, "not a wire type");
    std::apply([&](const auto&... field) { (hash_into(h, field), ...); }, fields(v));
  }
}

}  // namespace detail

template <WireValue T>
std::size_t hash_value(const T& value) {
  detail::Hasher h;
  detail::hash_into(h, value);
  return h.result();
}

// For unordered containers: std::unordered_set<Entry, wire::Hash>.
struct Hash {
  template <WireValue T>
  std::size_t operator()(const T& value) const {
    return hash_value(value);
  }
};

}  // namespace tarvex::wire
