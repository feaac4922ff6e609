#include "flight/render/thing_sprites.h"

namespace flight {

// The sprites are drawn with the rest of this file; until then the view
// shows the landscape alone.
void draw_cell_things(const GridVertex&) {}
void draw_cell_things_mirrored(const GridVertex&) {}
void draw_cell_things_depth(const GridVertex&) {}
void build_roll_tables(int32_t) {}

}  // namespace flight
