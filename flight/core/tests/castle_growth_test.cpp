// A castle grown by its builders from level 0 to 3 on a gentle slope, with
// the sample data set's castle footprints: the map after each level against
// the committed hashes (the height map around the castle at each level,
// side by side, is the picture written for review when they are rewritten or
// differ).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "flight/core/castles.h"
#include "flight/core/landscape.h"
#include "flight/core/tests/golden_text.h"
#include "flight/core/tests/players_fixture.h"
#include "flight/core/tests/sample_buildings.h"
#include "flight/core/world_queries.h"

namespace flight {

namespace {

constexpr int kCorner = 128;  // the castle's base corner, (128, 128)

// The 32 x 32 cells around the castle, eight pixels a cell, grey by height
// (black 0, white 120 and above); walkway tiles tinted green, so the
// courtyard the guards keep to shows.
pc::Frame height_picture() {
  constexpr int kCells = 32, kScale = 8, kSize = kCells * kScale;
  pc::Frame f;
  f.width = f.height = kSize;
  f.pixels.resize(size_t(kSize * kSize));
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      int i = map_index(kCorner - kCells / 2 + x / kScale, kCorner - kCells / 2 + y / kScale);
      uint32_t grey = uint32_t(std::min(255, height_map[i] * 255 / 120));
      bool walkway = terrain_type_map[i] == 21 || terrain_type_map[i] == 22;
      f.at(x, y) = walkway ? (grey / 2) << 16 | grey << 8 | grey / 2 : grey << 16 | grey << 8 | grey;
    }
  }
  return f;
}

class CastleGrowth : public PlayersTest {
 protected:
  void TearDown() override {
    unload_building_table();
    PlayersTest::TearDown();
  }
};

// Each builder lays the footprints of levels 1 up to its own in turn, the
// larger over the smaller, so at every level one ring of walls with towers
// at its corners stands round a courtyard at the site's level.
TEST_F(CastleGrowth, ACastleGrownFromLevelZeroToThreeLeavesTheCommittedMap) {
  play();
  load_sample_building_table();
  landscape_random = 1;  // the tiles' turns, drawn as the ground is textured
  // A gentle slope rising toward larger x, so the site's level shows.
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) height_map[map_index(x, y)] = uint8_t(24 + x / 8);

  Thing* k = thing_create(at(kCorner * 256, kCorner * 256, ground_height_at(at(kCorner * 256, kCorner * 256))),
                          kClassWizard, kCastleModel);
  ASSERT_NE(k, nullptr);
  k->owner = wizard()->owner;
  control().castle = thing_index(k);

  std::ostringstream log;
  std::vector<pc::Frame> levels;
  auto note = [&log](int level) {
    char line[160];
    std::snprintf(line, sizeof line, "level %d height %016llx type %016llx flags %016llx\n", level,
                  (unsigned long long)pc::fnv1a(height_map, sizeof height_map),
                  (unsigned long long)pc::fnv1a(terrain_type_map, sizeof terrain_type_map),
                  (unsigned long long)pc::fnv1a(cell_flag_map, sizeof cell_flag_map));
    log << line;
  };
  note(0);
  auto builders = [] {
    int n = 0;
    for (int i = 1; i < kThingSlots; ++i) n += thing_at(i)->thing_class == kClassEffect && thing_at(i)->model == 42;
    return n;
  };
  for (int level = 1; level <= 3; ++level) {
    // A new castle rises to level 1 on its own; then its owner asks it to grow.
    if (level > 1) k->flags |= kCastleGrowRequested;
    int turns = 0;
    do {
      turn();
    } while (++turns < 200 && !(k->state == 4 && k->castle_level() == level && builders() == 0));
    ASSERT_EQ(k->castle_level(), level);
    ASSERT_EQ(k->state, 4) << "standing again after " << turns << " turns";
    note(level);
    levels.push_back(height_picture());
  }

  expect_golden_text(log.str(), "castle_growth.txt", picture_of(side_by_side(levels)));
}

}  // namespace

}  // namespace flight
