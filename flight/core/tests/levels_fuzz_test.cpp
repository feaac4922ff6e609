// Level files over their fuzz seeds and deterministic mutations of them: each
// input sets up a level (the empty one when refused) and plays, never ending
// in a platform failure (nor, in the sanitizer build, in a report). The
// target keeps the landscapes it generates; a kept one must be the very one
// the generator makes.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "flight/core/tests/fuzz/landscape_keeper.h"
#include "flight/core/tests/pc_world_fixture.h"
#include "platform/tests/fuzz_target.h"
#include "tools/main/main_levels.h"

namespace flight::levels_fuzz {
extern const pc::fuzz::Target kLevelsTarget;
}

namespace flight {
namespace {

TEST(LevelsFuzz, SeedsAndMutationsSetUpALevelOrTheEmptyOne) {
  EXPECT_EQ(pc::fuzz::replay(flight::levels_fuzz::kLevelsTarget), "");
  EXPECT_EQ(landscape_generator, &generate_landscape);  // left as it found it
}

// Everything a level's play reads of its landscape.
struct LandscapeState {
  std::vector<uint8_t> heights, types, shades, flags;
  std::vector<uint16_t> things;
  uint16_t random;
  uint8_t flat;
  uint32_t seed;

  static LandscapeState now() {
    return {std::vector<uint8_t>(height_map, height_map + kMapCells),
            std::vector<uint8_t>(terrain_type_map, terrain_type_map + kMapCells),
            std::vector<uint8_t>(cell_shade_map, cell_shade_map + kMapCells),
            std::vector<uint8_t>(cell_flag_map, cell_flag_map + kMapCells),
            std::vector<uint16_t>(cell_thing_map, cell_thing_map + kMapCells),
            landscape_random,
            terrain_cell_flat,
            uint32_t(world->seed)};
  }
  bool operator==(const LandscapeState&) const = default;
};

using LandscapeKeeperTest = PcWorldTest;

TEST_F(LandscapeKeeperTest, AKeptLandscapeIsTheOneTheGeneratorMakesAfterAnyOther) {
  fuzz::LandscapeKeeper keeper;
  std::vector<LevelRecord> levels(kSampleLevels);
  std::vector<LandscapeState> generated;
  for (int n = 0; n < kSampleLevels; ++n) {
    make_sample_level(n, &levels[size_t(n)]);
    generate_landscape(levels[size_t(n)]);
    generated.push_back(LandscapeState::now());
  }
  // Each level once through the keeper, then each again in another order, over what the last one left.
  for (int n = 0; n < kSampleLevels; ++n) keeper.make(levels[size_t(n)]);
  for (int n = kSampleLevels - 1; n >= 0; --n) {
    keeper.make(levels[size_t(n)]);
    EXPECT_TRUE(LandscapeState::now() == generated[size_t(n)]) << "level " << n;
  }
  std::set<fuzz::LandscapeKeeper::Key> distinct;
  for (const LevelRecord& l : levels) distinct.insert(fuzz::LandscapeKeeper::key_of(l));
  EXPECT_EQ(keeper.hits(), 2 * levels.size() - distinct.size());
}

}  // namespace
}  // namespace flight
