// Writes ztxb's sample data set into a folder: gen_ztxb_data DIR
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tools/ztxb/ztxb_data.h"

int main(int argc, char** argv) {
  // Exactly one argument; bad usage exits with 2, a failed write with 1.
  if (argc != 2) {
    std::fprintf(stderr, "usage: gen_ztxb_data DIR\n");
    return 2;
  }
  std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  for (const auto& [name, bytes] : ztxb_data::sample_files()) {
    // Binary and truncating, so a rerun replaces older files.
    std::ofstream f(dir / name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Checked after the write, so failing to open and failing to write both report.
    if (!f) {
      std::fprintf(stderr, "gen_ztxb_data: cannot write %s\n", (dir / name).c_str());
      return 1;
    }
  }
  return 0;
}
