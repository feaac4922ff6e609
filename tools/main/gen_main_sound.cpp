// Writes main's sample sound and music banks and FM instrument banks into a
// data folder.
// Usage: gen_main_sound [--plain] OUTPUT_DIR   (default: bank data RNC-packed)
#include <cstdio>
#include <cstring>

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
  return write_sample_files(tools::main_sound_files(packed), out_dir, "gen_main_sound") ? 0 : 1;
}
