#include "flight/core/buildings.h"

namespace flight {

// The behaviour of these handlers is written with the rest of this file;
// until then the states do nothing and the creators make nothing.

void wall_block_up_state(Thing*) {}
void wall_block_down_state(Thing*) {}
void wall_block_across_state(Thing*) {}
void castle_dismantler_state(Thing*) {}
void castle_builder_state(Thing*) {}
void building_rising_state(Thing*) {}
void building_standing_state(Thing*) {}
void building_collapse_state(Thing*) {}
Thing* create_wall_block(const Position&) { return nullptr; }
Thing* create_castle_dismantler(const Position&) { return nullptr; }
Thing* create_castle_builder(const Position&) { return nullptr; }
Thing* create_building(const Position&) { return nullptr; }
void stamp_footprint(Thing*) {}
void collapse_footprint(Thing*) {}
void building_occupant(Thing*, const Position&) {}

pc::Static<pc::Ptr32<uint8_t>> building_tab;
pc::Static<pc::Ptr32<uint8_t>> building_tab_end;

}  // namespace flight
