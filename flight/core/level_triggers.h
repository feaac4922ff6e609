// Level triggers (class 11): invisible things that release held-back level
// things when their condition holds.
#pragma once
#include <cstdint>

#include "flight/core/world.h"

namespace flight {

// State handlers.
void trigger_once_inside_state(Thing* t);
void trigger_once_outside_state(Thing* t);
void trigger_repeat_inside_state(Thing* t);
void trigger_repeat_outside_state(Thing* t);
void trigger_status_state(Thing* t);
void trigger_when_creatures_gone(Thing* t);
void trigger_all_creatures_gone_state(Thing* t);
void trigger_dormant_state(Thing* t);

// The half width and depth of a level entry's zone of `size` cells. A size
// below 0 counts as 0, and one beyond 127 cells as 127: 127 cells each way
// reach all but the farthest cell of the wrapping map, and 128 would not fit
// a 16-bit half-extent.
int16_t trigger_zone_half_extent(int16_t size);

// The shared creator (model = state = kind) and the 32 kind creators.
Thing* create_trigger(const Position& pos, int kind);
template <int Kind>
Thing* create_trigger_kind(const Position& pos) {
  return create_trigger(pos, Kind);
}

}  // namespace flight
