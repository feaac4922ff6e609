// Writes main's sample data set (all but the levels and the search rings,
// which gen_main_levels writes) into a data folder.
// Usage: gen_main_data [--plain | --packed] OUTPUT_DIR
//   default: files of 4 KB and more RNC-packed; --plain none; --packed all.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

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
  for (const SampleFile& f : sample_main_files(packing)) {
    std::filesystem::path path = std::filesystem::path(out_dir) / f.name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
    out.close();
    if (!out) {
      std::fprintf(stderr, "gen_main_data: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
