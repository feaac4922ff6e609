// Writes main's sample sound and music banks and FM instrument banks into a
// data folder.
// Usage: gen_main_sound [--plain] OUTPUT_DIR   (default: bank data RNC-packed)
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tools/main/main_sound.h"

int main(int argc, char** argv) {
  bool packed = true;
  const char* out_dir = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--plain") == 0) packed = false;
    else if (!out_dir && argv[i][0] != '-') out_dir = argv[i];
    else out_dir = nullptr, i = argc;
  }
  if (!out_dir) {
    std::fprintf(stderr, "usage: gen_main_sound [--plain] OUTPUT_DIR\n");
    return 2;
  }
  for (const SampleFile& f : tools::main_sound_files(packed)) {
    std::filesystem::path path = std::filesystem::path(out_dir) / f.name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
    out.close();
    if (!out) {
      std::fprintf(stderr, "gen_main_sound: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
