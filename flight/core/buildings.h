// Footprints, buildings and castle walls: the class-10 things that reshape the
// landscape after a plan from the building sprite table.
#pragma once
#include <cstdint>

#include "flight/core/world.h"

namespace flight {

// State handlers.
void wall_block_up_state(Thing* t);
void wall_block_down_state(Thing* t);
void wall_block_across_state(Thing* t);
void castle_dismantler_state(Thing* t);
void castle_builder_state(Thing* t);
void building_rising_state(Thing* t);
void building_standing_state(Thing* t);
void building_collapse_state(Thing* t);

// Creators.
Thing* create_wall_block(const Position& pos);
Thing* create_castle_dismantler(const Position& pos);
Thing* create_castle_builder(const Position& pos);
Thing* create_building(const Position& pos);

void stamp_footprint(Thing* t);
void collapse_footprint(Thing* t);
void building_occupant(Thing* building, const Position& pos);

// The building sprite table (data/building.tab): 6-byte rows {data, width,
// height}. Loaded by the data-file table into these arena globals, 0 while
// not loaded.
extern pc::Static<pc::Ptr32<uint8_t>> building_tab;
extern pc::Static<pc::Ptr32<uint8_t>> building_tab_end;

}  // namespace flight
