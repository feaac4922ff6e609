// Writes kelvar's sample data set into the folder given.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tools/kelvar/kelvar_data.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gen_kelvar_data DIR\n");
    return 2;
  }
  // Without an error_code this call throws if the folder cannot be created.
  std::filesystem::create_directories(argv[1]);
  for (const auto& [name, bytes] : kelvar_data::all_files()) {
    // Files are written one by one; a failed write ends the run with the files already written
    // left in place.
    std::ofstream out(std::filesystem::path(argv[1]) / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "gen_kelvar_data: cannot write %s\n", name.c_str());
      return 1;
    }
  }
  return 0;
}
