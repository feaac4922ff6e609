#include "flight/core/level_triggers.h"

namespace flight {

// The behaviour of these handlers is written with the rest of this file;
// until then the states do nothing and the creators make nothing.

void trigger_once_inside_state(Thing*) {}
void trigger_once_outside_state(Thing*) {}
void trigger_repeat_inside_state(Thing*) {}
void trigger_repeat_outside_state(Thing*) {}
void trigger_status_state(Thing*) {}
void trigger_when_creatures_gone(Thing*) {}
void trigger_all_creatures_gone_state(Thing*) {}
void trigger_dormant_state(Thing*) {}
Thing* create_trigger(const Position&, int) { return nullptr; }

}  // namespace flight
