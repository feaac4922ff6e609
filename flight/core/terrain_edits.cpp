// The ground height under a position and the edits that reshape and
// re-texture the landscape during play. Edits touch only a small rectangle so
// that effects can reshape the ground every turn.
#include "flight/core/landscape.h"

#include <initializer_list>

#include "flight/core/world.h"

namespace flight {

namespace {

inline int height(int x, int y) { return height_map[map_index(x, y)]; }
// Tiles 6 to 34 are fixed features; smooth_corner leaves their heights alone.
inline bool fixed_tile(int cell) { return terrain_type_map[cell] >= 6 && terrain_type_map[cell] <= 34; }

// Advances the shared landscape_random, so retextures that run in a different order give different
// orientations.
inline uint16_t next_random() {
  landscape_random = seed_step16(landscape_random);
  return landscape_random;
}

// The kinds of the cell's four corners read as a base-7 number. Kinds 1, 2, 0 and 3 give 343 + 98
// + 0 + 3 = 444, which indexes tile_selection_table.
int selection_index(int cell) {
  int x = cell & 255, y = cell >> 8;
  return (cell_flag_map[cell] & kFlagKind) * 343 + (cell_flag_map[map_index(x + 1, y)] & kFlagKind) * 49 +
         (cell_flag_map[map_index(x + 1, y + 1)] & kFlagKind) * 7 + (cell_flag_map[map_index(x, y + 1)] & kFlagKind);
}

// Brightness from the slope across the cell, as a signed byte.
int slope_shade(int x, int y) { return int8_t(32 + height(x - 1, y - 1) - height(x + 1, y + 1)); }

void retexture(uint16_t first, uint16_t last, bool locked_too) {
  int x0 = first & 255, y0 = first >> 8;
  // Spans wrap modulo 256, so a rectangle may cross the map edge. For example, x from 250 to 3
  // gives (3 - 250 + 1) & 255 = 10.
  int w = ((last & 255) - x0 + 1) & 255, h = ((last >> 8) - y0 + 1) & 255;
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      int x = x0 + i, y = y0 + j;
      // The four cells that touch a corner are marked with tile 1, which means "choose again";
      // locked cells are spared unless locked_too.
      const int cells[4] = {map_index(x, y), map_index(x - 1, y), map_index(x - 1, y - 1), map_index(x, y - 1)};
      for (int c : cells) {
        if (locked_too || !(cell_flag_map[c] & kFlagLocked)) terrain_type_map[c] = 1;
      }
    }
  }
  // The marked cells, one row and column further out, get tiles from their corner kinds.
  for (int j = 0; j <= h; ++j) {
    for (int i = 0; i <= w; ++i) {
      int c = map_index(x0 - 1 + i, y0 - 1 + j);
      if (terrain_type_map[c] != 1) continue;
      const TileSelection& s = tile_selection_table[selection_index(c)];
      terrain_type_map[c] = s.tile;
      // Tiles below 8 get a random orientation, one of seven multiples of 16.
      uint8_t orientation = s.tile >= 8 ? s.orientation : uint8_t((next_random() % 7) * 16);
      // Only the kind and lock bits survive, plus the new orientation.
      cell_flag_map[c] = uint8_t((cell_flag_map[c] & (kFlagKind | kFlagLocked)) | (orientation & kFlagOrientation));
    }
  }
  for (int j = 0; j < h + 2; ++j) {
    for (int i = 0; i < w + 2; ++i) {
      int x = x0 - 1 + i, y = y0 - 1 + j, c = map_index(x, y);
      int v = slope_shade(x, y);
      // Low shades go to 28..31 and high shades to 40..47; the low bits keep some variation. For
      // example, 25 becomes 29.
      if (v < 28) v = 28 + (v & 3);
      else if (v > 40) v = 40 + (v & 7);
      cell_shade_map[c] = uint8_t(v);
      cell_flag_map[c] &= uint8_t(~kFlagRipple);
    }
  }
}

// {tile, orientation} of set_cell_terrain by slope direction 0..7.
struct Feature {
  uint8_t tile;
  uint8_t orientation;
};
using FeatureRow = Feature[8];

// Rows are indexed by cell_slope_direction: 0 to 3 for a high corner and 4 to 7 for a high edge.
// The slope rows give tile 0 for corners.
constexpr FeatureRow kType10 = {{16, 0x00}, {16, 0x50}, {16, 0x30}, {16, 0x60}, {15, 0x00}, {15, 0x50}, {15, 0x30}, {15, 0x60}};
constexpr FeatureRow kType11 = {{30, 0x00}, {30, 0x50}, {30, 0x30}, {29, 0x60}, {31, 0x00}, {29, 0x50}, {29, 0x30}, {29, 0x60}};
constexpr FeatureRow kType11Flat = {{30, 0x00}, {30, 0x50}, {30, 0x30}, {30, 0x60}, {29, 0x00}, {29, 0x50}, {29, 0x30}, {29, 0x60}};
constexpr FeatureRow kType12 = {{33, 0x00}, {33, 0x50}, {33, 0x30}, {33, 0x60}, {34, 0x00}, {32, 0x50}, {32, 0x30}, {32, 0x60}};
constexpr FeatureRow kType12Flat = {{33, 0x00}, {33, 0x50}, {33, 0x30}, {33, 0x60}, {32, 0x00}, {32, 0x50}, {32, 0x30}, {32, 0x60}};
constexpr FeatureRow kType13 = {{19, 0x00}, {19, 0x50}, {19, 0x30}, {19, 0x60}, {20, 0x00}, {18, 0x50}, {18, 0x30}, {18, 0x60}};
constexpr FeatureRow kType13Flat = {{19, 0x00}, {19, 0x50}, {19, 0x30}, {19, 0x60}, {18, 0x00}, {18, 0x50}, {18, 0x30}, {18, 0x60}};
constexpr FeatureRow kType16 = {{27, 0x00}, {27, 0x50}, {27, 0x30}, {27, 0x60}, {26, 0x00}, {26, 0x50}, {26, 0x30}, {26, 0x60}};
constexpr FeatureRow kType17 = {{21, 0x00}, {21, 0x50}, {21, 0x30}, {21, 0x60}, {22, 0x00}, {22, 0x50}, {22, 0x30}, {22, 0x60}};
constexpr FeatureRow kSlope24 = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {24, 0x00}, {24, 0x50}, {24, 0x30}, {24, 0x60}};
constexpr FeatureRow kSlope23 = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {23, 0x00}, {23, 0x50}, {23, 0x30}, {23, 0x60}};
constexpr FeatureRow kSlope25 = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {25, 0x00}, {25, 0x50}, {25, 0x30}, {25, 0x60}};
constexpr uint8_t kEdgeOrientation[8] = {0x00, 0x50, 0x30, 0x60, 0x00, 0x50, 0x30, 0x60};

}  // namespace

// x and y are 8.8 values: the high byte is the cell and the low byte the place within it. The
// result is 32 × height. For example, on an even cell with h00 10, h10 20, fx 128 and fy 0, it is
// 320 + (10 × 128 >> 3) = 480, which is 32 × 15.
int32_t terrain_height_at(uint16_t x, uint16_t y) {
  int cx = x >> 8, cy = y >> 8, fx = x & 255, fy = y & 255;
  int h00 = height(cx, cy), h10 = height(cx + 1, cy), h01 = height(cx, cy + 1), h11 = height(cx + 1, cy + 1);
  // Cells split into two triangles along alternating diagonals, in a checkerboard.
  if ((cx + cy) & 1) {
    if (fx + fy < 256) return 32 * h00 + (((h10 - h00) * fx + (h01 - h00) * fy) >> 3);
    return 32 * h01 + (((h10 - h11) * (255 - fy) + (h11 - h01) * fx) >> 3);
  }
  if (fx > fy) return 32 * h00 + (((h11 - h10) * fy + (h10 - h00) * fx) >> 3);
  return 32 * h00 + (((h11 - h01) * fx + (h01 - h00) * fy) >> 3);
}

int raise_cell_height(int x, int y, int delta, uint8_t respect_locks) {
  int i = map_index(x, y);
  // Returns 1 for a locked cell when locks are respected, and 0 once the height has changed.
  if (respect_locks && (cell_flag_map[i] & kFlagLocked)) return 1;
  int h = height_map[i] + delta;
  // Heights are held in 0..200.
  h = h < 0 ? 0 : h > 200 ? 200 : h;
  height_map[i] = uint8_t(h);
  if (h > 0) {
    cell_flag_map[i] = uint8_t((cell_flag_map[i] & ~kFlagKind) | kKindRough);
  } else {
    // A cell at height 0 keeps its kind only if one of its eight neighbours is lowland, flat or
    // land. Otherwise, its kind and ripple bits are cleared.
    bool by_land = false;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (dx == 0 && dy == 0) continue;
        int k = cell_flag_map[map_index(x + dx, y + dy)] & kFlagKind;
        by_land |= k == kKindLowland || k == kKindFlat || k == kKindLand;
      }
    }
    if (!by_land) cell_flag_map[i] &= uint8_t(~(kFlagKind | kFlagRipple));
  }
  // With locks respected, locked cells also keep their tiles. Otherwise, the retexture overwrites
  // them.
  if (respect_locks) retexture_cells(uint16_t(i), uint16_t(i));
  else retexture_cells_shaded(uint16_t(i), uint16_t(i));
  return 0;
}

int cell_slope_direction(uint16_t cell) {
  int x = cell & 255, y = cell >> 8;
  // Corners run (x,y), (x+1,y), (x+1,y+1), (x,y+1). d is the highest corner, the first one on
  // ties, and e is the highest of the rest.
  const int h[4] = {height(x, y), height(x + 1, y), height(x + 1, y + 1), height(x, y + 1)};
  int d = 0, lo = h[0], hi = h[0];
  for (int k = 1; k < 4; ++k) {
    if (h[k] > h[d]) d = k;
    if (h[k] < lo) lo = h[k];
    if (h[k] > hi) hi = h[k];
  }
  int e = -1;
  for (int k = 0; k < 4; ++k) {
    if (k != d && (e < 0 || h[k] > h[e])) e = k;
  }
  // A side result for set_cell_terrain, valid only right after this call: 1 when the cell's
  // heights span 8 or less.
  terrain_cell_flat = hi - lo <= 8 ? 1 : 0;
  // Otherwise, the edge from corner k to k+1 is direction 4 + k. Heights {20, 18, 5, 5} give d 0
  // and e 1, and so 4.
  if (h[d] - h[e] >= 8) return d;  // one high corner
  switch (d) {  // a high edge
    case 0: return e == 1 ? 4 : 7;
    case 1: return e == 2 ? 5 : 4;
    case 2: return e == 3 ? 6 : 5;
    default: return e == 0 ? 7 : 6;
  }
}

void set_cell_terrain(uint16_t cell, uint8_t type) {
  uint8_t& f = cell_flag_map[cell];
  // Types 0..7 set the kind in the low nibble and retexture, without locking the cell.
  if (type <= 7) {
    f = uint8_t((f & 0xF0) | type);
    retexture_cells(cell, cell);
    return;
  }
  if (type == 8 || type == 9 || type == 15) {
    terrain_type_map[cell] = type == 15 ? 11 : type;
  } else if (type <= 22) {
    int d = cell_slope_direction(cell);
    bool flat = terrain_cell_flat == 1;
    // The same checkerboard as the diagonal split in terrain_height_at.
    bool even = (((cell & 255) + (cell >> 8)) & 1) == 0;
    Feature ft{};
    switch (type) {
      case 10: ft = kType10[d]; break;
      case 11: ft = (flat ? kType11Flat : kType11)[d]; break;
      case 12: ft = (flat ? kType12Flat : kType12)[d]; break;
      case 13: ft = (flat ? kType13Flat : kType13)[d]; break;
      case 14: ft = (flat ? kType12Flat : kType13)[d]; break;
      case 16: ft = kType16[d]; break;
      case 17: ft = kType17[d]; break;
      case 18: ft = (even ? kSlope24 : kSlope23)[d]; break;
      case 19: ft = (even ? kSlope23 : kSlope25)[d]; break;
      // Types 20..22 give tiles 10..12.
      default: ft = {uint8_t(10 + (type - 20)), kEdgeOrientation[d]}; break;  // 20, 21, 22
    }
    uint8_t tile = terrain_type_map[cell];
    // Type 16 does not cover tiles 10..12.
    if (!(type == 16 && (tile == 10 || tile == 11 || tile == 12))) {
      terrain_type_map[cell] = ft.tile;
      f = uint8_t((f & ~kFlagOrientation) | ft.orientation);
    }
  }
  // Types 23..255 keep the tile and only lock the cell.
  f = uint8_t((f | kFlagLocked) & ~kFlagRipple);
  int x = cell & 255, y = cell >> 8;
  cell_flag_map[map_index(x + 1, y)] &= uint8_t(~kFlagRipple);
  cell_flag_map[map_index(x + 1, y + 1)] &= uint8_t(~kFlagRipple);
  cell_flag_map[map_index(x, y + 1)] &= uint8_t(~kFlagRipple);
}

// Sets the four cells around the corner, then reshades the 3×3 block; shades here never fall below
// 32.
void set_corner_tile(uint16_t corner, uint8_t tile) {
  int x = corner & 255, y = corner >> 8;
  terrain_type_map[map_index(x, y)] = tile;
  terrain_type_map[map_index(x - 1, y)] = tile;
  terrain_type_map[map_index(x - 1, y - 1)] = tile;
  terrain_type_map[map_index(x, y - 1)] = tile;
  for (int cy = y - 1; cy <= y + 1; ++cy) {
    for (int cx = x - 1; cx <= x + 1; ++cx) {
      int c = map_index(cx, cy);
      int v = slope_shade(cx, cy);
      if (v < 32) v = 32;
      else if (v > 40) v = 40 + (v & 7);
      cell_shade_map[c] = uint8_t(v);
      cell_flag_map[c] &= uint8_t(~kFlagRipple);
    }
  }
}

void retexture_cells(uint16_t first, uint16_t last) { retexture(first, last, false); }
void retexture_cells_shaded(uint16_t first, uint16_t last) { retexture(first, last, true); }

// The span of the four corner heights. dy comes before dx.
int terrain_relief(int x, int y, int dy, int dx) {
  int a = height(x, y), b = height(x + dx, y), c = height(x + dx, y + dy), d = height(x, y + dy);
  int lo = a, hi = a;
  for (int h : {b, c, d}) {
    if (h < lo) lo = h;
    if (h > hi) hi = h;
  }
  return hi - lo;
}

int terrain_corner_average(int x, int y, int dy, int dx) {
  // Rounded down.
  return (height(x, y) + height(x + dx, y) + height(x + dx, y + dy) + height(x, y + dy)) / 4;
}

void smooth_corner(uint16_t corner) {
  int x = corner & 255, y = corner >> 8;
  // Kind 0 or height 0 is left as it is.
  if ((cell_flag_map[corner] & kFlagKind) == 0 || height_map[corner] == 0) return;
  if (fixed_tile(map_index(x, y)) || fixed_tile(map_index(x - 1, y)) || fixed_tile(map_index(x - 1, y - 1)) ||
      fixed_tile(map_index(x, y - 1))) {
    return;
  }
  // Averages the heights of the non-fixed cells in the 3×3 block.
  int sum = 0, n = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      int c = map_index(x + dx, y + dy);
      if (fixed_tile(c)) continue;
      sum += height_map[c];
      ++n;
    }
  }
  height_map[corner] = uint8_t(sum / n);  // n >= 1: the corner's own cell counts
}

void smooth_rectangle(int x, int y, int rows, int columns) {
  for (int r = 0; r < rows; ++r) {
    // Works row by row, in place, so later corners see the heights already smoothed.
    for (int c = 0; c < columns; ++c) smooth_corner(uint16_t(map_index(x + c, y + r)));
  }
}

// Smooths bands w + 1 wide along the outside of a rectangle centred on (cx, cy) with half sizes hx
// and hy. The sides are done first, then the top and bottom, so the corner squares are smoothed
// twice.
void smooth_rectangle_border(int cx, int cy, int hy, int hx, int w) {
  int x0 = cx - hx, y0 = cy - hy;
  for (int y = y0; y < y0 + 2 * hy; ++y) {
    for (int x = x0 - w; x <= x0; ++x) smooth_corner(uint16_t(map_index(x, y)));
    for (int x = x0 + 2 * hx; x <= x0 + 2 * hx + w; ++x) smooth_corner(uint16_t(map_index(x, y)));
  }
  for (int x = x0 - w; x < x0 + 2 * hx + w; ++x) {
    for (int y = y0 - w; y <= y0; ++y) smooth_corner(uint16_t(map_index(x, y)));
    for (int y = y0 + 2 * hy; y <= y0 + 2 * hy + w; ++y) smooth_corner(uint16_t(map_index(x, y)));
  }
}

}  // namespace flight
