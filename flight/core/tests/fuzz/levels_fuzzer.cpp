// Fuzz target of main's level files: byte 0 picks whether the rest is one
// level record (levels/dlevels.dat holding it alone, packed or plain) or the
// offset table (levels/dlevels.tab beside the sample records), and which level
// is asked for. The level is set up as at a level start and plays some turns.
#include <array>
#include <utility>

#include "flight/core/data_files.h"
#include "flight/core/level_setup.h"
#include "flight/core/tests/fuzz/kept_disk.h"
#include "flight/core/tests/fuzz/landscape_keeper.h"
#include "flight/core/tests/world_fixture.h"
#include "flight/core/world.h"
#include "platform/tests/fuzz_target.h"
#include "tools/formats/rnc_pack.h"
#include "tools/main/main_levels.h"

namespace flight::levels_fuzz {
namespace {

pc::Static<std::array<uint8_t, kWorkBufferSize>> work_area;

std::vector<uint8_t> record_bytes(int n, bool packed) {
  LevelRecord r;
  make_sample_level(n, &r);
  auto p = reinterpret_cast<const uint8_t*>(&r);
  std::vector<uint8_t> plain(p, p + sizeof r);
  return packed ? rnc_pack(plain) : plain;
}

// Packed once: packing is most of the work of an input otherwise.
void sample_files(std::vector<uint8_t>* dat, std::vector<uint8_t>* tab) {
  static const auto files = [] {
    std::vector<std::vector<uint8_t>> records;
    for (int n = 0; n < kSampleLevels; ++n) records.push_back(record_bytes(n, n != 0));
    std::pair<std::vector<uint8_t>, std::vector<uint8_t>> f;
    build_level_files(records, &f.first, &f.second);
    return f;
  }();
  *dat = files.first;
  *tab = files.second;
}

std::string one_input(const uint8_t* data, size_t size) {
  static pc::fuzz::DiskWorld disk("main");
  if (size == 0) return "";
  bool table = data[0] & 1;
  int16_t level = table ? int16_t(data[0] >> 1 & 3) : 0;
  disk.power_on();
  use_test_world();
  reset_free_things();
  *work_buffer = work_area->data();
  static fuzz::KeptDisk kept(disk);
  std::vector<uint8_t> dat, tab;
  if (table) {
    sample_files(&dat, &tab);
    tab.assign(data + 1, data + size);
  } else {
    build_level_files({std::vector<uint8_t>(data + 1, data + size)}, &dat, &tab);
  }
  kept.hold({{"levels/dlevels.dat", dat.data(), dat.size()}, {"levels/dlevels.tab", tab.data(), tab.size()}});
  // Most inputs share their landscape with an input before: generating it
  // again would be most of the work of each.
  fuzz::LandscapeKeeper::use(true);
  std::string problem = pc::fuzz::run_loader([level] {
    game_state->level = level;
    load_level();
    for (int turn = 0; turn < 30; ++turn) world_tick();
  });
  fuzz::LandscapeKeeper::use(false);
  *work_buffer = nullptr;
  return problem;
}

std::vector<pc::fuzz::Bytes> seeds() {
  std::vector<pc::fuzz::Bytes> out;
  for (int n = 0; n < kSampleLevels; ++n) out.push_back(pc::fuzz::tagged(0, record_bytes(n, n == 1)));
  std::vector<uint8_t> dat, tab;
  sample_files(&dat, &tab);
  for (uint8_t level = 0; level < kSampleLevels; ++level) out.push_back(pc::fuzz::tagged(uint8_t(1 | level << 1), tab));
  return out;
}

}  // namespace
extern const pc::fuzz::Target kLevelsTarget = {"main_levels", one_input, seeds, 40};
}  // namespace flight::levels_fuzz

PC_FUZZER_ENTRY(flight::levels_fuzz::kLevelsTarget)
