// The things in the view: each thing of a cell drawn as a scaled sprite
// after the terrain quad in front of it, its shadow, its reflection and its
// stereogram silhouette.
#pragma once
#include <cstdint>

#include "flight/render/landscape_view.h"

namespace flight {

void draw_cell_things(const GridVertex& vertex);
void draw_cell_things_mirrored(const GridVertex& vertex);
void draw_cell_things_depth(const GridVertex& vertex);
// The line patterns of turned sprites, for the view's roll (0..2047).
void build_roll_tables(int32_t angle);

}  // namespace flight
