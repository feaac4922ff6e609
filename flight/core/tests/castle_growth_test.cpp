// A castle grown by its builders from level 0 to 3 on a gentle slope, with
// the sample data set's castle footprints: the map after each level against
// the committed hashes (UPDATE_GOLDEN=1 rewrites them and writes a picture
// of the height map around the castle for review).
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
#include "tools/png_preview.h"

namespace flight {

namespace {

constexpr int kCorner = 128;  // the castle's base corner, (128, 128)

// The 32 x 32 cells around the castle, eight pixels a cell, grey by height
// (black 0, white 120 and above); walkway tiles tinted green, so the
// courtyard the guards keep to shows.
void write_height_picture(const std::filesystem::path& path) {
  constexpr int kCells = 32, kScale = 8, kSize = kCells * kScale;
  std::vector<uint8_t> palette(768), pixels(kSize * kSize);
  for (int i = 0; i < 128; ++i) {
    uint8_t v = uint8_t(i / 2);
    palette[i * 3] = palette[i * 3 + 1] = palette[i * 3 + 2] = v;
    palette[(128 + i) * 3] = uint8_t(v / 2);
    palette[(128 + i) * 3 + 1] = v;
    palette[(128 + i) * 3 + 2] = uint8_t(v / 2);
  }
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      int i = map_index(kCorner - kCells / 2 + x / kScale, kCorner - kCells / 2 + y / kScale);
      int grey = std::min(127, height_map[i] * 127 / 120);
      bool walkway = terrain_type_map[i] == 21 || terrain_type_map[i] == 22;
      pixels[size_t(y * kSize + x)] = uint8_t(walkway ? 128 + grey : grey);
    }
  }
  std::string error;
  EXPECT_TRUE(write_indexed_png(path.string(), pixels.data(), kSize, kSize, kSize, palette.data(), error)) << error;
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
                          kClassWizard, 2);
  ASSERT_NE(k, nullptr);
  k->owner = wizard()->owner;
  control().castle = thing_index(k);

  std::ostringstream log;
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
    if (updating_golden()) {
      const auto dir = testing_support::golden_review_path("flight/core/tests/golden/castle_growth");
      std::filesystem::create_directories(dir);
      write_height_picture(dir / ("level" + std::to_string(level) + ".png"));
    }
  }

  expect_golden_text(log.str(), "castle_growth.txt");
}

}  // namespace

}  // namespace flight
