// Writes the WAV fuzzer's seed corpus into a folder: wave_fuzz_seeds DIR.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "sounddrv/tests/fuzz/wave_fuzz.h"

// Writes the seeds as seed0, seed1 and so on, in corpus order; with no folder argument or extra
// arguments it writes nothing and exits with 2.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: wave_fuzz_seeds DIR\n");
    return 2;
  }
  // The folder and any missing parents are created first.
  std::filesystem::create_directories(argv[1]);
  auto seeds = wave_fuzz::seed_corpus();
  for (size_t i = 0; i < seeds.size(); ++i) {
    std::ofstream f(std::filesystem::path(argv[1]) / ("seed" + std::to_string(i)), std::ios::binary);
    f.write(reinterpret_cast<const char*>(seeds[i].data()), std::streamsize(seeds[i].size()));
  }
  return 0;
}
