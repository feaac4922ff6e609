// Writes setup's sound test files into a folder: gen_setup_sound DIR
// (test.wav, test.mid, and SOUND\wav.cfg with its effect WAVs and FM bank).
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tools/setup/setup_sound_data.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gen_setup_sound DIR\n");
    return 2;
  }
  std::filesystem::path dir = argv[1];
  for (const tools::SoundDataFile& file : tools::setup_sound_files()) {
    std::filesystem::path path = dir / file.name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(file.data.data()), std::streamsize(file.data.size()));
    if (!f) {
      std::fprintf(stderr, "gen_setup_sound: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
