// libFuzzer target of the decoder and the reader (make fuzz).
#include <cstdio>
#include <cstdlib>

#include "install/tests/fuzz/archive_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static install_fuzz::ReaderWorld world;
  std::string problem = install_fuzz::fuzz_one_input(&world, data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "archive fuzzer: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
