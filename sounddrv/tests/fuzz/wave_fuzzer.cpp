// libFuzzer target of the WAV loader (make fuzz).
#include <cstdio>
#include <cstdlib>

#include "sounddrv/tests/fuzz/wave_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static wave_fuzz::World world;
  std::string problem = wave_fuzz::fuzz_one_input(world, data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "wave fuzzer: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
