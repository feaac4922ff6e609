// The colour tables all shading, fog, translucency and blur go through, the
// tile pictures of the landscape and the texture corners of its quads.
#pragma once
#include <cstdint>

#include "flight/core/data_files.h"

namespace flight {

// The tile pictures, a page 256 pixels wide of 256 tiles (tile size 16 or
// 32), and the 256 x 256 sky picture (tile size 32 only), loaded by the
// tile-set tables; the ends receive buffer + loaded length.
extern DataPointer tile_block_data;
extern DataPointer tile_block_data_end;
extern DataPointer sky_texture;
extern DataPointer sky_texture_end;

// The block cached in data/tables.dat: shade_table (64 rows of 256: colour c
// at shade level r; 32 plain, below toward the fog colour 255, above toward
// colour 0), blend_table (256 rows of 256: colour c seen through a third of
// colour r), tile_colours (a map colour per tile; 256-383 repeat 128-255) and
// circle_profile (a quarter circle of radius 256).
constexpr uint32_t kDrawingTablesBytes = 83456;
extern uint8_t drawing_tables_block[kDrawingTablesBytes];
inline uint8_t* const shade_table = drawing_tables_block;
inline uint8_t* const blend_table = drawing_tables_block + 16384;
inline uint8_t* const tile_colours = drawing_tables_block + 81920;
inline uint8_t* const circle_profile = drawing_tables_block + 82688;

// Tile n's top-left pixel. The pointers lead into a copy of the tile page
// followed by 64 KiB of zeros, so that a texture row reached by wrapping
// (rows 0..255 from any tile) never reads past the page.
extern uint8_t* tile_textures[256];

// u, v (16.16) of a landscape quad's corners far left, far right, near right,
// near left; row = view quadrant + 4 x tile orientation.
constexpr int kCornerUvRows = 32;
extern int32_t corner_uv_table[kCornerUvRows][8];

// Set once data/tables.dat was missing or unreadable: later builds in this
// run rebuild without trying the file again.
extern uint8_t tables_rebuild;

// Builds the tile pointers and the corner extent for the tile-size switch,
// then loads the cached tables, or builds and saves them.
void build_shade_tables();
void set_tile_uv_extent(int tile_size);
// Points tile_textures into a copy of a page of the tile size (missing bytes
// are black).
void set_tile_page(const uint8_t* page, uint32_t length, int tile_size);
// Fills the cached block from the palette and the current tile pictures.
void build_cached_tables(const uint8_t* palette, int tile_size);
// What build_shade_tables calls to build them: build_cached_tables, unless a
// test that builds them many times from one palette keeps what it built.
extern void (*cached_tables_builder)(const uint8_t* palette, int tile_size);
void tile_average_colours(const uint8_t* palette, uint8_t* table, int tile_size);

// The sky picture when a whole one is loaded, else null (drawn as colour 255).
const uint8_t* sky_picture();

}  // namespace flight
