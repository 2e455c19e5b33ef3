/*
 * Supplies the per-process hash seed: two random_device draws, the first in the high 32 bits,
 * computed once.
 */
#include "wire/hash.h"

#include <random>

namespace tarvex::wire::detail {

std::uint64_t hash_seed() {
  static const std::uint64_t seed = [] {
    std::random_device device;
    return (std::uint64_t{device()} << 32) | device();
  }();
  return seed;
}

}  // namespace tarvex::wire::detail
