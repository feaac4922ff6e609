// Writes a music fuzz target's seeds into a folder: midi_fuzz_seeds DIR (the
// MIDI files), or fm_bank_fuzz_seeds DIR (the FM banks).
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "sounddrv/tests/fuzz/music_fuzz.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
#ifdef FM_BANK_SEEDS
  auto seeds = sounddrv_fuzz::bank_seeds();
#else
  auto seeds = sounddrv_fuzz::midi_seeds();
#endif
  std::filesystem::create_directories(argv[1]);
  for (size_t i = 0; i < seeds.size(); ++i) {
    std::ofstream f(std::filesystem::path(argv[1]) / ("seed" + std::to_string(i)), std::ios::binary);
    f.write(reinterpret_cast<const char*>(seeds[i].data()), std::streamsize(seeds[i].size()));
  }
  return 0;
}
