// Terrain edits: raising corners, terrain features on cells, re-texturing
// and smoothing.
#include "flight/core/tests/world_fixture.h"

namespace flight {

namespace {

// Each helper reaches one of the flat map arrays through map_index. flags and tile return
// references, so a test can read, set or OR bits in place. set_cell_height truncates its value to
// a byte.
void set_cell_height(int x, int y, int h) { height_map[map_index(x, y)] = uint8_t(h); }
uint8_t& flags(int x, int y) { return cell_flag_map[map_index(x, y)]; }
uint8_t& tile(int x, int y) { return terrain_type_map[map_index(x, y)]; }

class TerrainEdits : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    select_tiles();  // the selection table the re-texturing reads
    // Set after the base SetUp so every test starts with the same landscape_random, whatever an
    // earlier test left in it.
    landscape_random = 1;
  }

  // Land of one kind and height everywhere, with tiles to match.
  static void land(uint8_t kind, uint8_t height) {
    // memset fills every byte, so every corner gets this height. Every flag byte holds just the
    // kind value, with no lock or ripple bit, and every tile equals the kind.
    std::memset(height_map, height, sizeof height_map);
    std::memset(cell_flag_map, kind, sizeof cell_flag_map);
    std::memset(terrain_type_map, kind, sizeof terrain_type_map);
  }
};

TEST_F(TerrainEdits, RaisingALockedCellRespectingLocksIsRefused) {
  land(kKindLand, 50);
  flags(20, 30) |= kFlagLocked;
  // The last argument asks the call to honour kFlagLocked: it returns 1 for the refusal and leaves
  // height and flags untouched.
  EXPECT_EQ(raise_cell_height(20, 30, 10, 1), 1);
  EXPECT_EQ(height_map[map_index(20, 30)], 50);
  EXPECT_EQ(flags(20, 30), kKindLand | kFlagLocked);

  // With 0 the lock is ignored and 50 + 10 gives 60.
  EXPECT_EQ(raise_cell_height(20, 30, 10, 0), 0) << "without respecting locks it rises";
  EXPECT_EQ(height_map[map_index(20, 30)], 60);
}

TEST_F(TerrainEdits, RaisedHeightsStayWithinTheRange) {
  // Heights are expected to stay in 0..200: 50 + 30 gives 80, while 190 + 30 = 220 and 195 + 20 =
  // 215 both give 200. 20 - 30 = -10 and 5 - 9 = -4 both give 0, and (0, 0) checks the clamp at
  // the map's first corner.
  struct Case {
    int x, y, start, delta, want;
  } cases[] = {
      {5, 5, 50, 30, 80}, {5, 5, 190, 30, 200}, {5, 5, 20, -30, 0}, {0, 0, 195, 20, 200}, {0, 0, 5, -9, 0},
  };
  for (const Case& c : cases) {
    land(kKindLand, 50);
    set_cell_height(c.x, c.y, c.start);
    EXPECT_EQ(raise_cell_height(c.x, c.y, c.delta, 1), 0) << "a clamp is not a refusal, at (0, 0) neither";
    EXPECT_EQ(height_map[map_index(c.x, c.y)], c.want) << c.x << "," << c.y << " " << c.start << "+" << c.delta;
    // A corner left above 0 is expected to become rough land; at 0 its kind depends on the
    // neighbours, which the next test covers.
    if (c.want > 0) {
      EXPECT_EQ(flags(c.x, c.y) & kFlagKind, kKindRough);
    }
  }
}

TEST_F(TerrainEdits, ACornerLoweredToZeroBecomesWaterUnlessLandIsNextToIt) {
  // Water, rough, border and cliff neighbours let the corner turn to water; a lowland, flat or
  // land neighbour keeps it rough.
  struct Case {
    uint8_t neighbour_kind;
    int want_kind;
  } cases[] = {{kKindWater, kKindWater}, {kKindRough, kKindWater}, {kKindBorder, kKindWater}, {kKindCliff, kKindWater},
               {kKindLowland, kKindRough}, {kKindFlat, kKindRough}, {kKindLand, kKindRough}};
  for (const Case& c : cases) {
    // The whole map is water at height 0 except corner (60, 60), which is raised to 10 and made
    // rough and rippled, so lowering it by 10 lands exactly on 0.
    land(kKindWater, 0);
    set_cell_height(60, 60, 10);
    flags(60, 60) = kKindRough | kFlagRipple;
    flags(61, 61) = c.neighbour_kind;  // one of the eight neighbours
    raise_cell_height(60, 60, -10, 1);
    EXPECT_EQ(height_map[map_index(60, 60)], 0);
    EXPECT_EQ(flags(60, 60) & kFlagKind, c.want_kind) << int(c.neighbour_kind);
    // Once the corner is water its ripple bit is expected to be gone, and cell (59, 59), which has
    // (60, 60) among its corners, is expected to get tile 0.
    if (c.want_kind == kKindWater) {
      EXPECT_EQ(flags(60, 60) & kFlagRipple, 0);
      // The cells to the upper left are now water on every corner.
      EXPECT_EQ(tile(59, 59), 0);
    }
  }
}

// Corner heights of cell (40, 40) for slope direction d: 0..3 one high
// corner, 4..7 a high edge; high is +8 over the others (flat) or +20.
void slope(int d, bool flat) {
  // Example: d = 6 steep marks high[2] and high[3], so corners (41, 41) and (40, 41) stand at 50
  // and the other two at 30. With d = 7, the % 4 wraps the pair to corners 3 and 0.
  int rise = flat ? 8 : 20;
  int high[4] = {};
  if (d < 4) high[d] = 1;
  else high[d - 4] = high[(d - 3) % 4] = 1;
  // The corners run around the cell: its own corner, then +x, then +x+y, then +y. This order fixes
  // which way each d points.
  const int corner[4][2] = {{40, 40}, {41, 40}, {41, 41}, {40, 41}};
  for (int k = 0; k < 4; ++k) set_cell_height(corner[k][0], corner[k][1], 30 + rise * high[k]);
}

TEST_F(TerrainEdits, SlopeDirectionOfSyntheticCells) {
  for (int d = 0; d < 8; ++d) {
    for (bool flat : {false, true}) {
      // slope writes only four corners, so the whole map goes back to 30 each round to wipe the
      // previous direction.
      std::memset(height_map, 30, sizeof height_map);
      slope(d, flat);
      // cell_slope_direction is expected to report d and to leave terrain_cell_flat at 1 for the
      // 8-unit rise and at 0 for the 20-unit rise.
      EXPECT_EQ(cell_slope_direction(uint16_t(map_index(40, 40))), d) << d << " " << flat;
      EXPECT_EQ(terrain_cell_flat, flat ? 1 : 0) << d;
    }
  }
}

TEST_F(TerrainEdits, FeatureTilesByTypeDirectionAndFlatness) {
  // tile:orientation by slope direction 0..7, as laid down for each type.
  struct Row {
    int type;
    int flat;      // 0 steep, 1 flat, -1 either
    int parity;    // 0 even cell, 1 odd cell, -1 either
    // Eight entries of six characters each: a two-digit tile, a colon, a two-digit orientation
    // read as hex, and a space.
    const char* tiles;
  };
  // A row with -1 runs for both values of that setting. Types 18 and 19 expect tile 00 for
  // directions 0..3 (a single high corner) and depend on the cell's parity for the edges.
  const Row rows[] = {
      {10, -1, -1, "16:00 16:50 16:30 16:60 15:00 15:50 15:30 15:60"},
      {11, 0, -1, "30:00 30:50 30:30 29:60 31:00 29:50 29:30 29:60"},
      {11, 1, -1, "30:00 30:50 30:30 30:60 29:00 29:50 29:30 29:60"},
      {12, 0, -1, "33:00 33:50 33:30 33:60 34:00 32:50 32:30 32:60"},
      {12, 1, -1, "33:00 33:50 33:30 33:60 32:00 32:50 32:30 32:60"},
      {13, 0, -1, "19:00 19:50 19:30 19:60 20:00 18:50 18:30 18:60"},
      {14, 0, -1, "19:00 19:50 19:30 19:60 20:00 18:50 18:30 18:60"},
      {13, 1, -1, "19:00 19:50 19:30 19:60 18:00 18:50 18:30 18:60"},
      {14, 1, -1, "33:00 33:50 33:30 33:60 32:00 32:50 32:30 32:60"},
      {16, -1, -1, "27:00 27:50 27:30 27:60 26:00 26:50 26:30 26:60"},
      {17, -1, -1, "21:00 21:50 21:30 21:60 22:00 22:50 22:30 22:60"},
      {18, -1, 0, "00:00 00:00 00:00 00:00 24:00 24:50 24:30 24:60"},
      {18, -1, 1, "00:00 00:00 00:00 00:00 23:00 23:50 23:30 23:60"},
      {19, -1, 0, "00:00 00:00 00:00 00:00 23:00 23:50 23:30 23:60"},
      {19, -1, 1, "00:00 00:00 00:00 00:00 25:00 25:50 25:30 25:60"},
      {20, -1, -1, "10:00 10:50 10:30 10:60 10:00 10:50 10:30 10:60"},
      {21, -1, -1, "11:00 11:50 11:30 11:60 11:00 11:50 11:30 11:60"},
      {22, -1, -1, "12:00 12:50 12:30 12:60 12:00 12:50 12:30 12:60"},
  };
  for (const Row& r : rows) {
    for (int parity = 0; parity < 2; ++parity) {
      if (r.parity >= 0 && r.parity != parity) continue;
      for (int flat = 0; flat < 2; ++flat) {
        if (r.flat >= 0 && r.flat != flat) continue;
        for (int d = 0; d < 8; ++d) {
          // land also resets flags and tiles, so the previous call's tile, orientation and lock do
          // not carry over.
          land(kKindLand, 30);
          // Cell (40, 40) is even; move the slope one cell right for odd.
          std::memset(height_map, 30, sizeof height_map);
          slope(d, flat == 1);
          if (parity) {
            // Columns 42 and 41 take the heights of 41 and 40. The copy runs right to left so each
            // source is read before it is overwritten, and cell (41, 40) then has the corners cell
            // (40, 40) had.
            for (int y = 40; y <= 41; ++y)
              for (int x = 42; x >= 41; --x) set_cell_height(x, y, height_map[map_index(x - 1, y)]);
          }
          uint16_t cell = uint16_t(map_index(40 + parity, 40));
          set_cell_terrain(cell, uint8_t(r.type));
          unsigned want_tile = 0, want_orientation = 0;
          // Entry d starts 6 * d characters in; for type 10, d = 5 reads 15:50, giving tile 15 and
          // orientation 0x50.
          std::sscanf(r.tiles + 6 * d, "%u:%x", &want_tile, &want_orientation);
          EXPECT_EQ(terrain_type_map[cell], want_tile) << "type " << r.type << " d " << d << " flat " << flat
                                                       << " parity " << parity;
          EXPECT_EQ(cell_flag_map[cell] & kFlagOrientation, want_orientation)
              << "type " << r.type << " d " << d << " flat " << flat << " parity " << parity;
          // Every feature type in the table is expected to lock the cell it lays down.
          EXPECT_TRUE(cell_flag_map[cell] & kFlagLocked);
        }
      }
    }
  }
}

TEST_F(TerrainEdits, AFeatureCellIsLockedAgainstRetexturing) {
  land(kKindLand, 30);
  // With only corner index 2 high (in slope's order), the cell slopes in direction 2. The type 20
  // row lists 10:30 for that direction, which is the tile and orientation checked below.
  set_cell_height(41, 41, 60);  // corner c2 stands alone
  uint16_t cell = uint16_t(map_index(40, 40));
  // Ripple is set on that corner only to see the feature call clear it.
  flags(41, 41) |= kFlagRipple;
  set_cell_terrain(cell, 20);
  EXPECT_EQ(tile(40, 40), 10);
  EXPECT_EQ(flags(40, 40) & kFlagOrientation, 0x30);
  EXPECT_TRUE(flags(40, 40) & kFlagLocked);
  EXPECT_FALSE(flags(41, 41) & kFlagRipple) << "the corners' ripple is cleared";

  // The block from (39, 39) to (42, 42) includes the locked cell. That cell is expected to keep
  // tile 10, while its unlocked neighbours are chosen afresh.
  retexture_cells(uint16_t(map_index(39, 39)), uint16_t(map_index(42, 42)));
  EXPECT_EQ(tile(40, 40), 10);
  EXPECT_EQ(tile(39, 39), kKindLand) << "unlocked cells are chosen again";
  // A one-cell block is given as the same start and end index.
  retexture_cells_shaded(uint16_t(map_index(40, 40)), uint16_t(map_index(40, 40)));
  EXPECT_EQ(tile(40, 40), kKindLand) << "the shaded re-texture takes locked cells too";
}

TEST_F(TerrainEdits, FeatureTypesThatKeepOrSetATile) {
  // Types 8 and 9 set their own number as the tile and 15 sets 11. Types 23 and 255 keep the tile
  // that was there, and 16 keeps tile 10 or 12 on level ground. Every case is expected to lock the
  // cell.
  struct Case {
    int type, start_tile, want_tile;
  } cases[] = {{8, 5, 8}, {9, 5, 9}, {15, 5, 11}, {23, 5, 5}, {255, 7, 7}, {16, 10, 10}, {16, 12, 12}};
  for (const Case& c : cases) {
    land(kKindLand, 30);
    tile(40, 40) = uint8_t(c.start_tile);
    set_cell_terrain(uint16_t(map_index(40, 40)), uint8_t(c.type));
    EXPECT_EQ(tile(40, 40), c.want_tile) << c.type;
    EXPECT_TRUE(flags(40, 40) & kFlagLocked) << c.type;
  }
  // Types 0..7 set the corner kind and lock nothing.
  land(kKindLand, 30);
  // The flag byte starts with ripple and orientation 0x30. Afterwards kind, ripple and lock
  // together must equal kKindFlat, meaning ripple is cleared and no lock is set. The orientation
  // bits lie outside the mask and go unchecked.
  flags(40, 40) = kFlagRipple | 0x30;
  set_cell_terrain(uint16_t(map_index(40, 40)), kKindFlat);
  EXPECT_EQ(flags(40, 40) & (kFlagKind | kFlagRipple | kFlagLocked), kKindFlat);
}

TEST_F(TerrainEdits, SetCornerTileShadesTheCellsAround) {
  land(kKindLand, 30);
  set_cell_height(9, 9, 80);
  // The four cells that share corner (10, 10), from (9, 9) to (10, 10), are expected to take tile
  // 8; cell (11, 11) lacks that corner and keeps its tile.
  set_corner_tile(uint16_t(map_index(10, 10)), 8);
  EXPECT_EQ(tile(10, 10), 8);
  EXPECT_EQ(tile(9, 10), 8);
  EXPECT_EQ(tile(9, 9), 8);
  EXPECT_EQ(tile(10, 9), 8);
  EXPECT_EQ(tile(11, 11), kKindLand);
  // Worked out, the expected shade is 40 + (82 & 7) = 42, against the 32 of a level cell such as
  // (11, 11).
  EXPECT_EQ(cell_shade_map[map_index(10, 10)], 40 + ((32 + 50) & 7)) << "32 + 80 - 30, capped at 40 + low bits";
  EXPECT_EQ(cell_shade_map[map_index(11, 11)], 32);
}

TEST_F(TerrainEdits, SmoothCornerSkipsCornersNextToFixedTiles) {
  // Tiles 6, 20 and 34 hold the corner fixed; 5 and 35, just outside that range, do not. The value
  // 255 leaves (19, 19) with the land tile.
  struct Case {
    int fixed_tile;  // on cell (19, 19), one of the four around corner (20, 20); 255 none
    bool smoothed;
  } cases[] = {{255, true}, {5, true}, {6, false}, {20, false}, {34, false}, {35, true}};
  for (const Case& c : cases) {
    land(kKindLand, 10);
    set_cell_height(20, 20, 100);
    if (c.fixed_tile != 255) tile(19, 19) = uint8_t(c.fixed_tile);
    smooth_corner(uint16_t(map_index(20, 20)));
    // Smoothing is expected to replace the corner with the mean of its 3 x 3 block: (100 + 8 * 10)
    // / 9 = 20.
    EXPECT_EQ(height_map[map_index(20, 20)], c.smoothed ? (100 + 8 * 10) / 9 : 100) << c.fixed_tile;
  }
  // A fixed tile elsewhere in the block only leaves its corner out.
  land(kKindLand, 10);
  set_cell_height(20, 20, 100);
  // Corner (21, 21) of the fixed cell drops out along with its 91, leaving eight heights: (100 + 7
  // * 10) / 8 = 170 / 8, which truncates to 21.
  set_cell_height(21, 21, 91);
  tile(21, 21) = 8;
  smooth_corner(uint16_t(map_index(20, 20)));
  EXPECT_EQ(height_map[map_index(20, 20)], (100 + 7 * 10) / 8);
  // Water and height 0 are left alone.
  land(kKindWater, 0);
  // The corner is raised to 50 but keeps the water kind, and smoothing is expected not to pull it
  // toward the zeros around it.
  set_cell_height(20, 20, 50);
  smooth_corner(uint16_t(map_index(20, 20)));
  EXPECT_EQ(height_map[map_index(20, 20)], 50);
}

TEST_F(TerrainEdits, ReliefAndAverageOfFourCorners) {
  land(kKindLand, 10);
  set_cell_height(255, 0, 40);  // across the map's edge
  set_cell_height(1, 0, 20);
  set_cell_height(1, 2, 30);
  // The block's corners are (255, 0), (1, 0), (1, 2) and (255, 2), with x wrapping modulo 256.
  // That gives a relief of 40 - 10 = 30 and an average of 100 / 4 = 25.
  EXPECT_EQ(terrain_relief(255, 0, 2, 2), 30);
  EXPECT_EQ(terrain_corner_average(255, 0, 2, 2), (40 + 20 + 30 + 10) / 4);
}

}  // namespace

}  // namespace flight
