// Writes the RNC fuzzer's seed corpus into a folder: rnc_fuzz_seeds DIR.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "flight/core/tests/fuzz/rnc_fuzz.h"

// Writes each packed block of the RNC seed corpus to DIR as seed0, seed1 and so on, creating DIR
// if needed; any argument count other than one prints the usage line and returns 2.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: rnc_fuzz_seeds DIR\n");
    return 2;
  }
  std::filesystem::create_directories(argv[1]);
  auto seeds = flight::rnc_fuzz::seed_corpus();
  for (size_t i = 0; i < seeds.size(); ++i) {
    std::ofstream f(std::filesystem::path(argv[1]) / ("seed" + std::to_string(i)), std::ios::binary);
    f.write(reinterpret_cast<const char*>(seeds[i].data()), std::streamsize(seeds[i].size()));
  }
  return 0;
}
