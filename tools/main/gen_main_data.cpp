// Writes main's sample data set (all but the levels and the search rings,
// which gen_main_levels writes) into a data folder.
// Usage: gen_main_data [--plain | --packed] OUTPUT_DIR
//   default: files of 4 KB and more RNC-packed; --plain none; --packed all.
#include <cstdio>
#include <cstring>

#include "tools/main/main_data.h"

int main(int argc, char** argv) {
  SamplePacking packing = SamplePacking::Large;
  const char* out_dir = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--plain") == 0)
      packing = SamplePacking::Plain;
    else if (std::strcmp(argv[i], "--packed") == 0)
      packing = SamplePacking::All;
    else if (!out_dir && argv[i][0] != '-')
      out_dir = argv[i];
    else
      out_dir = nullptr, i = argc;
  }
  if (!out_dir) {
    std::fprintf(stderr, "usage: gen_main_data [--plain | --packed] OUTPUT_DIR\n");
    return 2;
  }
  return write_sample_files(sample_main_files(packing), out_dir, "gen_main_data") ? 0 : 1;
}
