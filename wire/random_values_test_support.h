// Test support: random wire values of every type, built by walking the
// schema, and single-field mutations of a value. Used by tests, fuzz seeds
// and benchmarks; not part of the codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "util/ascii.h"
#include "util/utf8.h"
#include "wire/schema.h"

namespace tarvex::test {

using Rng = std::mt19937_64;

// Bytes from hexadecimal digits; blanks and commas between them are skipped.
inline std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  int high = -1;
  for (char c : hex) {
    const int digit = ascii::hex_value(c);
    if (digit < 0) continue;
    if (high < 0) {
      high = digit;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  return out;
}

// Valid UTF-8 of 0 to `max_scalars` scalars, mixing ASCII with 2-, 3- and
// 4-byte forms.
inline std::string random_text(Rng& rng, std::size_t max_scalars = 12) {
  std::string out;
  const std::size_t n = std::uniform_int_distribution<std::size_t>(0, max_scalars)(rng);
  for (std::size_t i = 0; i < n; ++i) {
    switch (rng() % 8) {
      case 0:
        utf8::append(out, static_cast<char32_t>(0x80 + rng() % 0x780));
        break;
      case 1:
        utf8::append(out, static_cast<char32_t>(0xE000 + rng() % 0x2000));
        break;
      case 2:
        utf8::append(out, static_cast<char32_t>(0x10000 + rng() % 0x100000));
        break;
      default:
        out.push_back(static_cast<char>(rng() % 0x80));
    }
  }
  return out;
}

// `depth` bounds how many more list levels get elements, so recursive types end.
template <class T>
T random_value(Rng& rng, int depth = 3);

namespace detail {

template <class T, std::size_t I>
T random_case(Rng& rng, int depth) {
  return T(random_value<std::variant_alternative_t<I, typename T::Value>>(rng, depth));
}

template <class T, std::size_t... I>
T random_case_of(Rng& rng, int depth, std::size_t index, std::index_sequence<I...>) {
  T out;
  static_cast<void>(((index == I ? (out = random_case<T, I>(rng, depth), true) : false) || ...));
  return out;
}

}  // namespace detail

template <class T>
T random_value(Rng& rng, int depth) {
  if constexpr (std::is_same_v<T, bool>) {
    return rng() % 2 == 1;
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return static_cast<std::uint32_t>(rng() % 3 == 0 ? rng() % 300 : rng());
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return rng() % 3 == 0 ? rng() % 300 : rng();
  } else if constexpr (std::is_same_v<T, std::string>) {
    return random_text(rng);
  } else if constexpr (std::is_same_v<T, wire::SharedTable>) {
    return wire::SharedTable(random_value<wire::QueryTable>(rng, depth));
  } else if constexpr (std::is_same_v<T, wire::SharedResult>) {
    wire::SharedResult out;
    out.held() = random_value<std::optional<wire::SharedTable>>(rng, depth);
    return out;
  } else if constexpr (wire::detail::IsOptional<T>::value) {
    if (rng() % 2 == 0) return std::nullopt;
    return random_value<typename T::value_type>(rng, depth);
  } else if constexpr (wire::detail::IsVector<T>::value) {
    T out;
    const std::size_t n = depth <= 0 ? 0 : rng() % 4;
    for (std::size_t i = 0; i < n; ++i) {
      out.push_back(random_value<typename T::value_type>(rng, depth - 1));
    }
    return out;
  } else if constexpr (wire::PlainEnum<T>) {
    return static_cast<T>(rng() % wire::Schema<T>::kCount);
  } else if constexpr (wire::PayloadEnum<T>) {
    constexpr std::size_t kCount = std::variant_size_v<typename T::Value>;
    return detail::random_case_of<T>(rng, depth, rng() % kCount,
                                     std::make_index_sequence<kCount>());
  } else {
    static_assert(wire::WithFields<T>, "not a wire type");
    T out{};
    std::apply(
        [&](auto&... field) {
          ((field = random_value<std::remove_cvref_t<decltype(field)>>(rng, depth)), ...);
        },
        wire::fields(out));
    return out;
  }
}

// Changes the `k`-th changeable part of `v` (a number, a bool, a text, an
// optional's presence, a list's length, an enumeration's case), counting in
// wire order and descending into the parts present. Returns true when it
// made the change; otherwise `k` is reduced by the parts of `v`.
template <class T>
bool mutate(T& v, std::size_t& k) {
  if constexpr (wire::WithFields<T>) {
    // A record or case is no part of its own: only its fields are.
    return std::apply([&](auto&... field) { return (mutate(field, k) || ...); }, wire::fields(v));
  } else if constexpr (std::is_same_v<T, wire::SharedTable>) {
    // Shared tables are immutable: the changed one is a copy.
    wire::QueryTable table = *v;
    if (!mutate(table, k)) return false;
    v = wire::SharedTable(std::move(table));
    return true;
  } else if constexpr (std::is_same_v<T, wire::SharedResult>) {
    return mutate(v.held(), k);
  } else {
    const bool here = k == 0;
    if (!here) --k;
    if constexpr (std::is_same_v<T, bool>) {
      if (here) v = !v;
      return here;
    } else if constexpr (std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t>) {
      if (here) v = static_cast<T>(v + 1);
      return here;
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (here) v.push_back('x');
      return here;
    } else if constexpr (wire::detail::IsOptional<T>::value) {
      if (!here) return v && mutate(*v, k);
      if (v) {
        v.reset();
      } else {
        v.emplace();
      }
      return true;
    } else if constexpr (wire::detail::IsVector<T>::value) {
      if (here) {
        v.emplace_back();
        return true;
      }
      for (auto& element : v) {
        if (mutate(element, k)) return true;
      }
      return false;
    } else if constexpr (wire::PlainEnum<T>) {
      if (here) v = static_cast<T>((static_cast<std::uint32_t>(v) + 1) % wire::Schema<T>::kCount);
      return here;
    } else {
      static_assert(wire::PayloadEnum<T>, "not a wire type");
      constexpr std::size_t kCount = std::variant_size_v<typename T::Value>;
      if (!here) return std::visit([&](auto& c) { return mutate(c, k); }, v.value);
      Rng rng(0);
      v = detail::random_case_of<T>(rng, 0, (v.index() + 1) % kCount,
                                    std::make_index_sequence<kCount>());
      return true;
    }
  }
}

}  // namespace tarvex::test
