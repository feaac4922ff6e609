// libFuzzer target of the RNC unpacker (make fuzz).
#include <cstdio>
#include <cstdlib>

#include "flight/core/tests/fuzz/rnc_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string problem = flight::rnc_fuzz::fuzz_one_input(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "rnc fuzzer: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
