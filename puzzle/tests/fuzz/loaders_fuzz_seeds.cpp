// Writes the seed corpus of ztxb's reader fuzzing into a folder: ztxb_fuzz_seeds DIR.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "puzzle/tests/fuzz/loaders_fuzz_seeds.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ztxb_fuzz_seeds DIR\n");
    return 2;
  }
  std::filesystem::create_directories(argv[1]);
  auto seeds = ztxb_fuzz::seed_corpus();
  for (size_t i = 0; i < seeds.size(); ++i) {
    std::ofstream f(std::filesystem::path(argv[1]) / ("seed" + std::to_string(i)), std::ios::binary);
    f.write(reinterpret_cast<const char*>(seeds[i].data()), std::streamsize(seeds[i].size()));
  }
  return 0;
}
