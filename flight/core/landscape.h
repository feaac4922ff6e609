// The 256 x 256 landscape that wraps at its edges: the map arrays, indexed
// y * 256 + x, the generator that builds them from a level record, and the
// terrain edits that effects, walls and creatures make during play.
#pragma once
#include <cstdint>

#include "flight/core/level.h"

namespace flight {

constexpr int kMapCells = 256 * 256;

extern uint8_t height_map[kMapCells];        // ground height per corner; world z = height * 32
extern uint8_t terrain_type_map[kMapCells];  // tile number per cell
extern uint8_t cell_shade_map[kMapCells];    // brightness per cell
extern uint8_t cell_flag_map[kMapCells];     // bits 0-2 corner kind, 3 ripple, 4-6 orientation, 7 locked
extern uint16_t cell_thing_map[kMapCells];   // first thing of each cell's chain, 0 none

constexpr uint8_t kFlagKind = 0x07;
constexpr uint8_t kFlagRipple = 0x08;
constexpr uint8_t kFlagOrientation = 0x70;
constexpr uint8_t kFlagLocked = 0x80;

// Corner kinds.
enum CornerKind : uint8_t {
  kKindWater = 0,
  kKindRough = 1,
  kKindLowland = 2,
  kKindFlat = 3,
  kKindBorder = 4,
  kKindLand = 5,
  kKindCliff = 6,
};

// {tile, orientation flags} by the corner kinds k0..k3 of a cell's corners
// (x, y), (x + 1, y), (x + 1, y + 1), (x, y + 1): index k0*343 + k1*49 + k2*7 + k3.
struct TileSelection {
  uint8_t tile;
  uint8_t orientation;
};
constexpr int kTileSelections = 2401;
extern TileSelection tile_selection_table[kTileSelections];

// The corner kinds of each tile in its unrotated orientation; tiles without
// an entry (7..34) are placed by terrain features only.
constexpr int kTiles = 148;
struct TileCorners {
  uint8_t used;
  uint8_t kinds[4];
};
extern const TileCorners tile_corner_kinds[kTiles];

// The landscape's own 16-bit generator; it continues from the generation
// into later edits.
extern uint16_t landscape_random;
// Set by cell_slope_direction: 1 when the cell's four heights lie within 8.
extern uint8_t terrain_cell_flat;

inline int map_index(int x, int y) { return ((y & 255) << 8) | (x & 255); }

// Generation.
void generate_landscape(const LevelRecord& level);
// What a level set-up calls to make its landscape: generate_landscape, unless
// a test that sets up many levels over few landscapes puts a keeper of them
// in front of it.
extern void (*landscape_generator)(const LevelRecord& level);
void terrain_generate_fractal(uint16_t seed, uint16_t start, int16_t start_value, uint16_t roughness);
void normalise_heights();
void cut_rivers(int32_t count, uint8_t min_height);
void cut_river(int pos);
void flatten_water_cells();
void classify_flat_land(uint16_t flat_range);
void mark_lowland(uint8_t height, uint8_t range);
void mark_kind_borders();
void mark_lowland_interior(uint8_t height, uint8_t range);
void mark_cliffs(uint8_t cliff_range);
void fill_isolated_corners();
void smooth_spikes();
void flatten_coast();
void select_tiles();
void mark_water_ripple();
void compute_cell_shades();
// Replaces the fractal by save\scanned.rmd when it holds exactly one height
// per corner; 1 when it did.
int load_scanned_heights();

// Queries and edits. Corners and cells are one index, y * 256 + x.
int32_t terrain_height_at(uint16_t x, uint16_t y);
int raise_cell_height(int x, int y, int delta, uint8_t respect_locks);
void set_cell_terrain(uint16_t cell, uint8_t type);
int cell_slope_direction(uint16_t cell);
void set_corner_tile(uint16_t corner, uint8_t tile);
void retexture_cells(uint16_t first, uint16_t last);
void retexture_cells_shaded(uint16_t first, uint16_t last);
int terrain_relief(int x, int y, int dy, int dx);
int terrain_corner_average(int x, int y, int dy, int dx);
void smooth_corner(uint16_t corner);
void smooth_rectangle(int x, int y, int rows, int columns);
void smooth_rectangle_border(int cx, int cy, int hy, int hx, int w);

}  // namespace flight
