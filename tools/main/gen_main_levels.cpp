// Writes main's sample levels and search rings into a data folder:
//   levels/dlevels.dat, levels/dlevels.tab  the sample levels; level 0 stored
//                                           plain, the others RNC-packed
//   data/search.dat                         the 32 x 32 ring grid
// Usage: gen_main_levels OUTPUT_DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tools/formats/rnc_pack.h"
#include "tools/main/main_levels.h"

namespace {

// Builds each sample level, keeps level 0 as raw bytes and RNC-packs the others, then lays the
// records out as dlevels.dat and dlevels.tab and writes them with the ring grid. A level that
// cannot be packed or a file that cannot be written exits with 1; a wrong argument count exits
// with 2.
bool write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  // Checked after close, so a failed open, write or flush all land here.
  if (!out) {
    std::fprintf(stderr, "gen_main_levels: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gen_main_levels OUTPUT_DIR\n");
    return 2;
  }
  std::filesystem::path out = argv[1];

  std::vector<std::vector<uint8_t>> records;
  for (int n = 0; n < kSampleLevels; ++n) {
    flight::LevelRecord level;
    make_sample_level(n, &level);
    // The record is copied byte for byte as it sits in memory, sizeof level bytes including any
    // padding.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&level);
    std::vector<uint8_t> plain(bytes, bytes + sizeof level);
    if (n == 0) {
      records.push_back(plain);
      continue;
    }
    std::vector<uint8_t> packed = rnc_pack(plain);
    // An empty result means the level did not pack; nothing has been written yet when the run
    // stops here.
    if (packed.empty()) {
      std::fprintf(stderr, "gen_main_levels: level %d does not pack\n", n);
      return 1;
    }
    records.push_back(packed);
  }
  std::vector<uint8_t> dat, tab;
  build_level_files(records, &dat, &tab);

  std::vector<uint8_t> grid(32 * 32);
  make_ring_grid(grid.data());

  // The && chain stops at the first failed write, leaving the later files unwritten.
  bool ok = write_file(out / "levels" / "dlevels.dat", dat) && write_file(out / "levels" / "dlevels.tab", tab) &&
            write_file(out / "data" / "search.dat", grid);
  return ok ? 0 : 1;
}
