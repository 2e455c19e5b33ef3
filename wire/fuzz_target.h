// The body of the wire fuzz targets: decode the input as a view model, an
// event, a request list or a query operation in one mode, and check that
// whatever decodes is written back as exactly the bytes it was read from,
// reads the same in the other mode, and reads the same (or fails the same)
// into a value held from before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "wire/codec.h"
#include "wire/random_values_test_support.h"
#include "wire/shell_values.h"

namespace tarvex::wire::fuzzing {

template <class T>
void check(std::span<const std::uint8_t> bytes, const Mode& mode) {
  auto value = decode<T>(bytes, mode);
  static const T before = [] {
    test::Rng rng(1);
    return test::random_value<T>(rng);
  }();
  T held = before;
  const auto failure = decode_into(held, bytes, mode);
  if (value.has_value() == failure.has_value()) std::abort();
  if (failure && *failure != value.error()) std::abort();
  if (!value) return;
  if (!(held == *value)) std::abort();
  const Bytes again = encode(*value);
  const bool whole = again.size() == bytes.size();
  // The shell reads only whole inputs; the core reads a prefix.
  if (again.size() > bytes.size() || (mode.refuses_trailing_bytes() && !whole) ||
      !std::equal(again.begin(), again.end(), bytes.begin())) {
    std::abort();
  }
  const Mode& other = mode.refuses_trailing_bytes() ? Mode::core() : Mode::shell();
  auto copy = decode<T>(std::span(again), other);
  if (copy && !(*copy == *value)) std::abort();
  if (!copy && mode.refuses_trailing_bytes()) std::abort();
}

inline int run(const std::uint8_t* data, std::size_t size, const Mode& mode) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      check<ViewModel>(bytes, mode);
      break;
    case 1:
      check<Event>(bytes, mode);
      break;
    case 2:
      check<Requests>(bytes, mode);
      break;
    default:
      check<QueryOperation>(bytes, mode);
  }
  return 0;
}

}  // namespace tarvex::wire::fuzzing
