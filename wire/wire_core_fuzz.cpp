// libFuzzer target: the decoders in the core's mode.
#include "wire/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tarvex::wire::fuzzing::run(data, size, tarvex::wire::Mode::core());
}
