// The benchmarks' timing of one call per iteration, for ratios against a
// reference timed the same way in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

namespace tarvex::bench {

// Times each call of `call` over the state's iterations; the mean seconds per
// call (0 when there was none), with the number of calls in `calls`.
template <class F>
double mean_seconds(benchmark::State& state, F&& call, std::int64_t* calls = nullptr) {
  double total = 0;
  std::int64_t count = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    call();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    ++count;
  }
  if (calls != nullptr) *calls = count;
  return count == 0 ? 0 : total / static_cast<double>(count);
}

}  // namespace tarvex::bench
