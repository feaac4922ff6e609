// libFuzzer target of the FM bank reader and the instrument lookup (make fuzz).
#include <cstdio>
#include <cstdlib>

#include "sounddrv/tests/fuzz/music_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sounddrv_fuzz::MusicWorld world;
  std::string problem = sounddrv_fuzz::bank_one_input(world, data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "FM bank fuzzer: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
