// libFuzzer target of ztxb's readers of TITLE.DAT, MISC.DAT's songs, bank,
// level and intro pictures, MIDI songs and instrument blocks (make fuzz).
#include <cstdio>
#include <cstdlib>

#include "puzzle/tests/fuzz/loaders_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ztxb_fuzz::LoaderWorld world;
  std::string problem = ztxb_fuzz::fuzz_one_input(&world, data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "ztxb loaders fuzzer: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
