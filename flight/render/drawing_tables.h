// The colour tables all shading, fog, translucency and blur go through, and
// the tile pictures of the landscape.
#pragma once
#include <cstdint>

#include "flight/core/data_files.h"

namespace flight {

// The tile pictures, a page 256 pixels wide (tile size 16 or 32), and the
// 256 x 256 sky picture (tile size 32 only), loaded by the tile-set tables.
extern DataPointer tile_block_data;
extern DataPointer sky_texture;

// Builds the tile pointers and the shade and blend tables (cached in
// data/tables.dat), once, after the tile set is loaded.
void build_shade_tables();

}  // namespace flight
