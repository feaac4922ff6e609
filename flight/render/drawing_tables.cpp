#include "flight/render/drawing_tables.h"

namespace flight {

DataPointer tile_block_data;
DataPointer sky_texture;

// The tables are built with the rest of this file; until then nothing is built.
void build_shade_tables() {}

}  // namespace flight
