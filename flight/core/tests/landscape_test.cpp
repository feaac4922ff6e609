// Landscape generation: heights, rivers, tiles and the ground height, and
// golden hashes of the sample levels' maps (their height maps side by side
// are the picture written for review when the hashes are rewritten or differ).
#include "platform/tests/source_path.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <sstream>
#include <string>

#include "flight/core/tests/golden_text.h"
#include "flight/core/tests/pc_world_fixture.h"
#include "tools/formats/rnc_pack.h"
#include "tools/main/main_levels.h"

namespace flight {

namespace {

// Writes one corner's height through map_index; the value is cut to its low byte, so callers keep
// heights in 0..255.
void set_height(int x, int y, int h) { height_map[map_index(x, y)] = uint8_t(h); }

// Each test works on the world maps the fixture provides; generate_sample builds sample level n
// and runs the full generation, overwriting every map the tests read.
class Landscape : public PcWorldTest {
 protected:
  static void generate_sample(int n) {
    LevelRecord level;
    make_sample_level(n, &level);
    generate_landscape(level);
  }
};

// One cell spans 256 world units, so c * 256 lands exactly on a corner, where no interpolation
// applies: height 200 must read 6400.
TEST_F(Landscape, HeightAtACornerIsThirtyTwoTimesItsHeight) {
  uint32_t s = 99;
  // Heights 0..200 from the top byte of each seed_step, so many different corner values are
  // checked.
  for (int i = 0; i < kMapCells; ++i) height_map[i] = uint8_t((s = seed_step(s)) >> 24) % 201;
  const int corners[][2] = {{0, 0}, {1, 0}, {0, 1}, {17, 93}, {255, 0}, {0, 255}, {255, 255}, {128, 128}};
  for (const auto& c : corners) {
    EXPECT_EQ(terrain_height_at(uint16_t(c[0] * 256), uint16_t(c[1] * 256)), 32 * height_map[map_index(c[0], c[1])])
        << c[0] << "," << c[1];
  }
}

// Each cell is two triangles: on even cells (x + y even) split from (x, y) to
// (x + 1, y + 1), on odd cells from (x + 1, y) to (x, y + 1). A corner off a
// triangle has no say in the heights inside it.
TEST_F(Landscape, CellsSplitAlongCheckerboardDiagonals) {
  struct Case {
    int cx;           // cell (cx, 0)
    int kx, ky;       // the corner changed
    bool (*unaffected)(int fx, int fy);
  };
  // Each predicate picks the part of the cell, with fx and fy in 0..255, lying in the triangle
  // without the changed corner. For an even cell and corner (x + 1, y), that is fx <= fy, the half
  // holding (x, y + 1), with the diagonal itself included.
  const Case cases[] = {
      {0, 1, 0, [](int fx, int fy) { return fx <= fy; }},        // even cell, corner (x + 1, y)
      {0, 0, 1, [](int fx, int fy) { return fx > fy; }},         // even cell, corner (x, y + 1)
      {1, 2, 1, [](int fx, int fy) { return fx + fy < 256; }},   // odd cell, corner (x + 1, y + 1)
      {1, 1, 0, [](int fx, int fy) { return fx + fy >= 256; }},  // odd cell, corner (x, y)
  };
  // The ramp is rebuilt for every case so the corner raised by one case does not change the next
  // case's baseline.
  for (const Case& c : cases) {
    for (int x = 0; x < 3; ++x) {
      set_height(x, 0, 10 + 10 * x);
      set_height(x, 1, 40 + 15 * x);
    }
    int32_t before[16][16];
    // A 16 x 16 grid at steps of 17 covers fractions 0..255 of cell cx along x and of row 0 along
    // y.
    for (int i = 0; i < 16; ++i)
      for (int j = 0; j < 16; ++j) before[i][j] = terrain_height_at(uint16_t(c.cx * 256 + i * 17), uint16_t(j * 17));
    set_height(c.kx, c.ky, 200);
    int unaffected = 0;
    for (int i = 0; i < 16; ++i) {
      for (int j = 0; j < 16; ++j) {
        int fx = i * 17, fy = j * 17;
        int32_t now = terrain_height_at(uint16_t(c.cx * 256 + fx), uint16_t(fy));
        if (c.unaffected(fx, fy)) {
          ++unaffected;
          EXPECT_EQ(now, before[i][j]) << "cell " << c.cx << " corner " << c.kx << "," << c.ky << " at " << fx << ","
                                       << fy;
        }
      }
    }
    // About half of the 256 samples should pass each predicate; this guards against a predicate
    // that matches almost nothing and checks nothing.
    EXPECT_GT(unaffected, 100);
  }
}

TEST_F(Landscape, HeightBetweenCornersFollowsTheSlope) {
  // A ramp along x on an even cell and on an odd one: 8 units of height per
  // cell is 256 world units, one per 1/256 of a cell.
  for (int x = 0; x < 3; ++x) {
    // 8 height units per cell times 32 gives 256 world units per cell, so on this ramp the height
    // equals world x wherever y falls in the cell.
    set_height(x, 0, 8 * x);
    set_height(x, 1, 8 * x);
  }
  EXPECT_EQ(terrain_height_at(128, 0), 128);
  EXPECT_EQ(terrain_height_at(64, 200), 64);
  // Cell (1, 0) is odd, so this checks the other diagonal: x = 356 must read 356.
  EXPECT_EQ(terrain_height_at(256 + 100, 20), 256 + 100);
  EXPECT_EQ(terrain_height_at(256 + 128, 127), 256 + 128);
}

TEST_F(Landscape, GeneratedHeightsStayWithinTheRange) {
  for (int n = 0; n < kSampleLevels; ++n) {
    generate_sample(n);
    int hi = 0;
    // Finds the highest corner of the generated map.
    for (uint8_t h : height_map) hi = h > hi ? h : hi;
    EXPECT_LE(hi, 196) << n;
    EXPECT_GT(hi, 0) << n;
    for (uint8_t t : terrain_type_map) ASSERT_LT(t, kTiles) << n;
    // Every cell's shade lies in 28..47 whatever its slope.
    for (uint8_t s : cell_shade_map) ASSERT_TRUE(s >= 28 && s <= 47) << n;
    for (uint16_t c : cell_thing_map) ASSERT_EQ(c, 0) << "the work map is cleared";
  }
}

// Only the fractal and the normalisation run here, so cut_rivers sees the same heights in each
// part of the test.
TEST_F(Landscape, RiversCutOnlyWhenAsked) {
  LevelRecord level;
  make_sample_level(0, &level);
  terrain_generate_fractal(uint16_t(level.landscape_seed), uint16_t(level.fractal_start_cell),
                           int16_t(uint16_t(level.fractal_start_height)), uint16_t(level.fractal_roughness));
  normalise_heights();
  uint8_t heights[kMapCells];
  std::memcpy(heights, height_map, sizeof heights);

  // Counts cells that still have height but carry flag 0, the mark a river leaves on the land it
  // cuts.
  auto land_turned_water = [&] {
    int n = 0;
    for (int i = 0; i < kMapCells; ++i) n += height_map[i] != 0 && cell_flag_map[i] == 0;
    return n;
  };
  // landscape_random is reset before each cut so every run starts from the same random sequence.
  landscape_random = 1;
  // A count of zero rivers must leave both heights and flags unchanged.
  cut_rivers(0, 60);
  EXPECT_EQ(land_turned_water(), 0);
  EXPECT_EQ(std::memcmp(heights, height_map, sizeof heights), 0);

  landscape_random = 1;
  cut_rivers(3, 60);
  EXPECT_GT(land_turned_water(), 0);

  // No corner high enough for a source: nothing is cut and the cutting ends.
  std::memcpy(height_map, heights, sizeof heights);
  landscape_random = 1;
  // A minimum source height of 250 is met by no corner here, so the search for sources has to give
  // up instead of looping.
  cut_rivers(5, 250);
  EXPECT_EQ(land_turned_water(), 0);
  EXPECT_EQ(std::memcmp(heights, height_map, sizeof heights), 0);
  // Through the full generation, 50 rivers that can never find a source must still let it finish.
  level.river_min_height = 255;
  level.river_count = 50;
  generate_landscape(level);  // completes
}

TEST_F(Landscape, ARiverRunsDownhillToTheWater) {
  // A valley falling from x = 40 to the sea at x = 10 along row 50.
  for (int i = 0; i < kMapCells; ++i) height_map[i] = 100;
  for (int x = 10; x <= 40; ++x) set_height(x, 50, (x - 10) * 2);
  for (int x = 0; x < 10; ++x) set_height(x, 50, 0);
  // Land is flagged 5 and sea, at height 0, flagged 0, so a cleared flag marks the river's path.
  for (int i = 0; i < kMapCells; ++i) cell_flag_map[i] = height_map[i] ? 5 : 0;
  cut_river(map_index(40, 50));
  // Every channel cell from the source down to the first sea cell loses its flag.
  for (int x = 11; x <= 40; ++x) EXPECT_EQ(cell_flag_map[map_index(x, 50)], 0) << x;
  // The row beside the channel keeps its flag: the river stays one cell wide on this slope.
  EXPECT_EQ(cell_flag_map[map_index(40, 49)], 5);
}

TEST_F(Landscape, CornerPatternNoTileCoversGetsTileOne) {
  // Kinds 2 and 6 never meet on one tile.
  const uint8_t kinds[4] = {2, 6, 2, 6};
  int x = 40, y = 40;
  // Corners go (x, y), (x + 1, y), (x + 1, y + 1), (x, y + 1), the order of the base-7 digits of
  // the selection index.
  cell_flag_map[map_index(x, y)] = kinds[0];
  cell_flag_map[map_index(x + 1, y)] = kinds[1];
  cell_flag_map[map_index(x + 1, y + 1)] = kinds[2];
  cell_flag_map[map_index(x, y + 1)] = kinds[3];
  select_tiles();
  EXPECT_EQ(terrain_type_map[map_index(x, y)], 1);
  // Index k0 * 343 + k1 * 49 + k2 * 7 + k3: for 2, 6, 2, 6 that is 686 + 294 + 14 + 6 = 1000.
  const TileSelection& s = tile_selection_table[2 * 343 + 6 * 49 + 2 * 7 + 6];
  EXPECT_EQ(s.tile, 1);
  EXPECT_EQ(s.orientation, 0);
  EXPECT_EQ(terrain_type_map[map_index(100, 100)], 0) << "all water";
}

TEST_F(Landscape, SelectedTilesHaveTheCornerKindsOfTheirCell) {
  select_tiles();
  // Turning or mirroring a tile keeps the kinds of its corners: every pattern
  // a tile covers selects a tile with the same four kinds.
  int covered = 0;
  for (int index = 0; index < kTileSelections; ++index) {
    // Splits the index back into its four base-7 corner kinds, most significant first.
    int k[4] = {index / 343, index / 49 % 7, index / 7 % 7, index % 7};
    const TileSelection& s = tile_selection_table[index];
    // Tile 1 stands for an uncovered pattern, except when all four corners are kind 1, which tile
    // 1 matches itself.
    if (s.tile == 1 && !(k[0] == 1 && k[1] == 1 && k[2] == 1 && k[3] == 1)) continue;  // uncovered
    ++covered;
    ASSERT_TRUE(tile_corner_kinds[s.tile].used) << index;
    // Kinds are compared as counts rather than in order, because turning or mirroring a tile moves
    // its corners around.
    int want[7] = {}, got[7] = {};
    for (int i = 0; i < 4; ++i) {
      ++want[k[i]];
      ++got[tile_corner_kinds[s.tile].kinds[i]];
    }
    EXPECT_EQ(std::memcmp(want, got, sizeof want), 0) << index;
    // Only orientation bits 4 to 6 may ever be set.
    EXPECT_EQ(s.orientation & 0x8F, 0) << index;
  }
  // More than 300 of the 2401 patterns must have a tile, so the check cannot pass on an almost
  // empty table.
  EXPECT_GT(covered, 300);
}

TEST_F(Landscape, SameLevelGivesTheSameMap) {
  generate_sample(2);
  uint64_t a = pc::fnv1a(height_map, sizeof height_map);
  a = pc::fnv1a(cell_flag_map, sizeof cell_flag_map, a);
  // Garbage in the height and thing maps before regenerating shows that the result does not depend
  // on what was there before.
  std::memset(height_map, 7, sizeof height_map);
  std::memset(cell_thing_map, 9, sizeof cell_thing_map);
  generate_sample(2);
  uint64_t b = pc::fnv1a(height_map, sizeof height_map);
  b = pc::fnv1a(cell_flag_map, sizeof cell_flag_map, b);
  EXPECT_EQ(a, b);
}

// The flattening of unflagged cells as passes over the map in index order
// until one changes nothing: what flatten_water_cells must end with.
void flatten_water_cells_by_passes() {
  bool changed;
  do {
    changed = false;
    for (int i = 0; i < kMapCells; ++i) {
      // Index i holds x in its low byte and y in its high byte, a 256 x 256 map.
      const int x = i & 255, y = i >> 8;
      const int c[4] = {i, map_index(x + 1, y), map_index(x + 1, y + 1), map_index(x, y + 1)};
      // A cell with any flagged corner is left as it is; only cells with four unflagged corners
      // flatten.
      if (cell_flag_map[c[0]] | cell_flag_map[c[1]] | cell_flag_map[c[2]] | cell_flag_map[c[3]]) continue;
      int lo = 255, hi = 0;
      for (int v : c) lo = std::min<int>(lo, height_map[v]), hi = std::max<int>(hi, height_map[v]);
      if (lo == hi) continue;
      // Dropping a cell to its lowest corner can make a neighbour uneven again, hence the repeated
      // passes. Heights only fall, so the loop ends.
      for (int v : c) height_map[v] = uint8_t(lo);
      changed = true;
    }
  } while (changed);
}

TEST_F(Landscape, WaterCellsFlattenAsPassesUntilNothingChangesWould) {
  struct Case {
    const char* name;
    void (*make)(uint32_t s);
  };
  const Case cases[] = {
      {"a sample level as its generation reaches the flattening",
       [](uint32_t s) {
         LevelRecord level;
         make_sample_level(int(s % kSampleLevels), &level);
         // landscape_random starts from the level's seed, as in generate_landscape, so the rivers
         // match a real generation.
         landscape_random = uint16_t(level.landscape_seed);
         terrain_generate_fractal(uint16_t(level.landscape_seed), uint16_t(level.fractal_start_cell),
                                  int16_t(uint16_t(level.fractal_start_height)), uint16_t(level.fractal_roughness));
         normalise_heights();
         cut_rivers(level.river_count, uint8_t(level.river_min_height));
       }},
      {"sparse random flags",
       [](uint32_t s) {
         for (int i = 0; i < kMapCells; ++i) {
           height_map[i] = uint8_t((s = seed_step(s)) >> 24);
           // About 20 in 256 cells are flagged, leaving large unflagged regions.
           cell_flag_map[i] = ((s = seed_step(s)) >> 24) < 20 ? 3 : 0;
         }
       }},
      {"dense random flags",
       [](uint32_t s) {
         for (int i = 0; i < kMapCells; ++i) {
           height_map[i] = uint8_t((s = seed_step(s)) >> 24);
           // About 110 in 256 cells are flagged, so unflagged cells form small pockets.
           cell_flag_map[i] = ((s = seed_step(s)) >> 24) < 110 ? 1 : 0;
         }
       }},
      {"heights falling against the walk round a wall",
       [](uint32_t s) {
         for (int i = 0; i < kMapCells; ++i) {
           const int x = i & 255, y = i >> 8;
           // Heights fall as x + y grows and flagged walls run along x = 128 and y = 200, so
           // flattening has to spread against the direction of the pass.
           height_map[i] = uint8_t(255 - (x + y + int(s % 7)) / 2);
           cell_flag_map[i] = (x == 128 && y > 3) || (y == 200 && x > 10) ? 2 : 0;
         }
       }},
      {"no flags", [](uint32_t s) {
         // With no flags every cell can flatten.
         std::memset(cell_flag_map, 0, sizeof cell_flag_map);
         for (uint8_t& h : height_map) h = uint8_t((s = seed_step(s)) >> 24);
       }},
  };
  for (const Case& c : cases)
    for (uint32_t seed : {1u, 77u, 4242u}) {
      c.make(seed);
      std::vector<uint8_t> heights(height_map, height_map + kMapCells);
      flatten_water_cells_by_passes();
      std::vector<uint8_t> want(height_map, height_map + kMapCells);
      // The heights from before flattening are put back so flatten_water_cells starts from the
      // same map as the reference.
      std::copy(heights.begin(), heights.end(), height_map);
      flatten_water_cells();
      EXPECT_EQ(std::vector<uint8_t>(height_map, height_map + kMapCells), want) << c.name << ", seed " << seed;
      // Each case has to flatten something, or the comparison would prove nothing.
      EXPECT_NE(heights, want) << c.name << ": the case flattens nothing";
    }
}

TEST_F(Landscape, ScannedHeightsOfExactlyOneMapReplaceTheFractal) {
  std::vector<uint8_t> flat(kMapCells, 50);
  for (bool packed : {false, true}) {
    // A scanned file of exactly kMapCells bytes, plain or rnc-packed, must replace every generated
    // height with its own value.
    put_file("vorlan.cd/save/scanned.rmd", packed ? rnc_pack(flat) : flat);
    LevelRecord level;
    make_sample_level(0, &level);
    generate_landscape(level);
    for (int i = 0; i < kMapCells; ++i) ASSERT_EQ(height_map[i], 50) << i << (packed ? " packed" : " plain");
  }
}

TEST_F(Landscape, ScannedHeightsOfAnyOtherLengthAreIgnored) {
  generate_sample(0);
  uint64_t fractal = pc::fnv1a(height_map, sizeof height_map);
  std::vector<uint8_t> big(200000, 77);
  // Lengths one under, one over and twice the map, an oversized file packed and unpacked, a packed
  // file 16 bytes too long, and an empty one.
  const std::vector<uint8_t> files[] = {
      std::vector<uint8_t>(kMapCells - 1, 50), std::vector<uint8_t>(kMapCells + 1, 50),
      std::vector<uint8_t>(2 * kMapCells, 50), std::vector<uint8_t>(2 * kMapCells + 1, 50), big,
      rnc_pack(big), rnc_pack(std::vector<uint8_t>(kMapCells + 16, 50)), {}};
  for (const auto& f : files) {
    put_file("vorlan.cd/save/scanned.rmd", f);
    std::memset(height_map, 9, sizeof height_map);
    // A rejected file returns 0 and leaves the height map alone, and the generation that follows
    // matches the fractal hash.
    EXPECT_EQ(load_scanned_heights(), 0) << f.size();
    for (int i = 0; i < kMapCells; ++i) ASSERT_EQ(height_map[i], 9) << "untouched, " << f.size();
    generate_sample(0);
    EXPECT_EQ(pc::fnv1a(height_map, sizeof height_map), fractal) << f.size();
  }
}

// A picture of the height map for review: brightness by height, hue by the
// corner kind (water blue, rough brown, lowland green, flat pale green,
// border yellow, land grey, cliff red), water tiles blue.
pc::Frame map_picture() {
  // One hue per corner kind 0..6, in the order the comment above lists them.
  static const uint8_t kHue[7][3] = {{60, 90, 255}, {200, 150, 100}, {90, 220, 90}, {180, 255, 160},
                                     {255, 230, 90}, {220, 220, 220}, {255, 90, 70}};
  pc::Frame f;
  f.width = f.height = 256;
  f.pixels.resize(kMapCells);
  for (int i = 0; i < kMapCells; ++i) {
    // Water tiles, tile 0, take kind 0; other cells take the low 3 bits of their flag.
    int kind = terrain_type_map[i] == 0 ? 0 : cell_flag_map[i] & 7;
    // Heights 0..200 map to brightness 60..255.
    int light = 60 + height_map[i] * 195 / 200;
    uint32_t rgb = 0;
    // Kind 7 falls back to the grey of kind 5; the channels pack as 0xRRGGBB.
    for (int c = 0; c < 3; ++c) rgb = rgb << 8 | uint32_t(kHue[kind < 7 ? kind : 5][c] * light / 255);
    f.pixels[size_t(i)] = rgb;
  }
  return f;
}

TEST_F(Landscape, SampleLevelMapsHashAsCommitted) {
  std::ostringstream log;
  std::vector<pc::Frame> maps;
  for (int n = 0; n < kSampleLevels; ++n) {
    generate_sample(n);
    char line[200];
    // One hash per map and one for the tile selection table on each level's line, so a difference
    // shows which stage of the generation changed.
    std::snprintf(line, sizeof line, "level %d height %016llx type %016llx shade %016llx flags %016llx things %016llx tiles %016llx\n",
                  n, (unsigned long long)pc::fnv1a(height_map, sizeof height_map),
                  (unsigned long long)pc::fnv1a(terrain_type_map, sizeof terrain_type_map),
                  (unsigned long long)pc::fnv1a(cell_shade_map, sizeof cell_shade_map),
                  (unsigned long long)pc::fnv1a(cell_flag_map, sizeof cell_flag_map),
                  (unsigned long long)pc::fnv1a(cell_thing_map, sizeof cell_thing_map),
                  (unsigned long long)pc::fnv1a(tile_selection_table, sizeof tile_selection_table));
    log << line;
    maps.push_back(map_picture());
  }
  expect_golden_text(log.str(), "landscape_hashes.txt", picture_of(side_by_side(maps)));
}

}  // namespace

}  // namespace flight
